// The version the background update installed, from the shell's `update-ready` event, until the user
// dismisses the banner. Kept for the page's life, so the settings panel's host reads the same value.
import { useEffect } from "react";
import { create } from "zustand";
import { safeUnlisten } from "../foundation/safe-unlisten";
import type { UnlistenFn } from "../foundation/shell-bridge";
import { isDesktopShell, loadListen } from "../foundation/use-shell-browser";

export const UPDATE_READY_EVENT = "update-ready";

interface UpdateReadyState {
  version: string | null;
  dismissed: boolean;
}

export const useUpdateReadyState = create<UpdateReadyState>(() => ({ version: null, dismissed: false }));

const dismiss = () => useUpdateReadyState.setState({ dismissed: true });

/** The waiting version, or null when none arrived or the banner was dismissed. */
export function usePendingUpdateVersion(): string | null {
  return useUpdateReadyState((state) => (state.dismissed ? null : state.version));
}

/** Listens to `update-ready` while mounted (inside the shell only). */
export function useUpdateReady(): { pendingVersion: string | null; dismiss: () => void } {
  useEffect(() => {
    if (!isDesktopShell()) return;
    let ended = false;
    let unlisten: UnlistenFn | null = null;
    loadListen()
      .then((listen) =>
        listen<{ version?: unknown }>(UPDATE_READY_EVENT, (event) => {
          const version = event.payload?.version;
          if (typeof version === "string") useUpdateReadyState.setState({ version });
        }),
      )
      .then(
        (remove) => {
          if (ended) safeUnlisten(remove);
          else unlisten = remove;
        },
        () => {
          // Without the listener no banner shows; the update still applies at the next start.
        },
      );
    return () => {
      ended = true;
      safeUnlisten(unlisten);
    };
  }, []);
  return { pendingVersion: usePendingUpdateVersion(), dismiss };
}
