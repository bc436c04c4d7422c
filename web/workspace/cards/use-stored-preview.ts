// One capture's entry in the preview store, telling "no preview" (null) from "not known yet"
// (undefined): a card must not decide its layout before its preview has arrived.
import { useCallback, useEffect, useSyncExternalStore } from "react";
import { useHalviCache } from "../../foundation/data-provider";
import type { LinkPreview } from "../../foundation/records";

/**
 * With the capture's link given, a preview the store let go while the card was out of the page
 * (the store keeps a bounded number) comes back from the answers kept by link, with no request:
 * the preview pass settled the capture already and would not ask again.
 */
export function useStoredPreview(captureId: string, url?: string | null): LinkPreview | null | undefined {
  const { previewStore: store, capturePreviewByUrlRef, capturePreviewResolvedRef } = useHalviCache();
  const subscribe = useCallback((listener: () => void) => store.subscribe(captureId, listener), [store, captureId]);
  const stored = useSyncExternalStore(subscribe, () => store.get(captureId));
  const link = url?.trim() ?? "";
  const known = stored === undefined && link !== "" && capturePreviewResolvedRef.current.has(captureId);
  const byUrl = capturePreviewByUrlRef.current as Map<string, LinkPreview | null>;
  const restored = known && byUrl.has(link) ? (byUrl.get(link) ?? null) : undefined;
  useEffect(() => {
    if (restored !== undefined) store.update({ [captureId]: restored });
  }, [store, captureId, restored]);
  return stored !== undefined ? stored : restored;
}
