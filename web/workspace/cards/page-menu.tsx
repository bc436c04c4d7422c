// A context menu drawn by the page at the pointer: items, separators and one level of submenus.
// Closes on Escape, on a press outside it, and when an item is chosen.
import { useCallback, useEffect, useLayoutEffect, useRef, useState, type KeyboardEvent as ReactKeyboardEvent, type MouseEvent as ReactMouseEvent, type ReactNode } from "react";
import { createPortal } from "react-dom";
import { isEditableTarget } from "../../foundation/editable-target";

export type MenuEntry =
  | { kind: "item"; label: string; icon?: ReactNode; disabled?: boolean; destructive?: boolean; onSelect: () => void }
  | { kind: "separator" }
  | { kind: "submenu"; label: string; entries: MenuEntry[] };

export interface MenuPoint {
  x: number;
  y: number;
}

/** Where a menu is open, with the handlers that open it at a right-click and close it. */
export function useMenuAt() {
  const [point, setPoint] = useState<MenuPoint | null>(null);
  const openAt = useCallback((event: ReactMouseEvent) => {
    event.preventDefault();
    event.stopPropagation();
    setPoint({ x: event.clientX, y: event.clientY });
  }, []);
  // Shift+F10 and the Menu key on a focused card (not in a field inside it, which keeps its own
  // menu) open the menu at the card's top left, where the pointer would be.
  const openFromKeys = useCallback((event: ReactKeyboardEvent) => {
    if (!isMenuKey(event)) return;
    if (isEditableTarget(event.target)) return;
    const target = event.target as HTMLElement;
    event.preventDefault();
    event.stopPropagation();
    const box = target.getBoundingClientRect();
    setPoint({ x: box.left + 12, y: box.top + 12 });
  }, []);
  const close = useCallback(() => setPoint(null), []);
  return { point, openAt, openFromKeys, close };
}

export const isMenuKey = (event: { key: string; shiftKey: boolean }) => event.key === "ContextMenu" || (event.shiftKey && event.key === "F10");

const EDGE = 8;

function MenuList({ entries, onDone, label }: { entries: MenuEntry[]; onDone: () => void; label?: string }) {
  const [openSubmenu, setOpenSubmenu] = useState<number | null>(null);
  return (
    <div role="menu" aria-label={label} className="hv-page-menu min-w-[180px] rounded-lg border border-hv-border bg-hv-surface-raised p-1 text-[13px] shadow-lg">
      {entries.map((entry, index) => {
        if (entry.kind === "separator") return <div key={index} role="separator" className="my-1 h-px bg-hv-border-subtle" />;
        if (entry.kind === "submenu") {
          return (
            <div key={index} className="relative" onMouseEnter={() => setOpenSubmenu(index)} onMouseLeave={() => setOpenSubmenu(null)}>
              <button
                type="button"
                role="menuitem"
                aria-haspopup="menu"
                aria-expanded={openSubmenu === index}
                className="flex w-full items-center justify-between gap-4 rounded px-2 py-1.5 text-left text-hv-fg hover:bg-hv-highlight focus:bg-hv-highlight"
                onClick={() => setOpenSubmenu(index)}
                onKeyDown={(event) => {
                  if (event.key === "ArrowRight") setOpenSubmenu(index);
                }}
              >
                {entry.label}
                <span aria-hidden>›</span>
              </button>
              {openSubmenu === index ? (
                <div className="absolute left-full top-0 z-10 pl-1">
                  <MenuList entries={entry.entries} onDone={onDone} label={entry.label} />
                </div>
              ) : null}
            </div>
          );
        }
        return (
          <button
            key={index}
            type="button"
            role="menuitem"
            disabled={entry.disabled}
            data-destructive={entry.destructive ? "" : undefined}
            className="flex w-full items-center gap-2 rounded px-2 py-1.5 text-left text-hv-fg data-[destructive]:text-red-600 hover:bg-hv-highlight focus:bg-hv-highlight disabled:cursor-default disabled:text-hv-subtle disabled:hover:bg-transparent"
            onClick={() => {
              onDone();
              entry.onSelect();
            }}
          >
            {entry.icon}
            {entry.label}
          </button>
        );
      })}
    </div>
  );
}

export function PageMenu({ point, entries, onClose, label }: { point: MenuPoint; entries: MenuEntry[]; onClose: () => void; label?: string }) {
  const ref = useRef<HTMLDivElement | null>(null);
  const [place, setPlace] = useState(point);

  // The focus goes back where it was when the menu closes, unless a choice moved it elsewhere.
  useLayoutEffect(() => {
    const before = document.activeElement instanceof HTMLElement ? document.activeElement : null;
    const menu = ref.current;
    return () => {
      const now = document.activeElement;
      if (before?.isConnected && (now === null || now === document.body || menu?.contains(now))) before.focus();
    };
  }, []);

  // Kept inside the window.
  useLayoutEffect(() => {
    const element = ref.current;
    if (!element) return;
    const { width, height } = element.getBoundingClientRect();
    setPlace({
      x: Math.max(EDGE, Math.min(point.x, window.innerWidth - width - EDGE)),
      y: Math.max(EDGE, Math.min(point.y, window.innerHeight - height - EDGE)),
    });
    element.querySelector<HTMLElement>("[role=menuitem]:not([disabled])")?.focus();
  }, [point]);

  useEffect(() => {
    const onPress = (event: MouseEvent) => {
      if (!ref.current?.contains(event.target as Node)) onClose();
    };
    const onKey = (event: KeyboardEvent) => {
      if (event.key === "Escape") {
        event.stopPropagation();
        onClose();
      }
    };
    window.addEventListener("mousedown", onPress, true);
    window.addEventListener("keydown", onKey, true);
    window.addEventListener("blur", onClose);
    return () => {
      window.removeEventListener("mousedown", onPress, true);
      window.removeEventListener("keydown", onKey, true);
      window.removeEventListener("blur", onClose);
    };
  }, [onClose]);

  return createPortal(
    <div
      ref={ref}
      className="hv-page-menu-layer fixed z-50"
      style={{ left: place.x, top: place.y }}
      onContextMenu={(event) => event.preventDefault()}
    >
      <MenuList entries={entries} onDone={onClose} label={label} />
    </div>,
    document.body,
  );
}
