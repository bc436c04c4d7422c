import { act, cleanup, fireEvent, render, screen, waitFor } from "@testing-library/react";
import { useRef } from "react";
import { afterEach, describe, expect, it, vi } from "vitest";
import type { ShellBridge, ShellEvent } from "../../foundation/shell-bridge";
import { openRowMenuFromButton, RowContextMenu, SharedRowMenu, useNativeContextMenu, type ContextMenuEntry, type RowMenu } from "./native-context-menu";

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

const AREA_ITEMS: ContextMenuEntry[] = [{ id: "new", label: "New group" }];
const NATIVE_CATEGORY_ITEMS: ContextMenuEntry[] = [{ id: "new-project", label: "New Project" }];
const PAGE_CATEGORY_ITEMS: ContextMenuEntry[] = [{ id: "new-project", label: "New project" }];

// A list of rows under one shared menu: the area's own page-drawn menu, a project's and a
// category's (whose native and page texts differ), and a row that has no menu. A row not shown has
// none either.
const SHARED_MENUS: Record<string, Omit<RowMenu, "onAction">> = {
  area: { nativeItems: null, fallbackItems: AREA_ITEMS },
  "project:1": { nativeItems: PROJECT_ITEMS, fallbackItems: PROJECT_ITEMS },
  "category:2": { nativeItems: NATIVE_CATEGORY_ITEMS, fallbackItems: PAGE_CATEGORY_ITEMS },
};

function SharedRows({ onAction, rows = ["project:1", "category:2", "project:gone"] }: { onAction: (contextId: string, itemId: string) => void; rows?: string[] }) {
  const menuFor = (contextId: string): RowMenu | null => {
    const menu = SHARED_MENUS[contextId];
    if (!menu || (contextId !== "area" && !rows.includes(contextId))) return null;
    return { ...menu, onAction: (itemId) => onAction(contextId, itemId) };
  };
  return (
    <SharedRowMenu contextId="area" menuFor={menuFor}>
      <div data-testid="area">
        {rows.map((contextId) => (
          <SharedRow key={contextId} contextId={contextId} />
        ))}
      </div>
    </SharedRowMenu>
  );
}

function SharedRow({ contextId }: { contextId: string }) {
  const row = useRef<HTMLDivElement>(null);
  return (
    <div ref={row} data-context-id={contextId}>
      <span>{contextId}</span>
      <button type="button" aria-label={`Options of ${contextId}`} onClick={(e) => openRowMenuFromButton(e.currentTarget, row, null)} />
    </div>
  );
}

const menuTexts = (menu: HTMLElement) => [...menu.querySelectorAll("[role=menuitem]")].map((el) => el.textContent);

describe("one menu shared by a list's rows", () => {
  it("in the shell asks for the native menu of the row right-clicked or whose options button was pressed, and runs each choice in the row it names", async () => {
    const { bridge, choose } = installBridge();
    const onAction = vi.fn();
    render(<SharedRows onAction={onAction} />);
    await act(async () => {});
    const prevented = !fireEvent.contextMenu(screen.getByText("project:1"));
    await act(async () => fireEvent.click(screen.getByLabelText("Options of category:2")));

    expect(prevented).toBe(true);
    expect((bridge.invoke as ReturnType<typeof vi.fn>).mock.calls).toEqual([
      [
        "show_native_context_menu",
        {
          contextId: "project:1",
          items: [
            { id: "rename", label: "Rename", destructive: false, separator_before: false },
            { id: "delete", label: "Delete", destructive: true, separator_before: true },
          ],
        },
      ],
      ["show_native_context_menu", { contextId: "category:2", items: [{ id: "new-project", label: "New Project", destructive: false, separator_before: false }] }],
    ]);
    expect(screen.queryByTestId("context-menu")).toBeNull();

    choose("category:2", "new-project");
    choose("project:gone", "rename");
    choose("workspace:9", "delete");
    expect(onAction.mock.calls).toEqual([["category:2", "new-project"]]);
  });

  it("in the shell draws the area's own menu on the page, and a row without a menu opens none", async () => {
    const { bridge } = installBridge();
    render(<SharedRows onAction={() => {}} />);
    expect(fireEvent.contextMenu(screen.getByText("project:gone")), "the browser's own menu is held back too").toBe(false);
    expect(screen.queryByTestId("context-menu")).toBeNull();

    fireEvent.contextMenu(screen.getByTestId("area"));
    expect(menuTexts(await screen.findByTestId("context-menu"))).toEqual(["New group"]);
    expect(bridge.invoke).not.toHaveBeenCalled();
  });

  it("outside the shell draws the menu of the row it opened for, and its choice goes to that row once the menu has closed", async () => {
    const onAction = vi.fn();
    const { rerender } = render(<SharedRows onAction={onAction} />);
    fireEvent.contextMenu(screen.getByText("project:1"));
    expect(menuTexts(await screen.findByTestId("context-menu"))).toEqual(["Rename", "Delete"]);
    // Another row's right-click while it is open shows that row's entries instead.
    fireEvent.contextMenu(screen.getByText("category:2"));
    await waitFor(() => expect(menuTexts(screen.getByTestId("context-menu"))).toEqual(["New project"]));
    fireEvent.click(screen.getByText("New project"));
    await waitFor(() => expect(onAction).toHaveBeenCalledExactlyOnceWith("category:2", "new-project"));
    expect(screen.queryByTestId("context-menu")).toBeNull();

    fireEvent.click(screen.getByLabelText("Options of project:1"));
    expect(menuTexts(await screen.findByTestId("context-menu"))).toEqual(["Rename", "Delete"]);
    // The row goes while its menu is open: the choice finds no menu and runs nothing.
    rerender(<SharedRows onAction={onAction} rows={["category:2"]} />);
    fireEvent.click(screen.getByText("Rename"));
    await waitFor(() => expect(screen.queryByTestId("context-menu")).toBeNull());
    await new Promise((resolve) => setTimeout(resolve, 0));
    expect(onAction).toHaveBeenCalledOnce();
  });
});
