// Page dialogs that may stand where the embedded page lies. The native page is drawn above the
// whole page, so while any of them is open it is hidden; the dialogs the layout owns (Ask,
// settings, the pickers, the lightbox) it counts itself, the others announce themselves here.
import { useEffect, useSyncExternalStore } from "react";

let openDialogs = 0;
const listeners = new Set<() => void>();
const notify = () => listeners.forEach((listener) => listener());

function subscribe(listener: () => void): () => void {
  listeners.add(listener);
  return () => void listeners.delete(listener);
}

/** Called by a dialog: while mounted (and `open`), the embedded page stays hidden. */
export function useCoversEmbeddedPage(open = true): void {
  useEffect(() => {
    if (!open) return;
    openDialogs += 1;
    notify();
    return () => {
      openDialogs -= 1;
      notify();
    };
  }, [open]);
}

/** Whether any announced dialog is open. */
export function useCoveringDialogOpen(): boolean {
  return useSyncExternalStore(subscribe, () => openDialogs > 0);
}
