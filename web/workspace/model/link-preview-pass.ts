// Link previews for the captures on screen, fetched from the data server in small batches and kept
// per capture in the preview store. Stored previews come back through the same request.
import { useEffect, useMemo, useRef, useState } from "react";
import { apiFetchLinkPreviews, apiSaveLinkPreview } from "../../foundation/api-client";
import { useHalviCache } from "../../foundation/data-provider";
import type { Capture, LinkPreview } from "../../foundation/records";

export const PASS_SIZE = 60;
export const URLS_PER_REQUEST = 6;
export const FAILURES_BEFORE_GIVING_UP = 3;
const STORE_BATCH_MS = 16;

export interface PassBook {
  settled: ReadonlySet<string>;
  inFlight: ReadonlySet<string>;
  byUrl: ReadonlyMap<string, LinkPreview | null>;
  /** The preview a capture has now, when it has one. */
  stored?: (captureId: string) => LinkPreview | null | undefined;
  /** X post links already fetched a second time. */
  refetched?: ReadonlySet<string>;
}

const X_POST = /^https?:\/\/(www\.)?(x|twitter)\.com\/[^/]+\/status\/\d+/i;

/** A preview of an X post without picture, video or description may improve on a second fetch. */
export function isPoorXPreview(preview: LinkPreview): boolean {
  if (!preview.imageUrl && !preview.videoUrl && !preview.description) return true;
  try {
    const image = new URL(preview.imageUrl ?? "");
    const path = image.pathname.toLowerCase();
    return image.hostname === "pbs.twimg.com" && (path.includes("/profile_images/") || path.includes("/profile_banners/"));
  } catch {
    return false;
  }
}

export interface PassPlan {
  /** Captures answered without a request: a blank URL, or a URL already fetched. */
  settle: [captureId: string, preview: LinkPreview | null][];
  /** Distinct URLs in order, each with its captures, cut into requests. */
  requests: { url: string; captureIds: string[] }[][];
  /** X post links this pass fetches a second time. */
  refetch: string[];
}

/** The next pass: the first captures with a link that are neither settled nor being fetched. */
export function planPreviewPass(captures: readonly Pick<Capture, "id" | "url">[], book: PassBook): PassPlan {
  const settle: PassPlan["settle"] = [];
  const refetch: string[] = [];
  const byUrl = new Map<string, string[]>();
  const needsSecondFetch = (id: string, url: string) => {
    if (!X_POST.test(url) || book.refetched?.has(url) || refetch.includes(url)) return false;
    const stored = book.stored?.(id);
    return stored !== undefined && stored !== null && isPoorXPreview(stored);
  };
  let taken = 0;
  for (const capture of captures) {
    if (taken >= PASS_SIZE) break;
    if (capture.url === null || capture.url === undefined) continue;
    if (book.inFlight.has(capture.id)) continue;
    const url = capture.url.trim();
    const again = needsSecondFetch(capture.id, url);
    if (book.settled.has(capture.id) && !again) continue;
    taken += 1;
    if (url === "") settle.push([capture.id, null]);
    else if (book.byUrl.has(url) && !again) settle.push([capture.id, book.byUrl.get(url) ?? null]);
    else {
      if (again) refetch.push(url);
      byUrl.set(url, [...(byUrl.get(url) ?? []), capture.id]);
    }
  }
  const urls = [...byUrl].map(([url, captureIds]) => ({ url, captureIds }));
  const requests: PassPlan["requests"] = [];
  for (let start = 0; start < urls.length; start += URLS_PER_REQUEST) requests.push(urls.slice(start, start + URLS_PER_REQUEST));
  return { settle, requests, refetch };
}

type Linked = Pick<Capture, "id" | "url">;

const linkedCaptures = (captures: readonly Capture[]): Linked[] =>
  captures.flatMap((capture) => (capture.url === null || capture.url === undefined ? [] : [{ id: capture.id, url: capture.url.trim() }]));

const sameLinks = (a: readonly Linked[], b: readonly Linked[]) => a.length === b.length && a.every((entry, i) => entry.id === b[i]!.id && entry.url === b[i]!.url);

