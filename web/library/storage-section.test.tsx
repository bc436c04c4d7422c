import { act, fireEvent, render, screen, waitFor } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { useAppStore } from "../foundation/app-store";
import { StorageSection, useStorageState } from "./storage-section";

interface FakeShell {
  vault: string;
  picked: string | null;
  change: (newPath: string) => Promise<boolean>;
}

// The shell's library commands, with the library folder moving as change_vault says.
function installShell(shell: FakeShell) {
  let release: (() => void) | null = null;
  const invoke = vi.fn(async (command: string, args: Record<string, unknown> = {}) => {
    if (command === "get_vault_path") return shell.vault;
    if (command === "pick_vault_folder") return shell.picked;
    if (command === "change_vault") {
      await new Promise<void>((resolve) => (release = resolve));
      return shell.change(String(args.newPath));
    }
    if (command === "plugin:process|restart") return null;
    throw `Command ${command} not found`;
  });
  window.__HALVI_SHELL__ = { invoke, listen: vi.fn(), emit: vi.fn() };
  // Ends the move once the section has asked for it.
  const finishMove = async () => {
    await waitFor(() => expect(release).not.toBeNull());
    await act(async () => {
      release?.();
      release = null;
    });
  };
  return { invoke, finishMove };
}

const chooseButton = () => screen.getByRole("button", { name: "Choose location..." }) as HTMLButtonElement;
const choose = () => fireEvent.click(chooseButton());
const pathButton = () => screen.getByText((_, element) => element?.hasAttribute("data-library-path") ?? false);
const calls = (invoke: ReturnType<typeof vi.fn>, command: string) => invoke.mock.calls.filter(([c]) => c === command).length;

describe("Storage section", () => {
  beforeEach(() => {
    useStorageState.setState({ libraryPath: null, moving: false, restartRequired: false, error: null });
  });
  afterEach(() => vi.restoreAllMocks());

  it("moves the library, shows the new folder and offers the restart until the page reloads", async () => {
    const shell: FakeShell = {
      vault: "/home/ada/Documents/Halvi",
      picked: "/home/ada/Research",
      change: async (newPath) => {
        shell.vault = `${newPath}/Halvi`;
        return true;
      },
    };
    const { invoke, finishMove } = installShell(shell);
    const { unmount } = render(<StorageSection />);
    expect((pathButton() as HTMLButtonElement).disabled).toBe(true);
    expect(pathButton().textContent).toBe("Loading...");
    await waitFor(() => expect(pathButton().textContent).toBe("/home/ada/Documents/Halvi"));
    expect((pathButton() as HTMLButtonElement).disabled).toBe(false);

    choose();
    const moving = await screen.findByRole("button", { name: "Moving files..." });
    expect((moving as HTMLButtonElement).disabled).toBe(true);
    await finishMove();
    await waitFor(() => expect(pathButton().textContent).toBe("/home/ada/Research/Halvi"));
    expect(screen.getByText("Restart required to use new location")).toBeTruthy();
    expect(screen.queryByRole("button", { name: "Choose location..." })).toBeNull();

    // Closing and opening the panel again keeps the offer; the folder is read again.
    unmount();
    render(<StorageSection />);
    await waitFor(() => expect(calls(invoke, "get_vault_path")).toBe(3));
    fireEvent.click(screen.getByRole("button", { name: "Restart now" }));
    await waitFor(() => expect(calls(invoke, "plugin:process|restart")).toBe(1));
  });

  it("a folder that already holds the library, a cancel and a failed move leave no restart offer", async () => {
    const shell: FakeShell = { vault: "/home/ada/Documents/Halvi", picked: "/home/ada/Documents", change: async () => false };
    const { invoke, finishMove } = installShell(shell);
    render(<StorageSection />);
    await waitFor(() => expect(pathButton().textContent).toBe("/home/ada/Documents/Halvi"));

    choose();
    await finishMove();
    await waitFor(() => expect(calls(invoke, "get_vault_path")).toBe(2));
    expect(chooseButton().disabled).toBe(false);
    expect(screen.queryByRole("alert")).toBeNull();

    shell.picked = null;
    choose();
    await waitFor(() => expect(calls(invoke, "pick_vault_folder")).toBe(2));
    expect(calls(invoke, "change_vault")).toBe(1);

    shell.picked = "/mnt/usb";
    shell.change = async () => Promise.reject("Vault path must be within your home directory");
    choose();
    await finishMove();
    expect((await screen.findByRole("alert")).textContent).toBe("Vault path must be within your home directory");
    expect(chooseButton().disabled).toBe(false);
    expect(calls(invoke, "get_vault_path")).toBe(2);
    expect(pathButton().textContent).toBe("/home/ada/Documents/Halvi");
    expect(screen.queryByText("Restart now")).toBeNull();
  });

  it("the file drop choice shows and sets the preference", async () => {
    installShell({ vault: "/home/ada/Documents/Halvi", picked: null, change: async () => false });
    const setFileDropAction = vi.fn((action: "move" | "copy") => useAppStore.setState({ fileDropAction: action }));
    useAppStore.setState({ fileDropAction: "move", setFileDropAction });
    render(<StorageSection />);
    const group = screen.getByRole("radiogroup", { name: "File drop action" });
    const checked = () => [...group.querySelectorAll('[aria-checked="true"]')].map((radio) => radio.textContent);
    expect(checked()).toEqual(["Move to libraryOriginal is moved"]);
    fireEvent.click(screen.getByRole("radio", { name: /Copy to library/ }));
    expect(setFileDropAction).toHaveBeenCalledWith("copy");
    expect(checked()).toEqual(["Copy to libraryOriginal stays"]);
  });
});
