// Keeps one native child web view lying exactly over an empty placeholder element of the page:
// created when there is a URL and a measurable placeholder, hidden until its page starts loading,
// navigated when the URL changes, moved with the placeholder and closed when the URL goes away.
// Outside the desktop shell it does nothing.
import { useCallback, useEffect, useMemo, useRef, useState } from "react";
import { safeUnlisten } from "../foundation/safe-unlisten";
import { loadedInvoke, loadInvoke, loadListen, useIsDesktopShell, type ShellBrowser } from "../foundation/use-shell-browser";

export const DETAIL_BROWSER_ID = "browser-main";

/** Moves and resizes of this many CSS pixels or less are not sent. */
export const BOUNDS_TOLERANCE_PX = 1;

export interface Bounds {
  x: number;
  y: number;
  width: number;
  height: number;
}

export function placeholderBounds(element: HTMLElement | null): Bounds | null {
  if (!element) return null;
  const { x, y, width, height } = element.getBoundingClientRect();
  return width > 0 && height > 0 ? { x, y, width, height } : null;
}

export function boundsMoved(last: Bounds | null, next: Bounds): boolean {
  if (!last) return true;
  return (["x", "y", "width", "height"] as const).some((side) => Math.abs(next[side] - last[side]) > BOUNDS_TOLERANCE_PX);
}

export interface ShellBrowserOptions {
  id?: string;
  url: string | null;
  visible: boolean;
}

interface ChildState {
  created: boolean;
  /** The create is waiting for the command module; it is sent for the URL current by then. */
  createPending: boolean;
  /** Raised at every create, so an answer about an older child is not taken for the current one. */
  serial: number;
  currentUrl: string | null;
  shownState: boolean;
  lastBounds: Bounds | null;
  awaitingStart: boolean;
  frameQueued: boolean;
}

const notCreated = (serial: number): ChildState => ({
  created: false,
  createPending: false,
  serial,
  currentUrl: null,
  shownState: false,
  lastBounds: null,
  awaitingStart: false,
  frameQueued: false,
});

// The shell answers "… not found" for a child it does not have (closed or never made).
const isNotFound = (error: unknown) => String(error).includes("not found");