/**
 * The captures with a link, the same list for as long as their ids and links stay the same: an
 * edit of a title or a layout makes a new capture list, and must not send failed links again.
 */
function useLinkedCaptures(captures: readonly Capture[]): readonly Linked[] {
  const kept = useRef<readonly Linked[]>([]);
  return useMemo(() => {
    const next = linkedCaptures(captures);
    if (!sameLinks(kept.current, next)) kept.current = next;
    return kept.current;
  }, [captures]);
}

/** Runs passes over the linked captures while the board shows them; one ends, the next starts if any are left. */
export function useLinkPreviewPass(visibleCaptures: readonly Capture[]): void {
  const { previewStore, capturePreviewByUrlRef, capturePreviewInFlightRef, capturePreviewResolvedRef } = useHalviCache();
  const captures = useLinkedCaptures(visibleCaptures);
  const failures = useRef(new Map<string, number>());
  const refetched = useRef(new Set<string>());
  const [passesDone, setPassesDone] = useState(0);
  const batch = useRef<Record<string, LinkPreview | null>>({});
  const batchTimer = useRef<ReturnType<typeof setTimeout> | null>(null);
  const abort = useRef(new AbortController());

  useEffect(() => {
    const controller = abort.current;
    return () => {
      controller.abort();
      if (batchTimer.current !== null) clearTimeout(batchTimer.current);
    };
  }, []);

  useEffect(() => {
    const settled = capturePreviewResolvedRef.current;
    const inFlight = capturePreviewInFlightRef.current;
    // The map also remembers URLs that have no preview, as null.
    const byUrl = capturePreviewByUrlRef.current as Map<string, LinkPreview | null>;
    // A preview answered a moment ago may still wait in the batch: the pass that follows its
    // answer must see it, or a poor X post would wait for the next change of links to be fetched again.
    const stored = (captureId: string) => (Object.hasOwn(batch.current, captureId) ? batch.current[captureId] : previewStore.get(captureId));
    const plan = planPreviewPass(captures, { settled, inFlight, byUrl, stored, refetched: refetched.current });
    for (const url of plan.refetch) refetched.current.add(url);
    if (plan.settle.length === 0 && plan.requests.length === 0) return;

    const store = (captureId: string, preview: LinkPreview | null) => {
      settled.add(captureId);
      batch.current[captureId] = preview;
      if (batchTimer.current !== null) return;
      batchTimer.current = setTimeout(() => {
        batchTimer.current = null;
        const update = batch.current;
        batch.current = {};
        previewStore.update(update);
      }, STORE_BATCH_MS);
    };
    for (const [captureId, preview] of plan.settle) store(captureId, preview);

    const { signal } = abort.current;
    let answered = false;
    const chunks = plan.requests.map(async (chunk) => {
      for (const { captureIds } of chunk) for (const id of captureIds) inFlight.add(id);
      try {
        const answer = await apiFetchLinkPreviews(chunk.map((entry) => entry.url), signal);
        answered = true;
        for (const { url, captureIds } of chunk) {
          const preview = answer[url] ?? null;
          byUrl.set(url, preview);
          for (const id of captureIds) {
            inFlight.delete(id);
            store(id, preview);
            if (preview) apiSaveLinkPreview(id, preview).catch(() => undefined);
          }
        }
      } catch {
        for (const { url, captureIds } of chunk) {
          for (const id of captureIds) {
            inFlight.delete(id);
            if (signal.aborted) continue;
            const count = (failures.current.get(id) ?? 0) + 1;
            failures.current.set(id, count);
            if (count >= FAILURES_BEFORE_GIVING_UP) {
              byUrl.set(url, null);
              store(id, null);
            }
          }
        }
      }
    });
    // Another pass follows when this one ends, for the captures it did not reach; failures wait
    // for the next change instead of retrying at once.
    void Promise.all(chunks).then(() => {
      if (!signal.aborted && answered) setPassesDone((n) => n + 1);
    });
  }, [captures, passesDone, previewStore, capturePreviewByUrlRef, capturePreviewInFlightRef, capturePreviewResolvedRef]);
}
