// Work that can wait for the page to be idle.

const IDLE_FALLBACK_MS = 2_000;

/** Runs `callback` in the page's next idle period where the web view offers idle callbacks, else after `fallbackMs`; answers the cancel. */
export function whenIdle(callback: () => void, fallbackMs = IDLE_FALLBACK_MS): () => void {
  if (typeof window.requestIdleCallback === "function") {
    const handle = window.requestIdleCallback(callback);
    return () => window.cancelIdleCallback(handle);
  }
  const timer = window.setTimeout(callback, fallbackMs);
  return () => window.clearTimeout(timer);
}
