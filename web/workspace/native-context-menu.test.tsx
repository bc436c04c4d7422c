import { act, cleanup, fireEvent, render, screen, waitFor } from "@testing-library/react";
import { useRef } from "react";
import { afterEach, describe, expect, it, vi } from "vitest";
import type { ShellBridge, ShellEvent } from "../foundation/shell-bridge";
import { openRowMenuFromButton, RowContextMenu, useNativeContextMenu, type ContextMenuEntry } from "./native-context-menu";

const PROJECT_ITEMS: ContextMenuEntry[] = [
  { id: "rename", label: "Rename" },
  { id: "delete", label: "Delete", destructive: true, separatorBefore: true },
];

// The shell's bridge object as a page sees it: invokes recorded (or failing), events delivered
// through listen, listens answered when the test says so.
function installBridge({ failInvoke = false, holdListen = false } = {}) {
  const listeners = new Set<(event: ShellEvent<unknown>) => void>();
  const heldListens: Array<() => void> = [];
  const bridge: ShellBridge = {
    invoke: vi.fn(async () => {
      if (failInvoke) throw "the main thread is gone";
      return null;
    }),
    listen: vi.fn((_event: string, handler: (event: ShellEvent<unknown>) => void) => {
      const subscribe = () => {
        listeners.add(handler);
        return () => void listeners.delete(handler);
      };
      if (!holdListen) return Promise.resolve(subscribe());
      return new Promise<() => void>((resolve) => heldListens.push(() => resolve(subscribe())));
    }),
    emit: vi.fn(),
  };
  window.__HALVI_SHELL__ = bridge;
  const choose = (contextId: string, itemId: string) =>
    act(() => listeners.forEach((handler) => handler({ event: "native-menu-action", id: 1, payload: { contextId, itemId } })));
  return { bridge, listeners, heldListens, choose };
}

function Row({ contextId, onAction }: { contextId: string; onAction: (itemId: string) => void }) {
  const row = useRef<HTMLDivElement>(null);
  const { showMenu } = useNativeContextMenu(contextId, PROJECT_ITEMS, onAction);
  return (
    <RowContextMenu contextId={contextId} showMenu={showMenu} fallbackItems={PROJECT_ITEMS} onAction={onAction}>
      <div ref={row}>
        {contextId}
        <button type="button" aria-label="Project options" onClick={(e) => openRowMenuFromButton(e.currentTarget, row, showMenu)} />
      </div>
    </RowContextMenu>
  );
}

afterEach(() => {
  cleanup();
  delete window.__HALVI_SHELL__;
  vi.restoreAllMocks();
});

describe("native context menus", () => {
  it("asks the shell for the row's menu on right-click and the options button, in the shell's keys", async () => {
    const { bridge } = installBridge();
    render(<Row contextId="project:42" onAction={() => {}} />);
    const row = screen.getByText("project:42");
    const prevented = !fireEvent.contextMenu(row);
    await act(async () => fireEvent.click(screen.getByLabelText("Project options")));

    expect(prevented).toBe(true);
    expect(bridge.invoke).toHaveBeenCalledTimes(2);
    expect(bridge.invoke).toHaveBeenLastCalledWith("show_native_context_menu", {
      contextId: "project:42",
      items: [
        { id: "rename", label: "Rename", destructive: false, separator_before: false },
        { id: "delete", label: "Delete", destructive: true, separator_before: true },
      ],
    });
    expect(screen.queryByTestId("context-menu")).toBeNull();
  });

  it("runs a choice only in the row whose context id it names, with the row's latest handler", async () => {
    const { choose } = installBridge();
    const first = vi.fn();
    const later = vi.fn();
    const other = vi.fn();
    const { rerender } = render(
      <>
        <Row contextId="project:1" onAction={first} />
        <Row contextId="category:1" onAction={other} />
      </>,
    );
    await act(async () => {});
    rerender(
      <>
        <Row contextId="project:1" onAction={later} />
        <Row contextId="category:1" onAction={other} />
      </>,
    );
    choose("project:1", "delete");
    choose("project:2", "rename");

    expect(first).not.toHaveBeenCalled();
    expect(later).toHaveBeenCalledExactlyOnceWith("delete");
    expect(other).not.toHaveBeenCalled();
  });

  it("gives a row unmounted while its menu is open nothing, even when its subscription completes late", async () => {
    const { choose, heldListens, listeners } = installBridge({ holdListen: true });
    const onAction = vi.fn();
    const { unmount } = render(<Row contextId="project:7" onAction={onAction} />);
    unmount();
    await act(async () => heldListens.forEach((answer) => answer()));
    choose("project:7", "rename");

    expect(onAction).not.toHaveBeenCalled();
    expect(listeners.size).toBe(0);
  });

  it("logs a failed invoke instead of leaving it unhandled", async () => {
    installBridge({ failInvoke: true });
    const logged = vi.spyOn(console, "error").mockImplementation(() => {});
    render(<Row contextId="project:9" onAction={() => {}} />);
    await act(async () => fireEvent.contextMenu(screen.getByText("project:9")));

    expect(logged).toHaveBeenCalledWith('[context-menu] contextId=project:9 error=the main thread is gone');
  });

  it("outside the shell opens the page-drawn menu from a right-click and the options button", async () => {
    const onAction = vi.fn();
    render(<Row contextId="project:3" onAction={onAction} />);
    fireEvent.contextMenu(screen.getByText("project:3"));
    const menu = await screen.findByTestId("context-menu");
    expect([...menu.querySelectorAll("[role=menuitem], [role=separator]")].map((el) => el.textContent || "—")).toEqual([
      "Rename",
      "—",
      "Delete",
    ]);
    fireEvent.click(screen.getByText("Delete"));
    // The choice runs once the menu has closed, so it can move the focus for itself.
    await waitFor(() => expect(onAction).toHaveBeenCalledExactlyOnceWith("delete"));
    expect(screen.queryByTestId("context-menu")).toBeNull();

    fireEvent.click(screen.getByLabelText("Project options"));
    const reopened = await screen.findByTestId("context-menu");
    fireEvent.keyDown(reopened, { key: "Escape" });
    await waitFor(() => expect(screen.queryByTestId("context-menu")).toBeNull());
    await new Promise((resolve) => setTimeout(resolve, 0));
    expect(onAction, "a menu closed without a choice runs nothing").toHaveBeenCalledOnce();
  });
});
