// Board layouts (one per workspace and project, or workspace alone for the board of all captures)
// and the page's batched position saves.
import * as z from 'zod';
import { ID_PATTERN } from '../config.js';
import { UNSAVED_TEXT, invalid, notFound } from './errors.js';
import { logChange, type DomainContext } from './context.js';
import { PROJECT_NOT_FOUND } from './projects.js';
import { lazySchema } from './validate.js';
import { requireWorkspace } from './workspaces.js';
import type { BoardLayout } from '../../../wire/records.js';

export const COLUMN_COUNT_TEXT = 'Column count must be between 1 and 64.';
export const COLUMN_NAME_MAX = 120;
export const DEFAULT_COLUMN_COUNT = 4;
const COLUMN_COUNT_MAX = 64;
export const POSITIONS_MAX = 5000;
export const COLUMN_MAX = 1000;

function checkScope(ctx: DomainContext, workspaceId: string, projectId: string | null): void {
  requireWorkspace(ctx, workspaceId);
  if (projectId === null) return;
  if (projectId.startsWith('temp-') || projectId.startsWith('pending-')) throw notFound(UNSAVED_TEXT, 'unsaved');
  const project = ID_PATTERN.test(projectId)
    ? ctx.db.first<{ workspace_id: string }>('SELECT workspace_id FROM projects WHERE id = ?', [projectId])
    : undefined;
  if (!project) throw notFound(PROJECT_NOT_FOUND);
  if (project.workspace_id !== workspaceId) throw invalid('That project is in another workspace.', 'project_elsewhere');
}

const names = (text: string): string[] => {
  try {
    const value: unknown = JSON.parse(text);
    return Array.isArray(value) ? value.map((v) => (typeof v === 'string' ? v : '')) : [];
  } catch {
    return [];
  }
};

/** Without a saved layout, enough columns to show every card where it was put, and at least four. */
function defaultColumnCount(ctx: DomainContext, workspaceId: string, projectId: string | null): number {
  const scope = projectId === null ? 'workspace_id = ?' : 'project_id = ?';
  const highest =
    ctx.db.first<{ highest: number }>(
      `SELECT max(ifnull((SELECT max(board_column) FROM captures WHERE ${scope} AND board_column IS NOT NULL), -1),
                  ifnull((SELECT max(board_column) FROM capture_groups WHERE ${scope} AND board_column IS NOT NULL AND dissolved_at IS NULL), -1)) AS highest`,
      [projectId ?? workspaceId, projectId ?? workspaceId],
    )?.highest ?? -1;
  return Math.min(COLUMN_COUNT_MAX, Math.max(DEFAULT_COLUMN_COUNT, highest + 1));
}

export function getBoardLayout(ctx: DomainContext, workspaceId: string, projectId: string | null): BoardLayout {
  checkScope(ctx, workspaceId, projectId);
  const row = ctx.db.first<{ column_count: number; column_names: string; updated_at: string }>(
    `SELECT column_count, column_names, updated_at FROM board_layouts WHERE workspace_id = ? AND ifnull(project_id, '') = ?`,
    [workspaceId, projectId ?? ''],
  );
  if (!row) return { workspaceId, projectId, columnCount: defaultColumnCount(ctx, workspaceId, projectId), columnNames: [], updatedAt: '' };
  return { workspaceId, projectId, columnCount: row.column_count, columnNames: names(row.column_names), updatedAt: row.updated_at };
}

export const saveLayoutBody = lazySchema(() =>
  z.object({
    workspaceId: z.string({ error: 'workspaceId is required.' }).min(1, { error: 'workspaceId is required.' }),
    projectId: z.string({ error: 'projectId: must be an id or null.' }).nullable().optional(),
    columnCount: z
      .number({ error: COLUMN_COUNT_TEXT })
      .int({ error: COLUMN_COUNT_TEXT })
      .min(1, { error: COLUMN_COUNT_TEXT })
      .max(COLUMN_COUNT_MAX, { error: COLUMN_COUNT_TEXT }),
    // The page writes null for the unnamed columns before a renamed one.
    columnNames: z
      .array(z.string({ error: 'columnNames: must be a list of names.' }).nullable(), { error: 'columnNames: must be a list of names.' })
      .max(1000, { error: 'columnNames: must be a list of names.' })
      .optional(),
  }),
);

/** Names past the count are dropped and long ones cut: a refused save would lose the count too. */
export function saveBoardLayout(ctx: DomainContext, input: z.output<ReturnType<typeof saveLayoutBody>>): BoardLayout {
  const projectId = input.projectId === undefined || input.projectId === null || input.projectId === '' ? null : input.projectId;
  if (input.workspaceId.startsWith('temp-') || input.workspaceId.startsWith('pending-')) throw notFound(UNSAVED_TEXT, 'unsaved');
  if (!ID_PATTERN.test(input.workspaceId)) throw notFound('Workspace not found.');
  const columnNames = (input.columnNames ?? [])
    .slice(0, input.columnCount)
    .map((name) => Array.from(name ?? '').slice(0, COLUMN_NAME_MAX).join(''));
  return ctx.db.transaction(() => {
    checkScope(ctx, input.workspaceId, projectId);
    const at = ctx.now();
    const stored = JSON.stringify(columnNames);
    const updated = ctx.db.run(
      `UPDATE board_layouts SET column_count = ?, column_names = ?, updated_at = ? WHERE workspace_id = ? AND ifnull(project_id, '') = ?`,
      [input.columnCount, stored, at, input.workspaceId, projectId ?? ''],
    );
    if (updated.changes === 0) {
      ctx.db.run('INSERT INTO board_layouts (workspace_id, project_id, column_count, column_names, updated_at) VALUES (?, ?, ?, ?, ?)', [
        input.workspaceId,
        projectId,
        input.columnCount,
        stored,
        at,
      ]);
    }
    logChange(ctx, 'board_layout', `${input.workspaceId}:${projectId ?? ''}`, 'upsert', at);
    return { workspaceId: input.workspaceId, projectId, columnCount: input.columnCount, columnNames, updatedAt: at };
  });
}

