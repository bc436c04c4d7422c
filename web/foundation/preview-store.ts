// Link previews by capture id, kept outside React state so that a preview arriving renders only
// the cards that subscribed to its capture.
import type { LinkPreview } from "./records";

export type PreviewMap = Readonly<Record<string, LinkPreview | null>>;
export type PreviewUpdate = Partial<Record<string, LinkPreview | null>> | ((current: PreviewMap) => PreviewMap);

export interface PreviewStore {
  get(key: string): LinkPreview | null | undefined;
  /** The whole map; the same object until the next change. */
  getSnapshot(): PreviewMap;
  update(change: PreviewUpdate): void;
  dispatch(change: PreviewUpdate): void;
  subscribe(key: string, listener: () => void): () => void;
  subscribeAll(listener: () => void): () => void;
}

export const PREVIEW_STORE_LIMIT = 200;

export function createPreviewStore(limit = PREVIEW_STORE_LIMIT): PreviewStore {
  // Insertion order lives in the Map: object key order puts integer-like ids first.
  let entries = new Map<string, LinkPreview | null>();
  let snapshot: PreviewMap = Object.freeze({});
  const keyListeners = new Map<string, Set<() => void>>();
  const allListeners = new Set<() => void>();

  const update = (change: PreviewUpdate) => {
    const incoming = typeof change === "function" ? change(snapshot) : { ...snapshot, ...change };
    const next = new Map<string, LinkPreview | null>();
    // A key set again keeps its first place; new keys go last.
    for (const key of entries.keys()) {
      if (Object.prototype.hasOwnProperty.call(incoming, key)) next.set(key, incoming[key] ?? null);
    }
    for (const key of Object.keys(incoming)) if (!next.has(key)) next.set(key, incoming[key] ?? null);
    // The oldest keys go first, but never one a mounted card listens to: it would lose its
    // preview while on screen, and nothing would fetch it again.
    if (next.size > limit) {
      let drop = next.size - limit;
      for (const key of [...next.keys()]) {
        if (drop === 0) break;
        if (keyListeners.has(key)) continue;
        next.delete(key);
        drop -= 1;
      }
    }
    const changed: string[] = [];
    for (const [key, value] of next) if (!entries.has(key) || !Object.is(entries.get(key), value)) changed.push(key);
    for (const key of entries.keys()) if (!next.has(key)) changed.push(key);
    if (changed.length === 0) return;
    entries = next;
    snapshot = Object.freeze(Object.fromEntries(next));
    for (const key of changed) for (const listener of [...(keyListeners.get(key) ?? [])]) listener();
    for (const listener of [...allListeners]) listener();
  };

  return {
    get: (key) => entries.get(key),
    getSnapshot: () => snapshot,
    update,
    dispatch: update,
    subscribe(key, listener) {
      let set = keyListeners.get(key);
      if (!set) keyListeners.set(key, (set = new Set()));
      set.add(listener);
      return () => {
        const current = keyListeners.get(key);
        if (!current) return;
        current.delete(listener);
        if (current.size === 0) keyListeners.delete(key);
      };
    },
    subscribeAll(listener) {
      allListeners.add(listener);
      return () => void allListeners.delete(listener);
    },
  };
}
