// Group membership as far as capture writes need it: a removed capture leaves its group, and a
// group left with fewer than two members dissolves, handing its board place to the one left.
import { logChange, type DomainContext } from './context.js';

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

/** Takes a capture out of its group (if any) and dissolves the group when it drops below two. */
export function leaveGroup(ctx: DomainContext, captureId: string, at: string): void {
  const membership = ctx.db.first<{ group_id: string }>('SELECT group_id FROM group_members WHERE capture_id = ?', [captureId]);
  if (!membership) return;
  ctx.db.run('DELETE FROM group_members WHERE capture_id = ?', [captureId]);
  const left = ctx.db.first<{ n: number }>('SELECT count(*) AS n FROM group_members WHERE group_id = ?', [membership.group_id])!.n;
  if (left < 2) dissolveGroup(ctx, membership.group_id, at);
  else logChange(ctx, 'group', membership.group_id, 'upsert', at);
}
