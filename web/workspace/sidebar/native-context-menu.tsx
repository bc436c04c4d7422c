// Context menus of the sidebar's rows: inside the desktop shell the system's own menu, shown by the
// shell at the pointer, whose choice comes back as `native-menu-action` for every row (or the one
// menu shared by a list's rows) to pick out by its context id; outside the shell a menu drawn by
// the page with the same entries.
import * as ContextMenu from "@radix-ui/react-context-menu";
import { useCallback, useEffect, useRef, useState, type MouseEvent, type ReactNode, type RefObject } from "react";
import { logger } from "../../foundation/logger";
import { invoke, isDesktopShell, listen } from "../../foundation/shell-bridge";
import { useLatest } from "../../foundation/use-latest";

export interface ContextMenuEntry {
  id: string;
  label: string;
  destructive?: boolean;
  separatorBefore?: boolean;
}

interface NativeMenuActionPayload {
  contextId: string;
  itemId: string;
}

// The native item's record, in the shell's snake-case keys.
export function nativeMenuItems(items: readonly ContextMenuEntry[]) {
  return items.map((item) => ({
    id: item.id,
    label: item.label,
    destructive: item.destructive ?? false,
    separator_before: item.separatorBefore ?? false,
  }));
}

// Asks the shell for its menu of `items` at the pointer; the choice comes back as `native-menu-action`.
async function showNativeMenu(contextId: string, items: readonly ContextMenuEntry[]): Promise<void> {
  try {
    await invoke("show_native_context_menu", { items: nativeMenuItems(items), contextId });
  } catch (error) {
    logger.error("context-menu", { contextId, error });
  }
}

// Hears every `native-menu-action` while mounted inside the shell; `onAction` is read when one comes.
// `contextId` names the listener in the log.
function useNativeMenuActions(inShell: boolean, contextId: string, onAction: (payload: NativeMenuActionPayload) => void): void {
  const latest = useLatest({ onAction, contextId });
  useEffect(() => {
    if (!inShell) return;
    let unlisten: (() => void) | null = null;
    let unmounted = false;
    listen<NativeMenuActionPayload>("native-menu-action", ({ payload }) => {
      if (payload) latest.current.onAction(payload);
    }).then(
      (remove) => {
        // Unmounted while subscribing: drop it at once, so a row that is gone hears nothing.
        if (unmounted) remove();
        else unlisten = remove;
      },
      (error: unknown) => logger.error("context-menu", { contextId: latest.current.contextId, listen: error }),
    );
    return () => {
      unmounted = true;
      unlisten?.();
    };
  }, [inShell, latest]);
}

export function useNativeContextMenu(
  contextId: string,
  items: readonly ContextMenuEntry[],
  onAction: (itemId: string) => void,
): { showMenu: (() => Promise<void>) | null; isDesktopShell: boolean } {
  const inShell = isDesktopShell();
  const latest = useLatest({ contextId, items, onAction });
  useNativeMenuActions(inShell, contextId, (payload) => {
    if (payload.contextId === latest.current.contextId) latest.current.onAction(payload.itemId);
  });
  const showMenu = useCallback(() => showNativeMenu(latest.current.contextId, latest.current.items), [latest]);
  return { showMenu: inShell ? showMenu : null, isDesktopShell: inShell };
}

interface RowContextMenuProps {
  contextId: string;
  // From the row's useNativeContextMenu; null outside the shell.
  showMenu: (() => Promise<void>) | null;
  // The page-drawn menu has its own list: its texts differ from the native ones in places.
  fallbackItems: readonly ContextMenuEntry[];
  onAction: (itemId: string) => void;
  children: ReactNode;
}

// The chosen item runs once the menu has closed and given the focus back to its row. Run while
// the menu still holds the focus, a confirmation it opens could not take the focus from it, and
// the keys would go to what lies underneath.
function PageMenuContent({ items, onChosen }: { items: readonly ContextMenuEntry[]; onChosen: (itemId: string) => void }) {
  const chosen = useRef<string | null>(null);
  const runChosen = () => {
    const item = chosen.current;
    chosen.current = null;
    if (item !== null) onChosen(item);
  };
  return (
    <ContextMenu.Portal>
      <ContextMenu.Content className="hv-context-menu" data-testid="context-menu" onCloseAutoFocus={runChosen}>
        {items.map((item) => [
          item.separatorBefore ? <ContextMenu.Separator key={`${item.id}-separator`} className="hv-context-menu-separator" /> : null,
          <ContextMenu.Item
            key={item.id}
            className="hv-context-menu-item"
            data-destructive={item.destructive ? "" : undefined}
            onSelect={() => (chosen.current = item.id)}
          >
            {item.label}
          </ContextMenu.Item>,
        ])}
      </ContextMenu.Content>
    </ContextMenu.Portal>
  );
}

