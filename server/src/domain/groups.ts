// Groups: ordered stacks of two or more captures of one workspace. A capture is in at most one
// live group; a group that drops below two members dissolves and hands its board place to the
// members left without one. A dissolved or deleted group stays as a tombstone for 30 days, so the
// page's overlapping requests (merge, split, ungroup) get 204 instead of a false failure.
import * as z from 'zod';
import { ID_PATTERN, NOTES_MAX } from '../config.js';
import { newId } from '../db/ids.js';
import { UNSAVED_TEXT, invalid, notFound } from './errors.js';
import { logChange, type DomainContext } from './context.js';
import { notesFormatOf } from './source.js';
import { idField, lazySchema, textField } from './validate.js';
import { groupViewModes, type GroupViewMode } from '../../../wire/values.js';
import type { Group } from '../../../wire/records.js';
import { requireWorkspace } from './workspaces.js';

export const GROUP_NOT_FOUND = 'This group no longer exists.';
export const TOO_FEW_MEMBERS = 'A group needs at least two different captures.';
export const CAPTURES_ELSEWHERE = "Those captures aren't all in this workspace.";
const CAPTURE_GONE = 'This capture no longer exists.';
const CAPTURE_ELSEWHERE = 'That capture is in another workspace.';
const PROJECT_GONE = 'That project no longer exists.';
const PROJECT_ELSEWHERE = 'That project is in another workspace.';
export const GROUP_TITLE_MAX = 500;
export const GROUP_IDS_MAX = 500;

export interface GroupRow {
  id: string;
  workspace_id: string;
  project_id: string | null;
  title: string;
  notes: string;
  notes_format: string | null;
  sort_order: number;
  board_column: number | null;
  board_position: number;
  fi: string | null;
  view_mode: GroupViewMode;
  created_at: string;
  updated_at: string;
  dissolved_at: string | null;
}

export const GROUP_COLUMNS =
  'id, workspace_id, project_id, title, notes, notes_format, sort_order, board_column, board_position, fi, view_mode, ' +
  'created_at, updated_at, dissolved_at';

export const toGroup = (r: GroupRow, captureIds: string[]): Group => ({
  id: r.id,
  workspaceId: r.workspace_id,
  projectId: r.project_id,
  title: r.title,
  notes: r.notes,
  notesFormat: r.notes_format,
  sortOrder: r.sort_order,
  captureIds,
  boardColumn: r.board_column,
  boardPosition: r.board_position,
  fi: r.fi,
  viewMode: r.view_mode,
  createdAt: r.created_at,
  updatedAt: r.updated_at,
});

const SELECT = `SELECT ${GROUP_COLUMNS} FROM capture_groups`;

function memberIds(ctx: DomainContext, groupId: string): string[] {
  return ctx.db
    .all<{ capture_id: string }>('SELECT capture_id FROM group_members WHERE group_id = ? ORDER BY position, capture_id', [groupId])
    .map((r) => r.capture_id);
}

/** Members of many groups at once, in stack order. */
export function membersOf(ctx: DomainContext, groupIds: readonly string[]): Map<string, string[]> {
  const out = new Map<string, string[]>();
  for (const id of groupIds) out.set(id, []);
  if (groupIds.length === 0) return out;
  const rows = ctx.db.all<{ group_id: string; capture_id: string }>(
    `SELECT group_id, capture_id FROM group_members WHERE group_id IN (SELECT value FROM json_each(?))
     ORDER BY group_id, position, capture_id`,
    [JSON.stringify(groupIds)],
  );
  for (const row of rows) out.get(row.group_id)?.push(row.capture_id);
  return out;
}

function groupRow(ctx: DomainContext, id: string): GroupRow | undefined {
  return ctx.db.first<GroupRow>(`${SELECT} WHERE id = ?`, [id]);
}

function readGroup(ctx: DomainContext, id: string): Group {
  const row = groupRow(ctx, id);
  if (!row || row.dissolved_at !== null) throw notFound(GROUP_NOT_FOUND);
  return toGroup(row, memberIds(ctx, id));
}

type GroupState = { kind: 'live'; row: GroupRow } | { kind: 'gone' } | { kind: 'unknown' };