// ---------------------------------------------------------------------------------------------
// Order keys

const KEY_PATTERN = /^[0-9A-Za-z]{1,64}$/;
const SMALLEST_INTEGER = `A${'0'.repeat(26)}`;

/**
 * An order key the page's fractional-indexing library can build on: a head letter telling the
 * length of the integer part (a-z: 2..27, Z-A: 2..27), that many characters, and a fraction not
 * ending in "0". The one integer with no key below it is refused, as the library refuses it.
 */
export function isOrderKey(key: string): boolean {
  if (!KEY_PATTERN.test(key) || key === SMALLEST_INTEGER) return false;
  const head = key.charCodeAt(0);
  let integerLength: number;
  if (head >= 97 && head <= 122) integerLength = head - 97 + 2;
  else if (head >= 65 && head <= 90) integerLength = 90 - head + 2;
  else return false;
  if (key.length < integerLength) return false;
  return !key.slice(integerLength).endsWith('0');
}

// ---------------------------------------------------------------------------------------------
// Positions batch

export interface Skipped {
  type: unknown;
  id: unknown;
  reason: string;
}

export interface PositionsResult {
  updated: number;
  skipped: Skipped[];
}

/** Only the shape of the batch can fail it; a bad or stale entry is skipped and reported. */
export function parseAssignments(body: Record<string, unknown>): unknown[] {
  const list = body.assignments;
  if (!Array.isArray(list)) throw invalid('assignments: must be a list.', 'invalid_input');
  if (list.length > POSITIONS_MAX) throw invalid(`assignments: at most ${POSITIONS_MAX} entries.`, 'invalid_input');
  return list;
}

function entryProblem(entry: Record<string, unknown>): string | null {
  if (entry.type !== 'capture' && entry.type !== 'group') return 'type must be capture or group';
  if (typeof entry.id !== 'string' || !ID_PATTERN.test(entry.id)) return 'id is not valid';
  const column = entry.column;
  if (typeof column !== 'number' || !Number.isInteger(column) || column < 0 || column > COLUMN_MAX) {
    return `column must be a whole number from 0 to ${COLUMN_MAX}`;
  }
  if (typeof entry.fi !== 'string' || !isOrderKey(entry.fi)) return 'fi is not a valid order key';
  return null;
}

const echo = (value: unknown) => (typeof value === 'string' ? value.slice(0, 64) : null);

/**
 * Applies every valid entry in order, in one transaction. Only the place changes: no status, no
 * `updatedAt`. Entries for deleted or unknown items are reported, because the page never retries
 * and refusing the batch for one stale card would drop every other move.
 */
export function applyPositions(ctx: DomainContext, entries: readonly unknown[]): PositionsResult {
  return ctx.db.transaction(() => {
    const skipped: Skipped[] = [];
    let updated = 0;
    const at = ctx.now();
    for (const raw of entries) {
      if (typeof raw !== 'object' || raw === null || Array.isArray(raw)) {
        skipped.push({ type: null, id: null, reason: 'not an assignment' });
        continue;
      }
      const entry = raw as Record<string, unknown>;
      const problem = entryProblem(entry);
      if (problem !== null) {
        skipped.push({ type: echo(entry.type), id: echo(entry.id), reason: problem });
        continue;
      }
      const type = entry.type as 'capture' | 'group';
      const id = entry.id as string;
      const result =
        type === 'capture'
          ? ctx.db.run('UPDATE captures SET board_column = ?, fi = ? WHERE id = ?', [entry.column, entry.fi, id])
          : ctx.db.run('UPDATE capture_groups SET board_column = ?, fi = ? WHERE id = ? AND dissolved_at IS NULL', [entry.column, entry.fi, id]);
      if (result.changes === 0) {
        const gone =
          type === 'capture'
            ? ctx.db.first("SELECT 1 FROM tombstones WHERE kind = 'capture' AND id = ?", [id])
            : (ctx.db.first('SELECT 1 FROM capture_groups WHERE id = ?', [id]) ??
              ctx.db.first("SELECT 1 FROM tombstones WHERE kind = 'group' AND id = ?", [id]));
        skipped.push({ type, id, reason: gone ? 'deleted' : 'not found' });
        continue;
      }
      logChange(ctx, type, id, 'upsert', at);
      updated += 1;
    }
    return { updated, skipped };
  });
}
