// Context menus of the sidebar's rows: inside the desktop shell the system's own menu, shown by the
// shell at the pointer, whose choice comes back as `native-menu-action` for every row to filter by
// its context id; outside the shell a menu drawn by the page with the same entries.
import * as ContextMenu from "@radix-ui/react-context-menu";
import { useCallback, useEffect, useRef, type ReactNode, type RefObject } from "react";
import { logger } from "../foundation/logger";
import { invoke, isDesktopShell, listen } from "../foundation/shell-bridge";
import { useLatest } from "../foundation/use-latest";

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

export function useNativeContextMenu(
  contextId: string,
  items: readonly ContextMenuEntry[],
  onAction: (itemId: string) => void,
): { showMenu: (() => Promise<void>) | null; isDesktopShell: boolean } {
  const inShell = isDesktopShell();
  const latest = useLatest({ contextId, items, onAction });

  useEffect(() => {
    if (!inShell) return;
    let unlisten: (() => void) | null = null;
    let unmounted = false;
    listen<NativeMenuActionPayload>("native-menu-action", ({ payload }) => {
      if (payload?.contextId === latest.current.contextId) latest.current.onAction(payload.itemId);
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

  const showMenu = useCallback(async () => {
    const { contextId: id, items: entries } = latest.current;
    try {
      await invoke("show_native_context_menu", { items: nativeMenuItems(entries), contextId: id });
    } catch (error) {
      logger.error("context-menu", { contextId: id, error });
    }
  }, [latest]);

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

// Wraps a row: a right-click opens the row's menu, native inside the shell, page-drawn outside it.
export function RowContextMenu({ contextId, showMenu, fallbackItems, onAction, children }: RowContextMenuProps) {
  // The chosen item runs once the menu has closed and given the focus back to its row. Run while
  // the menu still holds the focus, a confirmation it opens could not take the focus from it, and
  // the keys would go to what lies underneath.
  const chosen = useRef<string | null>(null);
  const runChosen = () => {
    const item = chosen.current;
    chosen.current = null;
    if (item !== null) onAction(item);
  };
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
      <ContextMenu.Portal>
        <ContextMenu.Content className="hv-context-menu" data-testid="context-menu" onCloseAutoFocus={runChosen}>
          {fallbackItems.map((item) => [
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
    </ContextMenu.Root>
  );
}

// The row's options button: the native menu inside the shell; outside it a right-click of the row
// 8 px in from its left edge at the button's bottom, so the page-drawn menu opens there.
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
