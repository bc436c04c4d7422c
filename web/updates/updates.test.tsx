import { act, fireEvent, render, screen, waitFor } from "@testing-library/react";
import { beforeEach, describe, expect, it, vi } from "vitest";
import type { ShellEvent } from "../foundation/shell-bridge";
import { AboutSection, useAboutState } from "./about-section";
import { UpdateBanner } from "./update-banner";
import { useUpdateReady, useUpdateReadyState } from "./use-update-ready";

type Answer = unknown | Error;

// The shell's update commands, answering from `answers` (an Error rejects with its message as text).
function installShell(answers: Record<string, Answer>) {
  const handlers = new Map<string, (event: ShellEvent<unknown>) => void>();
  const invoke = vi.fn(async (command: string) => {
    if (!(command in answers)) throw `Command ${command} not found`;
    const answer = answers[command];
    if (answer instanceof Error) throw answer.message;
    return answer;
  });
  const listen = vi.fn(async (event: string, handler: (event: ShellEvent<unknown>) => void) => {
    handlers.set(event, handler);
    return () => handlers.delete(event);
  });
  window.__HALVI_SHELL__ = { invoke, listen, emit: vi.fn() };
  const emitEvent = (event: string, payload: unknown) =>
    act(() => handlers.get(event)?.({ event, id: 1, payload }));
  return { invoke, emitEvent, listening: (event: string) => handlers.has(event) };
}

const row = () => screen.getByLabelText("About");

describe("About section", () => {
  beforeEach(() => {
    useAboutState.setState({ status: "idle", version: null, error: null, runningVersion: null });
  });

  it("shows the running version, checks, installs and offers the restart", async () => {
    const { invoke } = installShell({
      get_app_version: "0.5.40",
      check_for_update: ["0.5.40", "0.6.0", true],
      install_update: "0.6.0",
      "plugin:process|restart": null,
    });
    render(<AboutSection open pendingUpdateVersion={null} />);
    await waitFor(() => expect(row().textContent).toContain("Halvi v0.5.40"));

    fireEvent.click(screen.getByRole("button", { name: "Check for updates" }));
    fireEvent.click(await screen.findByRole("button", { name: "Install v0.6.0" }));
    await screen.findByText("v0.6.0 ready — restart to apply");
    fireEvent.click(screen.getByRole("button", { name: "Restart now" }));
    await waitFor(() => expect(invoke).toHaveBeenCalledWith("plugin:process|restart", {}));
  });

  it.each([
    ["nothing newer", { check_for_update: ["0.5.40", null, false] }, "Check for updates", "Up to date"],
    ["a failed check", { check_for_update: new Error("Failed to check for updates: offline") }, "Check for updates",
      "Failed to check for updates: offline"],
  ])("ends %s as its own line", async (_, answers, button, line) => {
    installShell({ get_app_version: "0.5.40", ...answers });
    render(<AboutSection open pendingUpdateVersion={null} />);
    fireEvent.click(screen.getByRole("button", { name: button }));
    await screen.findByText(line);
  });

  it("shows an install that finds nothing newer as the error line, with the check offered again", async () => {
    installShell({ get_app_version: "0.5.40", check_for_update: ["0.5.40", "0.6.0", true], install_update: new Error("No update available") });
    render(<AboutSection open pendingUpdateVersion={null} />);
    fireEvent.click(screen.getByRole("button", { name: "Check for updates" }));
    fireEvent.click(await screen.findByRole("button", { name: "Install v0.6.0" }));
    await screen.findByText("No update available");
    expect(screen.getByRole("button", { name: "Check for updates" })).toBeTruthy();
  });

  it("shows an update the background installed without any check, and keeps it across openings", async () => {
    const { invoke } = installShell({ get_app_version: "0.5.40" });
    const { unmount } = render(<AboutSection open pendingUpdateVersion="0.7.1" />);
    await screen.findByText("v0.7.1 ready — restart to apply");
    expect(screen.getByRole("button", { name: "Restart now" })).toBeTruthy();
    unmount();
    render(<AboutSection open pendingUpdateVersion={null} />);
    await screen.findByText("v0.7.1 ready — restart to apply");
    expect(invoke.mock.calls.some(([command]) => command === "check_for_update")).toBe(false);
  });
});

function FooterBanner() {
  const { pendingVersion, dismiss } = useUpdateReady();
  return pendingVersion ? <UpdateBanner version={pendingVersion} onDismiss={dismiss} /> : null;
}

describe("Update banner", () => {
  beforeEach(() => useUpdateReadyState.setState({ version: null, dismissed: false }));

  it("shows the version update-ready brings, and stays hidden once dismissed", async () => {
    const { emitEvent, listening } = installShell({});
    render(<FooterBanner />);
    await waitFor(() => expect(listening("update-ready")).toBe(true));
    expect(screen.queryByText(/ready/)).toBeNull();
    emitEvent("update-ready", { version: "0.6.0" });
    expect(screen.getByText("v0.6.0 ready")).toBeTruthy();

    fireEvent.click(screen.getByRole("button", { name: "Dismiss update notification" }));
    expect(screen.queryByText(/ready/)).toBeNull();
    emitEvent("update-ready", { version: "0.6.1" });
    expect(screen.queryByText(/ready/)).toBeNull();
  });

  it("lets the restart be pressed again when it fails", async () => {
    let fail: (reason: string) => void = () => {};
    const invoke = vi.fn(() => new Promise((_, reject) => (fail = reject)));
    window.__HALVI_SHELL__ = { invoke, listen: vi.fn(), emit: vi.fn() };
    render(<UpdateBanner version="0.6.0" onDismiss={() => {}} />);
    fireEvent.click(screen.getByRole("button", { name: "Restart to update" }));
    const pressed = await screen.findByRole("button", { name: "Restarting…" });
    expect((pressed as HTMLButtonElement).disabled).toBe(true);
    await act(async () => fail("Failed to restart"));
    const again = await screen.findByRole("button", { name: "Restart to update" });
    expect((again as HTMLButtonElement).disabled).toBe(false);
  });

  it("removes a listener that arrives after the footer went", async () => {
    const { listening } = installShell({});
    const { unmount } = render(<FooterBanner />);
    unmount();
    const listen = vi.mocked(window.__HALVI_SHELL__!.listen);
    await waitFor(() => expect(listen).toHaveBeenCalled());
    await act(async () => {
      await listen.mock.results[0]?.value;
    });
    expect(listening("update-ready")).toBe(false);
  });
});
