// The main window is an application, not a document: no stray text selection, no browser keys
// (print, find, save, zoom), and no default for keys typed outside a field.
import { useEffect } from "react";
import { isEditableTarget } from "./editable-target";

// Keys the page's own controls and shortcuts need even outside a field.
const PASSED_KEYS = new Set([
  "Tab",
  " ",
  "Enter",
  "Escape",
  "ArrowUp",
  "ArrowDown",
  "ArrowLeft",
  "ArrowRight",
  "Delete",
  "Backspace",
  "/",
]);
const BROWSER_KEYS = new Set(["p", "g", "s", "=", "-", "0"]);

// The key equivalents of the shell's application menu, and F10, which opens its menu bar. The shell
// hands a key to its menu only when the page leaves it alone, so these always pass. Ctrl stands for
// either platform modifier.
export const MENU_KEYS: readonly string[] = [
  "Ctrl+H", "Ctrl+Alt+H", "Ctrl+Q", "Ctrl+Z", "Ctrl+Shift+Z", "Ctrl+X", "Ctrl+C", "Ctrl+V", "Ctrl+A",
  "F11", "Ctrl+M", "Ctrl+W", "F10",
];
const MENU_KEY_SET = new Set(MENU_KEYS);

type GuardedKey = Pick<KeyboardEvent, "key" | "metaKey" | "ctrlKey" | "altKey" | "target"> & { shiftKey?: boolean };

function keyName(event: GuardedKey): string {
  const parts: string[] = [];
  if (event.metaKey || event.ctrlKey) parts.push("Ctrl");
  if (event.altKey) parts.push("Alt");
  if (event.shiftKey) parts.push("Shift");
  parts.push(event.key.length === 1 ? event.key.toUpperCase() : event.key);
  return parts.join("+");
}

export interface InputGuardOptions {
  reload?: () => void;
}

/** What the guard does with one key press: "reload", "block" (default prevented) or "pass". */
export function guardKey(event: GuardedKey): "reload" | "block" | "pass" {
  if (MENU_KEY_SET.has(keyName(event))) return "pass";
  const key = event.key.toLowerCase();
  const mod = event.metaKey || event.ctrlKey;
  if (mod && key === "r") return "reload";
  if (mod && BROWSER_KEYS.has(key)) return "block";
  if (!mod && !event.altKey && !isEditableTarget(event.target) && !PASSED_KEYS.has(event.key)) return "block";
  return "pass";
}

export function startsSelection(target: EventTarget | null): boolean {
  if (isEditableTarget(target)) return true;
  const node = target as Node | null;
  const element = node && node.nodeType === 3 ? node.parentElement : (node as Element | null);
  return typeof element?.closest === "function" && element.closest(".hv-selectable") !== null;
}

// One function for every render, so the listeners stay put instead of moving to the end of the
// window's listener list at each render.
const reloadPage = () => window.location.reload();

export function useInputGuard({ reload = reloadPage }: InputGuardOptions = {}): void {
  useEffect(() => {
    const onSelectStart = (event: Event) => {
      if (!startsSelection(event.target)) event.preventDefault();
    };
    const onKeyDown = (event: KeyboardEvent) => {
      const verdict = guardKey(event);
      if (verdict === "pass") return;
      event.preventDefault();
      if (verdict === "reload") reload();
    };
    document.addEventListener("selectstart", onSelectStart);
    window.addEventListener("keydown", onKeyDown);
    return () => {
      document.removeEventListener("selectstart", onSelectStart);
      window.removeEventListener("keydown", onKeyDown);
    };
  }, [reload]);
}
