// How the main window's page hears of opened links: the plugin's subscription, the shell's event and
// the plugin's current links at mount and whenever the window comes back, until the frame goes.
import { act, renderHook, waitFor } from "@testing-library/react";
import { afterEach, describe, expect, it, vi } from "vitest";
import type { ShellEvent } from "../../foundation/shell-bridge";
import type { SignInActions } from "./deep-link";
import { useOpenedUrls } from "./use-opened-urls";

const actions = {} as SignInActions;

function fakeShell(current: () => Promise<unknown>) {
  const listeners = new Map<string, (event: ShellEvent<unknown>) => void>();
  const askedCurrent = vi.fn(current);
  window.__HALVI_SHELL__ = {
    invoke: async (command) => (command === "plugin:deep-link|get_current" ? askedCurrent() : null),
    listen: async (event, handler) => {
      listeners.set(event, handler);
      return () => listeners.delete(event);
    },
    emit: () => {},
  };
  const deliver = (event: string, payload: unknown) => listeners.get(event)?.({ event, id: 1, payload });
  return { listeners, askedCurrent, deliver };
}

describe("useOpenedUrls", () => {
  afterEach(() => vi.restoreAllMocks());

  it("hands over links from every way they come, and nothing once the frame is gone", async () => {
    let answerLate: (urls: unknown) => void = () => {};
    const shell = fakeShell(async () => ["halvi://at-start"]);
    const handler = vi.fn(async (_urls: unknown, _actions: SignInActions) => {});
    const { unmount } = renderHook(() => useOpenedUrls(actions, handler));

    await waitFor(() => expect(handler).toHaveBeenCalledWith(["halvi://at-start"], actions));
    act(() => {
      shell.deliver("native-opened-urls", ["halvi://from-event"]);
      shell.deliver("native-opened-urls", { not: "a list" });
      shell.deliver("deep-link://new-url", ["halvi://from-plugin"]);
      window.dispatchEvent(new Event("focus"));
    });
    await waitFor(() => expect(shell.askedCurrent).toHaveBeenCalledTimes(2));
    expect(handler.mock.calls.map(([urls]) => urls)).toEqual([
      ["halvi://at-start"],
      ["halvi://from-event"],
      [],
      ["halvi://from-plugin"],
      ["halvi://at-start"],
    ]);

    shell.askedCurrent.mockImplementation(() => new Promise((resolve) => (answerLate = resolve)));
    act(() => document.dispatchEvent(new Event("visibilitychange")));
    expect(shell.askedCurrent).toHaveBeenCalledTimes(3);
    unmount();
    answerLate(["halvi://too-late"]);
    window.dispatchEvent(new Event("focus"));
    await Promise.resolve();
    expect(shell.listeners.size).toBe(0);
    expect(shell.askedCurrent).toHaveBeenCalledTimes(3);
    expect(handler).toHaveBeenCalledTimes(5);
  });

  it("warns when the current links cannot be had, and still listens", async () => {
    const warnings: unknown[][] = [];
    vi.spyOn(console, "warn").mockImplementation((...args) => void warnings.push(args));
    const shell = fakeShell(async () => Promise.reject("plugin:deep-link|get_current not allowed"));
    const handler = vi.fn(async (_urls: unknown, _actions: SignInActions) => {});
    renderHook(() => useOpenedUrls(actions, handler));
    await waitFor(() => expect(warnings).toEqual([["Deep-link current URL unavailable:", "plugin:deep-link|get_current not allowed"]]));
    act(() => shell.deliver("native-opened-urls", ["halvi://from-event"]));
    expect(handler).toHaveBeenCalledWith(["halvi://from-event"], actions);
  });
});