export function useShellBrowser({ id = DETAIL_BROWSER_ID, url, visible }: ShellBrowserOptions): ShellBrowser {
  const inShell = useIsDesktopShell();
  const [placeholderEl, setPlaceholderEl] = useState<HTMLElement | null>(null);
  const placeholderRef = useCallback((element: HTMLElement | null) => setPlaceholderEl(element), []);
  const child = useRef<ChildState>(notCreated(0));
  const latest = useRef({ id, visible, placeholderEl });
  latest.current = { id, visible, placeholderEl };

  // Failures are not shown; a child the shell no longer has counts as not created, so the next
  // URL makes a new one instead of navigating nothing for ever.
  const send = useCallback((command: string, args: Record<string, unknown>) => {
    const serial = child.current.serial;
    loadInvoke()
      .then((invoke) => invoke(command, args))
      .catch((error: unknown) => {
        if (command !== "webview_close" && isNotFound(error) && child.current.serial === serial && child.current.created) {
          child.current = notCreated(serial);
        }
      });
  }, []);

  const checkBounds = useCallback(() => {
    const state = child.current;
    if (!state.created || state.createPending) return;
    const bounds = placeholderBounds(latest.current.placeholderEl);
    if (!bounds || !boundsMoved(state.lastBounds, bounds)) return;
    state.lastBounds = bounds;
    send("webview_set_bounds", { id: latest.current.id, bounds });
  }, [send]);

  const queueBoundsCheck = useCallback(() => {
    if (child.current.frameQueued) return;
    child.current.frameQueued = true;
    requestAnimationFrame(() => {
      child.current.frameQueued = false;
      checkBounds();
    });
  }, [checkBounds]);

  // The page-started event shows the child, when it should be seen.
  useEffect(() => {
    if (!inShell) return;
    let unlisten: (() => void) | null = null;
    let active = true;
    void loadListen()
      .then((listen) =>
        listen(`webview-page-started:${id}`, () => {
          const state = child.current;
          state.awaitingStart = false;
          if (!state.created || !latest.current.visible) return;
          checkBounds();
          send("webview_set_visible", { id, visible: true });
          state.shownState = true;
        }),
      )
      .then((remove) => {
        if (active) unlisten = remove;
        else safeUnlisten(remove);
      })
      .catch(() => {});
    return () => {
      active = false;
      safeUnlisten(unlisten);
    };
  }, [inShell, id, checkBounds, send]);

  // Create, navigate or close as the URL comes, changes and goes.
  useEffect(() => {
    if (!inShell) return;
    const state = child.current;
    if (url && !state.created) {
      const bounds = placeholderBounds(placeholderEl);
      if (!bounds) return;
      child.current = {
        ...notCreated(state.serial + 1),
        created: true,
        createPending: true,
        currentUrl: url,
        lastBounds: bounds,
        awaitingStart: true,
      };
      const serial = child.current.serial;
      void loadInvoke()
        .then(() => {
          const now = child.current;
          if (now.serial !== serial || !now.created || !now.currentUrl) return;
          now.createPending = false;
          now.lastBounds = placeholderBounds(latest.current.placeholderEl) ?? now.lastBounds;
          send("webview_create", { id, url: now.currentUrl, bounds: now.lastBounds });
          send("webview_set_visible", { id, visible: false });
          queueBoundsCheck();
        })
        .catch(() => {});
    } else if (url && url !== state.currentUrl) {
      state.currentUrl = url;
      state.awaitingStart = true;
      if (state.createPending) return;
      send("webview_set_visible", { id, visible: false });
      state.shownState = false;
      send("webview_navigate", { id, url });
    } else if (!url && state.created) {
      const wasSent = !state.createPending;
      child.current = notCreated(state.serial);
      if (wasSent) send("webview_close", { id });
    }
  }, [inShell, url, id, placeholderEl, send, queueBoundsCheck]);

  // Visibility; while a page is starting, the page-started event decides.
  useEffect(() => {
    const state = child.current;
    if (!state.created || state.createPending || state.awaitingStart || visible === state.shownState) return;
    state.shownState = visible;
    send("webview_set_visible", { id, visible });
  }, [visible, id, send]);

  // Follow the placeholder: its size, every scrolling ancestor and the window.
  useEffect(() => {
    if (!inShell || !placeholderEl) return;
    const observer = new ResizeObserver(queueBoundsCheck);
    observer.observe(placeholderEl);
    const scrollers: HTMLElement[] = [];
    for (let node = placeholderEl.parentElement; node; node = node.parentElement) {
      const { overflowX, overflowY } = getComputedStyle(node);
      if (/auto|scroll/.test(`${overflowX} ${overflowY}`)) scrollers.push(node);
    }
    for (const scroller of scrollers) scroller.addEventListener("scroll", queueBoundsCheck, { passive: true });
    window.addEventListener("resize", queueBoundsCheck);
    return () => {
      observer.disconnect();
      for (const scroller of scrollers) scroller.removeEventListener("scroll", queueBoundsCheck);
      window.removeEventListener("resize", queueBoundsCheck);
    };
  }, [inShell, placeholderEl, queueBoundsCheck]);

  // Unmount or a new id: close now, without waiting for the command module.
  useEffect(
    () => () => {
      const state = child.current;
      if (state.created && !state.createPending) void loadedInvoke()?.("webview_close", { id }).catch(() => {});
      child.current = notCreated(state.serial + 1);
    },
    [id],
  );

  const reloadWebview = useCallback(() => {
    const state = child.current;
    if (state.created && !state.createPending && state.currentUrl) send("webview_navigate", { id: latest.current.id, url: state.currentUrl });
  }, [send]);

  const closeNow = useCallback(() => {
    const state = child.current;
    if (!state.created) return;
    child.current = notCreated(state.serial + 1);
    if (!state.createPending) send("webview_close", { id: latest.current.id });
  }, [send]);

  return useMemo(
    () => ({ placeholderRef, placeholderEl, isDesktopShell: inShell, reloadWebview, checkBounds, closeNow }),
    [placeholderRef, placeholderEl, inShell, reloadWebview, checkBounds, closeNow],
  );
}