/** Live, gone (dissolved, deleted, or taken with its workspace) or never seen. */
function groupState(ctx: DomainContext, id: string): GroupState {
  const row = groupRow(ctx, id);
  if (row && row.dissolved_at === null) return { kind: 'live', row };
  if (row || ctx.db.first("SELECT 1 FROM tombstones WHERE kind = 'group' AND id = ?", [id])) return { kind: 'gone' };
  return { kind: 'unknown' };
}

function requireLive(ctx: DomainContext, id: string): GroupRow {
  const state = groupState(ctx, id);
  if (state.kind !== 'live') throw notFound(GROUP_NOT_FOUND);
  return state.row;
}

function checkId(value: string, text: string): void {
  if (value.startsWith('temp-') || value.startsWith('pending-')) throw notFound(UNSAVED_TEXT, 'unsaved');
  if (!ID_PATTERN.test(value)) throw notFound(text);
}

/** null or "" means no project; anything else must be a project of the workspace. */
function projectOf(ctx: DomainContext, workspaceId: string, projectId: string | null | undefined): string | null {
  if (projectId === null || projectId === undefined || projectId === '') return null;
  checkId(projectId, PROJECT_GONE);
  const project = ctx.db.first<{ workspace_id: string }>('SELECT workspace_id FROM projects WHERE id = ?', [projectId]);
  if (!project) throw notFound(PROJECT_GONE, 'project_gone');
  if (project.workspace_id !== workspaceId) throw invalid(PROJECT_ELSEWHERE, 'project_elsewhere');
  return projectId;
}

function touch(ctx: DomainContext, groupId: string, at: string): void {
  ctx.db.run('UPDATE capture_groups SET updated_at = ? WHERE id = ?', [at, groupId]);
  logChange(ctx, 'group', groupId, 'upsert', at);
}

// ---------------------------------------------------------------------------------------------
// Membership rules shared with capture writes

export function dissolveGroup(ctx: DomainContext, groupId: string, at: string): void {
  const group = ctx.db.first<{ board_column: number | null; fi: string | null }>(
    'SELECT board_column, fi FROM capture_groups WHERE id = ? AND dissolved_at IS NULL',
    [groupId],
  );
  if (!group) return;
  // A member without a place stays on the board even if the page's position save never comes.
  ctx.db.run(
    `UPDATE captures SET board_column = ?, fi = ?
     WHERE board_column IS NULL AND status != 'archived' AND id IN (SELECT capture_id FROM group_members WHERE group_id = ?)`,
    [group.board_column, group.fi, groupId],
  );
  ctx.db.run('DELETE FROM group_members WHERE group_id = ?', [groupId]);
  ctx.db.run('UPDATE capture_groups SET dissolved_at = ?, updated_at = ? WHERE id = ?', [at, at, groupId]);
  logChange(ctx, 'group', groupId, 'delete', at);
}

/**
 * Takes a capture out of its group (if any) and dissolves the group when it drops below two.
 * Answers the group left and whether it dissolved.
 */
export function leaveGroup(ctx: DomainContext, captureId: string, at: string): { groupId: string; dissolved: boolean } | null {
  const membership = ctx.db.first<{ group_id: string }>('SELECT group_id FROM group_members WHERE capture_id = ?', [captureId]);
  if (!membership) return null;
  ctx.db.run('DELETE FROM group_members WHERE capture_id = ?', [captureId]);
  const left = ctx.db.first<{ n: number }>('SELECT count(*) AS n FROM group_members WHERE group_id = ?', [membership.group_id])!.n;
  if (left < 2) {
    dissolveGroup(ctx, membership.group_id, at);
    return { groupId: membership.group_id, dissolved: true };
  }
  touch(ctx, membership.group_id, at);
  return { groupId: membership.group_id, dissolved: false };
}

// ---------------------------------------------------------------------------------------------
// List, create, PATCH, DELETE

/** Live groups of a workspace (or of one of its projects), in the order the page's map relies on. */
export function listGroups(ctx: DomainContext, workspaceId: string, projectId: string | null): Group[] {
  requireWorkspace(ctx, workspaceId);
  if (projectId !== null && !ID_PATTERN.test(projectId)) return [];
  const rows =
    projectId === null
      ? ctx.db.all<GroupRow>(
          `${SELECT} WHERE workspace_id = ? AND dissolved_at IS NULL ORDER BY sort_order, created_at, id`,
          [workspaceId],
        )
      : ctx.db.all<GroupRow>(
          `${SELECT} WHERE workspace_id = ? AND project_id = ? AND dissolved_at IS NULL ORDER BY sort_order, created_at, id`,
          [workspaceId, projectId],
        );
  const members = membersOf(
    ctx,
    rows.map((r) => r.id),
  );
  return rows.map((r) => toGroup(r, members.get(r.id) ?? []));
}

