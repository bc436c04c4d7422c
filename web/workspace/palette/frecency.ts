// How often and how lately the palette's items were chosen, kept in browser storage so that the
// palette can offer them first. Each entry belongs to the workspace it was chosen in: projects and
// groups are the workspace's own, and another workspace's lists must never prune them.

export const FRECENCY_KEY = "halvi-command-palette-frecency";
export const FRECENCY_LIMIT = 30;
export const RECENT_COUNT = 5;
const SEVEN_DAYS_MS = 604_800_000;

export interface FrecencyEntry {
  id: string;
  lastUsed: number;
  frequency: number;
  workspaceId?: string;
}

export const ACTION_FRECENCY_IDS = [
  "action-focus-capture",
  "action-create-project",
  "action-inbox",
  "action-settings",
  "action-search-bar",
  "action-ask-halvi",
] as const;
export type ActionFrecencyId = (typeof ACTION_FRECENCY_IDS)[number];

export const projectFrecencyId = (projectId: string) => `project-${projectId}`;
export const groupFrecencyId = (groupId: string) => `collection-${groupId}`;

export function frecencyScore(entry: FrecencyEntry, now: number): number {
  return entry.frequency * Math.exp(-(now - entry.lastUsed) / SEVEN_DAYS_MS);
}

const byScore = (now: number) => (a: FrecencyEntry, b: FrecencyEntry) => frecencyScore(b, now) - frecencyScore(a, now);

function isEntry(value: unknown): value is FrecencyEntry {
  if (!value || typeof value !== "object") return false;
  const { id, lastUsed, frequency, workspaceId } = value as Record<string, unknown>;
  return (
    typeof id === "string" &&
    Number.isFinite(lastUsed) &&
    Number.isFinite(frequency) &&
    (workspaceId === undefined || typeof workspaceId === "string")
  );
}

/** Every stored entry, of every workspace; anything unreadable is removed and counts as none. */
function readAll(storage: Storage): FrecencyEntry[] {
  try {
    const text = storage.getItem(FRECENCY_KEY);
    if (text === null) return [];
    const parsed: unknown = JSON.parse(text);
    if (!Array.isArray(parsed) || !parsed.every(isEntry)) throw new Error("not a frecency list");
    return parsed;
  } catch {
    try {
      storage.removeItem(FRECENCY_KEY);
    } catch {
      // Storage refused: the palette works on without recents.
    }
    return [];
  }
}

// Entries written before they carried a workspace are taken for the workspace that reads them.
const belongsTo = (entry: FrecencyEntry, workspaceId: string) => (entry.workspaceId ?? workspaceId) === workspaceId;

/** Replaces one workspace's entries, keeping its first 30, and leaves the others' as they are. */
function writeWorkspace(storage: Storage, workspaceId: string, entries: FrecencyEntry[]): void {
  const others = readAll(storage).filter((entry) => !belongsTo(entry, workspaceId));
  const own = entries.slice(0, FRECENCY_LIMIT).map((entry) => ({ ...entry, workspaceId }));
  try {
    storage.setItem(FRECENCY_KEY, JSON.stringify([...others, ...own]));
  } catch {
    // Storage full or refused: the palette works on without recents.
  }
}

export function readFrecency(storage: Storage, workspaceId: string): FrecencyEntry[] {
  return readAll(storage).filter((entry) => belongsTo(entry, workspaceId));
}

export function recordFrecency(storage: Storage, workspaceId: string, id: string, now = Date.now()): void {
  const entries = readFrecency(storage, workspaceId);
  const found = entries.find((entry) => entry.id === id);
  const next = found
    ? entries.map((entry) => (entry === found ? { ...entry, frequency: entry.frequency + 1, lastUsed: now } : entry))
    : [...entries, { id, lastUsed: now, frequency: 1 }];
  writeWorkspace(storage, workspaceId, next.sort(byScore(now)));
}

/**
 * Drops the entries whose project or group is gone and answers the recent ones, best first. Only
 * call it with lists that have been answered: an empty list while loading would prune everything.
 */
export function pruneFrecency(storage: Storage, workspaceId: string, validIds: ReadonlySet<string>, now = Date.now()): FrecencyEntry[] {
  const entries = readFrecency(storage, workspaceId);
  const kept = entries.filter((entry) => validIds.has(entry.id));
  if (kept.length !== entries.length) writeWorkspace(storage, workspaceId, kept);
  return recentOf(kept, now);
}

export function recentOf(entries: readonly FrecencyEntry[], now = Date.now()): FrecencyEntry[] {
  return [...entries].sort(byScore(now)).slice(0, RECENT_COUNT);
}
