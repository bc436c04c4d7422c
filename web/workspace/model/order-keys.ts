// Order keys (`fi`) of board items: fractional-indexing keys over its default digits, compared as
// plain strings. An item without a key counts as "a0".
import { generateKeyBetween, generateNKeysBetween } from "fractional-indexing";

export const DEFAULT_KEY = "a0";

export function keyOf(fi: string | null | undefined): string {
  return fi === null || fi === undefined || fi === "" ? DEFAULT_KEY : fi;
}

/** Character-code order, as the keys are made for; not locale order. */
export function compareKeys(a: string, b: string): number {
  return a < b ? -1 : a > b ? 1 : 0;
}

/**
 * A key strictly between `lower` and `upper`, either of which may be absent. Throws when lower is
 * not below upper or a key is not valid: the dependency itself would quietly swap a reversed pair.
 */
export function keyBetween(lower: string | null | undefined, upper: string | null | undefined): string {
  if (lower != null && upper != null && compareKeys(lower, upper) >= 0) {
    throw new Error(`order key ${lower} is not below ${upper}`);
  }
  return generateKeyBetween(lower ?? null, upper ?? null);
}

export function keyAfter(last: string | null | undefined): string {
  return keyBetween(last ?? null, null);
}

export function keyBefore(first: string | null | undefined): string {
  return keyBetween(null, first ?? null);
}

function isValidKey(key: string): boolean {
  try {
    generateKeyBetween(key, null);
    return true;
  } catch {
    return false;
  }
}

/**
 * A strictly increasing key list for a column in slot order, changing as few entries as it can:
 * a key equal to (or below) the one kept before it, or one the dependency refuses, gets a new key
 * between its kept neighbours. Answers the indexes that changed with their new keys.
 */
export function rekeyColumn(keys: readonly string[]): Map<number, string> {
  const changed = new Map<number, string>();
  const kept: boolean[] = [];
  let last: string | null = null;
  for (const key of keys) {
    const keep = isValidKey(key) && (last === null || compareKeys(key, last) > 0);
    kept.push(keep);
    if (keep) last = key;
  }
  let index = 0;
  while (index < keys.length) {
    if (kept[index]) {
      index += 1;
      continue;
    }
    const start = index;
    while (index < keys.length && !kept[index]) index += 1;
    const lower = start > 0 ? keys[start - 1]! : null;
    const upper = index < keys.length ? keys[index]! : null;
    const fresh = generateNKeysBetween(lower, upper, index - start);
    fresh.forEach((key, offset) => changed.set(start + offset, key));
  }
  return changed;
}

/**
 * The key for an item put at `index` among `keys` (a column without the item). When the
 * neighbours leave no room (equal keys, or keys the dependency refuses), the column is re-keyed
 * first; `rekeyed` holds the indexes of `keys` that then need saving.
 */
export function keyForSlot(keys: readonly string[], index: number): { key: string; rekeyed: Map<number, string> } {
  const at = Math.max(0, Math.min(index, keys.length));
  const between = (list: readonly string[]) => keyBetween(at > 0 ? list[at - 1] : null, at < list.length ? list[at] : null);
  try {
    return { key: between(keys), rekeyed: new Map() };
  } catch {
    const rekeyed = rekeyColumn(keys);
    const repaired = keys.map((key, i) => rekeyed.get(i) ?? key);
    return { key: between(repaired), rekeyed };
  }
}
