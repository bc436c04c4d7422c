// A small least-recently-used map kept in browser storage as [key, value] pairs, oldest first.
export type StoredValue = string | number | boolean;

export interface PersistentLruMap<V extends StoredValue> {
  get(key: string): V | undefined;
  set(key: string, value: V): void;
  has(key: string): boolean;
}

const WRITE_DELAY_MS = 400;

export function persistentLruMap<V extends StoredValue>(storageKey: string, maximum: number): PersistentLruMap<V> {
  let entries: Map<string, V> | null = null;
  let writeTimer: ReturnType<typeof setTimeout> | null = null;

  const load = (): Map<string, V> => {
    if (entries) return entries;
    entries = new Map();
    try {
      const stored: unknown = JSON.parse(localStorage.getItem(storageKey) ?? "[]");
      if (Array.isArray(stored)) {
        for (const pair of stored) {
          if (Array.isArray(pair) && typeof pair[0] === "string" && ["string", "number", "boolean"].includes(typeof pair[1])) {
            entries.set(pair[0], pair[1] as V);
          }
        }
      }
    } catch {
      // Unreadable storage starts empty.
    }
    trim(entries);
    return entries;
  };

  const trim = (map: Map<string, V>) => {
    for (const key of map.keys()) {
      if (map.size <= maximum) break;
      map.delete(key);
    }
  };

  // One write 400 ms after the first unwritten change; later changes ride along.
  const scheduleWrite = () => {
    if (writeTimer !== null) return;
    writeTimer = setTimeout(() => {
      writeTimer = null;
      const map = load();
      trim(map);
      try {
        localStorage.setItem(storageKey, JSON.stringify([...map]));
      } catch {
        // A full or refused storage only loses the cache.
      }
    }, WRITE_DELAY_MS);
  };

  return {
    get(key) {
      const map = load();
      const value = map.get(key);
      if (value === undefined) return undefined;
      map.delete(key);
      map.set(key, value);
      scheduleWrite();
      return value;
    },
    set(key, value) {
      const map = load();
      map.delete(key);
      map.set(key, value);
      trim(map);
      scheduleWrite();
    },
    has: (key) => load().has(key),
  };
}