const idList = (field: string) =>
  z
    .array(z.string({ error: `${field}: must be a list of ids.` }), { error: `${field}: must be a list of ids.` })
    .max(GROUP_IDS_MAX, { error: `${field}: at most ${GROUP_IDS_MAX} ids.` });

export const createGroupBody = lazySchema(() =>
  z.object({
    workspaceId: z.string({ error: 'workspaceId is required.' }).min(1, { error: 'workspaceId is required.' }),
    projectId: z.string({ error: 'projectId: must be an id or null.' }).nullable().optional(),
    captureIds: idList('captureIds'),
  }),
);

export function createGroup(ctx: DomainContext, input: z.output<ReturnType<typeof createGroupBody>>): Group {
  checkId(input.workspaceId, 'Workspace not found.');
  const ids = [...new Set(input.captureIds)];
  return ctx.db.transaction(() => {
    requireWorkspace(ctx, input.workspaceId);
    const projectId = projectOf(ctx, input.workspaceId, input.projectId);
    if (ids.length < 2) throw invalid(TOO_FEW_MEMBERS, 'too_few_members');
    const first = { column: null as number | null, fi: null as string | null };
    ids.forEach((id, index) => {
      checkId(id, CAPTURE_GONE);
      const capture = ctx.db.first<{ workspace_id: string; board_column: number | null; fi: string | null }>(
        'SELECT workspace_id, board_column, fi FROM captures WHERE id = ?',
        [id],
      );
      if (!capture) throw notFound(CAPTURE_GONE);
      if (capture.workspace_id !== input.workspaceId) throw invalid(CAPTURES_ELSEWHERE, 'captures_elsewhere');
      if (index === 0) Object.assign(first, { column: capture.board_column, fi: capture.fi });
    });

    const at = ctx.now();
    for (const id of ids) leaveGroup(ctx, id, at);
    const groupId = newId();
    const order = ctx.db.first<{ next: number }>(
      'SELECT coalesce(max(sort_order), 0) + 1 AS next FROM capture_groups WHERE workspace_id = ? AND dissolved_at IS NULL',
      [input.workspaceId],
    )!.next;
    ctx.db.run(
      `INSERT INTO capture_groups (id, workspace_id, project_id, title, notes, notes_format, sort_order, board_column,
         board_position, fi, view_mode, created_at, updated_at, dissolved_at)
       VALUES (?, ?, ?, '', '', ?, ?, ?, 0, ?, 'compact', ?, ?, NULL)`,
      [groupId, input.workspaceId, projectId, notesFormatOf(''), order, first.column, first.fi, at, at],
    );
    ids.forEach((id, position) => {
      ctx.db.run('INSERT INTO group_members (group_id, capture_id, position) VALUES (?, ?, ?)', [groupId, id, position]);
    });
    logChange(ctx, 'group', groupId, 'upsert', at);
    return readGroup(ctx, groupId);
  });
}

export const updateGroupBody = lazySchema(() =>
  z.object({
    title: textField('title', GROUP_TITLE_MAX).optional(),
    notes: textField('notes', NOTES_MAX).optional(),
    projectId: z.union([z.null(), z.string()], { error: 'projectId: must be an id or null.' }).optional(),
    viewMode: z.enum(groupViewModes, { error: 'viewMode: must be compact or grid.' }).optional(),
  }),
);

