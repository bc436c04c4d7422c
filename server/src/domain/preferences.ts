// The preferences document: one row per top-level key, each PATCH replacing the keys it carries
// whole. A bad value is reported for its key and the other keys still apply.
import { ID_PATTERN } from '../config.js';
import type { Logger } from '../log.js';
import type { DomainContext } from './context.js';
import { noteUnknownKeys } from './validate.js';

type Checked = { value: unknown } | { reason: string };
type Check = (value: unknown) => Checked;

const LIST_MAX = 10_000;
const URL_MAX = 2048;
export const PREFERENCES_MAX_BYTES = 1024 * 1024;

const isPlainObject = (value: unknown): value is Record<string, unknown> =>
  typeof value === 'object' && value !== null && !Array.isArray(value);

function idList(value: unknown): Checked {
  if (!Array.isArray(value)) return { reason: 'must be a list of ids.' };
  const seen = new Set<string>();
  for (const item of value) {
    if (typeof item !== 'string' || !ID_PATTERN.test(item)) return { reason: 'must be a list of ids.' };
    seen.add(item);
  }
  if (seen.size > LIST_MAX) return { reason: `lists can hold at most ${LIST_MAX} ids.` };
  return { value: [...seen] };
}

/** A map keyed by ids, built without a prototype so a `__proto__` key is only data. */
function idMap(inner: Check, what: string): Check {
  return (value) => {
    if (!isPlainObject(value)) return { reason: `must be a map of ids to ${what}.` };
    const out: Record<string, unknown> = Object.create(null);
    for (const [key, entry] of Object.entries(value)) {
      if (!ID_PATTERN.test(key)) return { reason: `must be a map of ids to ${what}.` };
      const checked = inner(entry);
      if ('reason' in checked) return { reason: `${key}: ${checked.reason}` };
      out[key] = checked.value;
    }
    return { value: out };
  };
}

function boardBackground(value: unknown): Checked {
  if (!isPlainObject(value)) return { reason: 'must be a board background.' };
  if (value.type === 'landing') return { value: { type: 'landing' } };
  if (value.type === 'custom') {
    const url = value.customUrl;
    if (typeof url !== 'string' || url.length > URL_MAX) return { reason: `customUrl must be text of at most ${URL_MAX} characters.` };
    return { value: { type: 'custom', customUrl: url } };
  }
  return { reason: 'type must be "landing" or "custom".' };
}

function fileDropAction(value: unknown): Checked {
  return value === 'move' || value === 'copy' ? { value } : { reason: 'must be "move" or "copy".' };
}

const CHECKS: Record<string, Check> = {
  projectOrder: idMap(idList, 'lists of ids'),
  categoryOrder: idMap(idList, 'lists of ids'),
  projectsByCategory: idMap(idMap(idList, 'lists of ids'), 'maps'),
  collapsedCategories: idMap(idList, 'lists of ids'),
  boardBgByWorkspace: idMap(boardBackground, 'board backgrounds'),
  fileDropAction,
};
export const PREFERENCE_KEYS = Object.keys(CHECKS);
/** Keys whose value is a map by workspace id; deleting a workspace drops its entry. */
const BY_WORKSPACE = ['projectOrder', 'categoryOrder', 'projectsByCategory', 'collapsedCategories', 'boardBgByWorkspace'];

function storedRows(ctx: DomainContext): Map<string, string> {
  const rows = ctx.db.all<{ key: string; value: string }>('SELECT key, value FROM preferences');
  return new Map(rows.map((r) => [r.key, r.value]));
}

export function getPreferences(ctx: DomainContext): Record<string, unknown> {
  const stored = storedRows(ctx);
  const out: Record<string, unknown> = {};
  for (const key of PREFERENCE_KEYS) {
    const text = stored.get(key);
    if (text !== undefined) out[key] = JSON.parse(text);
  }
  return out;
}

export interface PreferencesPatchResult {
  preferences: Record<string, unknown>;
  rejected: Record<string, string>;
}

export function patchPreferences(ctx: DomainContext, body: Record<string, unknown>, log: Logger): PreferencesPatchResult {
  noteUnknownKeys(body, PREFERENCE_KEYS, 'PATCH /api/settings/preferences', log);
  const rejected: Record<string, string> = {};
  ctx.db.transaction(() => {
    const stored = storedRows(ctx);
    let size = [...stored.values()].reduce((sum, text) => sum + Buffer.byteLength(text), 0);
    const at = ctx.now();
    for (const key of PREFERENCE_KEYS) {
      if (!Object.hasOwn(body, key)) continue;
      const previous = stored.get(key);
      const previousSize = previous === undefined ? 0 : Buffer.byteLength(previous);
      const value = body[key];
      if (value === null) {
        ctx.db.run('DELETE FROM preferences WHERE key = ?', [key]);
        size -= previousSize;
        continue;
      }
      const checked = CHECKS[key]!(value);
      if ('reason' in checked) {
        rejected[key] = checked.reason;
        continue;
      }
      const text = JSON.stringify(checked.value);
      const nextSize = size - previousSize + Buffer.byteLength(text);
      if (nextSize > PREFERENCES_MAX_BYTES) {
        rejected[key] = 'would make the preferences larger than 1 MB.';
        continue;
      }
      ctx.db.run(
        'INSERT INTO preferences (key, value, updated_at) VALUES (?, ?, ?) ON CONFLICT (key) DO UPDATE SET value = excluded.value, updated_at = excluded.updated_at',
        [key, text, at],
      );
      size = nextSize;
    }
  });
  return { preferences: getPreferences(ctx), rejected };
}

/** Runs inside the caller's transaction. */
export function forgetWorkspaceInPreferences(ctx: DomainContext, workspaceId: string, at: string): void {
  const stored = storedRows(ctx);
  for (const key of BY_WORKSPACE) {
    const text = stored.get(key);
    if (text === undefined) continue;
    const map = JSON.parse(text) as Record<string, unknown>;
    if (!isPlainObject(map) || !Object.hasOwn(map, workspaceId)) continue;
    delete map[workspaceId];
    ctx.db.run('UPDATE preferences SET value = ?, updated_at = ? WHERE key = ?', [JSON.stringify(map), at, key]);
  }
}