// Wraps a row: a right-click opens the row's menu, native inside the shell, page-drawn outside it.
export function RowContextMenu({ contextId, showMenu, fallbackItems, onAction, children }: RowContextMenuProps) {
  if (showMenu) {
    return (
      <div
        data-context-id={contextId}
        onContextMenu={(event) => {
          event.preventDefault();
          void showMenu();
        }}
      >
        {children}
      </div>
    );
  }
  return (
    <ContextMenu.Root>
      <ContextMenu.Trigger asChild>
        <div data-context-id={contextId}>{children}</div>
      </ContextMenu.Trigger>
      <PageMenuContent items={fallbackItems} onChosen={onAction} />
    </ContextMenu.Root>
  );
}

/** One row's menu, as a shared menu finds it by the row's context id. */
export interface RowMenu {
  /** The shell's menu; null to draw `fallbackItems` on the page inside the shell as well. */
  nativeItems: readonly ContextMenuEntry[] | null;
  /** The page-drawn menu has its own list: its texts differ from the native ones in places. */
  fallbackItems: readonly ContextMenuEntry[];
  onAction: (itemId: string) => void;
}

interface SharedRowMenuProps {
  /** The area's own context id, for a right-click beside its rows. */
  contextId: string;
  /** The menu of the row (or the area) with this context id; null when it has none, or is gone. */
  menuFor: (contextId: string) => RowMenu | null;
  children: ReactNode;
}

/**
 * One menu for many rows: each row marks itself with `data-context-id`, and a right-click opens the
 * menu of the row it landed in (native inside the shell, page-drawn outside it), or the area's own
 * beside them. A long list of rows then carries no menu of its own per row; a row's options button
 * opens its menu with `openRowMenuFromButton(button, row, null)`.
 */
export function SharedRowMenu({ contextId, menuFor, children }: SharedRowMenuProps) {
  const inShell = isDesktopShell();
  const latestMenuFor = useLatest(menuFor);
  const [shown, setShown] = useState<{ contextId: string; items: readonly ContextMenuEntry[] }>({ contextId, items: [] });
  useNativeMenuActions(inShell, contextId, (payload) => latestMenuFor.current(payload.contextId)?.onAction(payload.itemId));

  const onContextMenu = (event: MouseEvent<HTMLDivElement>) => {
    const marked = event.target instanceof Element ? event.target.closest("[data-context-id]") : null;
    const id = marked && event.currentTarget.contains(marked) ? marked.getAttribute("data-context-id")! : contextId;
    const menu = latestMenuFor.current(id);
    // Prevented here, the page-drawn menu stays closed.
    if (!menu) return event.preventDefault();
    if (inShell && menu.nativeItems) {
      event.preventDefault();
      void showNativeMenu(id, menu.nativeItems);
      return;
    }
    setShown({ contextId: id, items: menu.fallbackItems });
  };
  return (
    <ContextMenu.Root>
      <ContextMenu.Trigger asChild onContextMenu={onContextMenu}>
        <div data-context-id={contextId}>{children}</div>
      </ContextMenu.Trigger>
      <PageMenuContent items={shown.items} onChosen={(item) => latestMenuFor.current(shown.contextId)?.onAction(item)} />
    </ContextMenu.Root>
  );
}

// The row's options button: the native menu inside the shell; outside it a right-click of the row
// 8 px in from its left edge at the button's bottom, so the page-drawn menu opens there. Under a
// SharedRowMenu `showMenu` is null: the right-click is the shared menu's to answer, in the shell too.
export function openRowMenuFromButton(
  button: HTMLElement,
  row: RefObject<HTMLElement | null>,
  showMenu: (() => Promise<void>) | null,
): void {
  if (showMenu) {
    void showMenu();
    return;
  }
  const target = row.current;
  if (!target) return;
  const rowBox = target.getBoundingClientRect();
  const buttonBox = button.getBoundingClientRect();
  target.dispatchEvent(
    new MouseEvent("contextmenu", {
      bubbles: true,
      cancelable: true,
      button: 2,
      clientX: rowBox.left + 8,
      clientY: buttonBox.bottom,
    }),
  );
}