/** The project is the group's own: the page moves the members with PATCHes of its own. */
export function updateGroup(ctx: DomainContext, id: string, patch: z.output<ReturnType<typeof updateGroupBody>>): Group {
  return ctx.db.transaction(() => {
    const row = requireLive(ctx, id);
    const next = {
      title: patch.title ?? row.title,
      notes: patch.notes ?? row.notes,
      project_id: patch.projectId === undefined ? row.project_id : projectOf(ctx, row.workspace_id, patch.projectId),
      view_mode: patch.viewMode ?? row.view_mode,
    };
    const changed = (Object.keys(next) as (keyof typeof next)[]).some((key) => next[key] !== row[key]);
    if (changed) {
      const at = ctx.now();
      ctx.db.run(
        'UPDATE capture_groups SET title = ?, notes = ?, notes_format = ?, project_id = ?, view_mode = ?, updated_at = ? WHERE id = ?',
        [next.title, next.notes, next.notes === row.notes ? row.notes_format : notesFormatOf(next.notes), next.project_id, next.view_mode, at, id],
      );
      logChange(ctx, 'group', id, 'upsert', at);
    }
    return readGroup(ctx, id);
  });
}

/** The captures stay; those without a board place take the group's. A repeat is not an error. */
export function deleteGroup(ctx: DomainContext, id: string): void {
  ctx.db.transaction(() => {
    const state = groupState(ctx, id);
    if (state.kind === 'unknown') throw notFound(GROUP_NOT_FOUND);
    if (state.kind === 'live') dissolveGroup(ctx, id, ctx.now());
  });
}

// ---------------------------------------------------------------------------------------------
// Members

export const addMemberBody = lazySchema(() => z.object({ captureId: idField('captureId') }));

/** Idempotent; a member of another group moves here (and may dissolve the one it leaves). */
export function addMember(ctx: DomainContext, groupId: string, captureId: string): Group {
  return ctx.db.transaction(() => {
    const group = requireLive(ctx, groupId);
    const capture = ctx.db.first<{ workspace_id: string }>('SELECT workspace_id FROM captures WHERE id = ?', [captureId]);
    if (!capture) throw notFound(CAPTURE_GONE);
    if (capture.workspace_id !== group.workspace_id) throw invalid(CAPTURE_ELSEWHERE, 'capture_elsewhere');
    const current = ctx.db.first<{ group_id: string }>('SELECT group_id FROM group_members WHERE capture_id = ?', [captureId]);
    if (current?.group_id === groupId) return readGroup(ctx, groupId);
    const at = ctx.now();
    leaveGroup(ctx, captureId, at);
    const position = ctx.db.first<{ next: number }>(
      'SELECT coalesce(max(position), -1) + 1 AS next FROM group_members WHERE group_id = ?',
      [groupId],
    )!.next;
    ctx.db.run('INSERT INTO group_members (group_id, capture_id, position) VALUES (?, ?, ?)', [groupId, captureId, position]);
    touch(ctx, groupId, at);
    return readGroup(ctx, groupId);
  });
}

/** null = the group dissolved or was already gone (the page's 204). */
export function removeMember(ctx: DomainContext, groupId: string, captureId: string): Group | null {
  return ctx.db.transaction(() => {
    const state = groupState(ctx, groupId);
    if (state.kind === 'unknown') throw notFound(GROUP_NOT_FOUND);
    if (state.kind === 'gone') return null;
    const member = ctx.db.first('SELECT 1 FROM group_members WHERE group_id = ? AND capture_id = ?', [groupId, captureId]);
    if (!member) return readGroup(ctx, groupId);
    const left = leaveGroup(ctx, captureId, ctx.now());
    return left?.dissolved ? null : readGroup(ctx, groupId);
  });
}

export const reorderBody = lazySchema(() => z.object({ captureIds: idList('captureIds') }));

/**
 * Listed members first, in the given order, then the members left out in their current order.
 * Ids that are not members are ignored, so a reorder that raced an add or a remove never undoes it.
 */
export function reorderMembers(ctx: DomainContext, groupId: string, captureIds: readonly string[]): Group {
  return ctx.db.transaction(() => {
    requireLive(ctx, groupId);
    const current = memberIds(ctx, groupId);
    const members = new Set(current);
    const listed = [...new Set(captureIds)].filter((id) => members.has(id));
    const placed = new Set(listed);
    const order = [...listed, ...current.filter((id) => !placed.has(id))];
    if (order.some((id, i) => id !== current[i])) {
      order.forEach((id, position) => {
        ctx.db.run('UPDATE group_members SET position = ? WHERE group_id = ? AND capture_id = ?', [position, groupId, id]);
      });
      touch(ctx, groupId, ctx.now());
    }
    return readGroup(ctx, groupId);
  });
}
