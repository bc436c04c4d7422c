// The full export: one JSON document written in pieces, so 100,000 captures never sit in memory at
// once. Each piece is read synchronously in a keyset batch and handed over before the next read:
// no statement iterator stays open across the consumer's pace (the connection would be busy).
// A piece ends at a row count or a size, whichever comes first, so reading and encoding one never
// holds other requests up for long, whatever the size of the notes.
import { CAPTURE_COLUMNS, toCapture, toCategory, toProject, toWorkspace, type CaptureRow, type CategoryRow, type ProjectRow, type WorkspaceRow } from './records.js';
import type { DomainContext } from './context.js';
import { GROUP_COLUMNS, membersOf, toGroup, type GroupRow } from './groups.js';
import { getPreferences } from './preferences.js';
import type { ExportedCapture, LinkPreview } from '../../../wire/records.js';

export const EXPORT_BATCH = 1000;
/** About this much text per piece: 1,000 notes of 200 KB would otherwise be one 200 MB read. */
const EXPORT_PIECE_CHARS = 256 * 1024;
/** Rows per read of one workspace's lane; long notes make even a short read a few megabytes. */
const LANE_READ = 50;

/** Extra capture fields that the page's record lacks but a restore needs. */
function exportedCapture(row: CaptureRow & { link_preview: string | null }): ExportedCapture {
  return {
    ...toCapture(row),
    workspaceId: row.workspace_id,
    archivedAt: row.archived_at,
    linkPreview: row.link_preview === null ? null : (JSON.parse(row.link_preview) as LinkPreview),
  };
}

const list = (items: readonly unknown[]) => `[${items.map((item) => JSON.stringify(item)).join(',')}]`;

type ExportRow = CaptureRow & { link_preview: string | null };

/**
 * Captures of every workspace, oldest first. Each workspace is read along its own
 * (workspace, created) index and the streams are merged, so no batch sorts the whole table.
 */
function* capturesOldestFirst(ctx: DomainContext, workspaceIds: readonly string[]): Generator<ExportRow[]> {
  const per = LANE_READ;
  const sql = `SELECT ${CAPTURE_COLUMNS}, link_preview FROM captures
    WHERE workspace_id = ? AND (created_at, id) > (?, ?) ORDER BY created_at, id LIMIT ?`;
  const lanes = workspaceIds.map((id) => ({ id, rows: [] as ExportRow[], at: 0, after: ['', ''] as [string, string], done: false }));
  const refill = (lane: (typeof lanes)[number]) => {
    lane.rows = ctx.db.all<ExportRow>(sql, [lane.id, lane.after[0], lane.after[1], per]);
    lane.at = 0;
    const last = lane.rows[lane.rows.length - 1];
    if (last) lane.after = [last.created_at, last.id];
    if (lane.rows.length < per) lane.done = true;
  };
  for (const lane of lanes) refill(lane);
  let batch: ExportRow[] = [];
  let chars = 0;
  for (;;) {
    let best: (typeof lanes)[number] | null = null;
    for (const lane of lanes) {
      if (lane.at >= lane.rows.length) {
        if (lane.done) continue;
        refill(lane);
        if (lane.rows.length === 0) continue;
      }
      const row = lane.rows[lane.at]!;
      const top = best ? best.rows[best.at]! : null;
      if (!top || row.created_at < top.created_at || (row.created_at === top.created_at && row.id < top.id)) best = lane;
    }
    if (!best) break;
    const row = best.rows[best.at]!;
    batch.push(row);
    best.at += 1;
    chars += row.notes.length + (row.link_preview?.length ?? 0) + 1000;
    if (batch.length >= EXPORT_BATCH || chars >= EXPORT_PIECE_CHARS) {
      yield batch;
      batch = [];
      chars = 0;
    }
  }
  if (batch.length > 0) yield batch;
}

function* groupBatches(ctx: DomainContext): Generator<ReturnType<typeof toGroup>[]> {
  let after = 0;
  for (;;) {
    const rows = ctx.db.all<GroupRow & { rowid: number }>(
      `SELECT rowid, ${GROUP_COLUMNS} FROM capture_groups WHERE dissolved_at IS NULL AND rowid > ? ORDER BY rowid LIMIT ?`,
      [after, EXPORT_BATCH],
    );
    if (rows.length === 0) return;
    after = rows[rows.length - 1]!.rowid;
    const members = membersOf(
      ctx,
      rows.map((r) => r.id),
    );
    yield rows.map((r) => toGroup(r, members.get(r.id) ?? []));
    if (rows.length < EXPORT_BATCH) return;
  }
}

/**
 * The export document in order: format, version, time, workspaces, projects, categories,
 * captures, groups, board layouts, preferences. Yields text pieces of at most one batch each.
 */
export function* exportDocument(ctx: DomainContext): Generator<string> {
  const workspaces = ctx.db
    .all<WorkspaceRow>('SELECT id, name, icon, color, is_default, created_at, updated_at FROM workspaces ORDER BY created_at, id')
    .map(toWorkspace);
  const projects = ctx.db
    .all<ProjectRow>(
      `SELECT p.id, p.workspace_id, p.name, p.slug, p.description, p.color, p.icon, p.category_id, p.created_at, p.updated_at
       FROM projects p JOIN workspaces w ON w.id = p.workspace_id ORDER BY w.created_at, w.id, p.created_at, p.id`,
    )
    .map(toProject);
  const categories = ctx.db
    .all<CategoryRow>(
      `SELECT c.id, c.workspace_id, c.parent_id, c.name, c.sort_order, c.created_at, c.updated_at
       FROM categories c JOIN workspaces w ON w.id = c.workspace_id ORDER BY w.created_at, w.id, c.sort_order, c.created_at, c.id`,
    )
    .map(toCategory);

  const head = {
    format: 'halvi-export',
    version: 1,
    exportedAt: ctx.now(),
  };
  yield `${JSON.stringify(head).slice(0, -1)},"workspaces":${list(workspaces)},"projects":${list(projects)},"categories":${list(categories)},"captures":[`;

  let first = true;
  for (const batch of capturesOldestFirst(
    ctx,
    workspaces.map((w) => w.id),
  )) {
    const text = batch.map((row) => JSON.stringify(exportedCapture(row))).join(',');
    yield first ? text : `,${text}`;
    first = false;
  }

  yield '],"groups":[';
  first = true;
  for (const batch of groupBatches(ctx)) {
    const text = batch.map((g) => JSON.stringify(g)).join(',');
    yield first ? text : `,${text}`;
    first = false;
  }

  const layouts = ctx.db
    .all<{ workspace_id: string; project_id: string | null; column_count: number; column_names: string; updated_at: string }>(
      'SELECT workspace_id, project_id, column_count, column_names, updated_at FROM board_layouts ORDER BY workspace_id, ifnull(project_id, \'\')',
    )
    .map((r) => ({
      workspaceId: r.workspace_id,
      projectId: r.project_id,
      columnCount: r.column_count,
      columnNames: JSON.parse(r.column_names) as unknown,
      updatedAt: r.updated_at,
    }));
  yield `],"boardLayouts":${list(layouts)},"preferences":${JSON.stringify(getPreferences(ctx))}}`;
}
