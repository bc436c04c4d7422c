// One capture's entry in the preview store, telling "no preview" (null) from "not known yet"
// (undefined): a card must not decide its layout before its preview has arrived.
import { useCallback, useSyncExternalStore } from "react";
import { useHalviCache } from "../../foundation/data-provider";
import type { LinkPreview } from "../../foundation/records";

export function useStoredPreview(captureId: string): LinkPreview | null | undefined {
  const store = useHalviCache().previewStore;
  const subscribe = useCallback((listener: () => void) => store.subscribe(captureId, listener), [store, captureId]);
  return useSyncExternalStore(subscribe, () => store.get(captureId));
}
