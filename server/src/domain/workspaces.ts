import fs from 'node:fs';
import path from 'node:path';
import * as z from 'zod';
import { DEFAULT_COLOR, DEFAULT_WORKSPACE_NAME, NAME_MAX } from '../config.js';
import { newId } from '../db/ids.js';
import { conflict, notFound } from './errors.js';
import { logChange, logChangesWhere, tombstone, tombstonesWhere, type DomainContext } from './context.js';
import { forgetWorkspaceInPreferences } from './preferences.js';
import { toWorkspace, type Workspace, type WorkspaceRow } from './records.js';
import { colourField, lazySchema, nameField, textField } from './validate.js';
import { SEARCH_TABLES } from '../search/indexer.js';

export const WORKSPACE_NOT_FOUND = 'Workspace not found.';
const UPLOAD_NAME = /^[A-Za-z0-9][A-Za-z0-9._-]{0,199}$/;

const workspaceName = () =>
  nameField('Workspace name is required.', `Workspace names can be at most ${NAME_MAX} characters.`, NAME_MAX);

export const createWorkspaceBody = lazySchema(() => z.object({ name: workspaceName() }));
export const updateWorkspaceBody = lazySchema(() =>
  z.object({
    name: workspaceName().optional(),
    icon: textField('icon', 100).optional(),
    color: colourField().optional(),
  }),
);

const SELECT = 'SELECT id, name, icon, color, is_default, created_at, updated_at FROM workspaces';

export function listWorkspaces(ctx: DomainContext): Workspace[] {
  return ctx.db.all<WorkspaceRow>(`${SELECT} ORDER BY created_at, id`).map(toWorkspace);
}

export function findWorkspace(ctx: DomainContext, id: string): Workspace | undefined {
  const row = ctx.db.first<WorkspaceRow>(`${SELECT} WHERE id = ?`, [id]);
  return row && toWorkspace(row);
}

export function requireWorkspace(ctx: DomainContext, id: string): Workspace {
  const found = findWorkspace(ctx, id);
  if (!found) throw notFound(WORKSPACE_NOT_FOUND);
  return found;
}

function insertWorkspace(ctx: DomainContext, name: string, isDefault: boolean): Workspace {
  const at = ctx.now();
  const id = newId();
  ctx.db.run(
    'INSERT INTO workspaces (id, name, icon, color, is_default, created_at, updated_at) VALUES (?, ?, ?, ?, ?, ?, ?)',
    [id, name, '', DEFAULT_COLOR, isDefault ? 1 : 0, at, at],
  );
  logChange(ctx, 'workspace', id, 'upsert', at);
  return requireWorkspace(ctx, id);
}

/** The list is never empty and exactly one workspace is the default: the oldest when none is marked. */
export function ensureDefaultWorkspace(ctx: DomainContext): void {
  ctx.db.transaction(() => {
    const oldest = ctx.db.first<{ id: string }>('SELECT id FROM workspaces ORDER BY created_at, id LIMIT 1');
    if (!oldest) {
      insertWorkspace(ctx, DEFAULT_WORKSPACE_NAME, true);
      return;
    }
    if (!ctx.db.first('SELECT 1 FROM workspaces WHERE is_default = 1')) {
      ctx.db.run('UPDATE workspaces SET is_default = 1, updated_at = ? WHERE id = ?', [ctx.now(), oldest.id]);
    }
  });
}

export function createWorkspace(ctx: DomainContext, input: z.output<ReturnType<typeof createWorkspaceBody>>): Workspace {
  return ctx.db.transaction(() => insertWorkspace(ctx, input.name, false));
}

export function updateWorkspace(ctx: DomainContext, id: string, patch: z.output<ReturnType<typeof updateWorkspaceBody>>): Workspace {
  return ctx.db.transaction(() => {
    const current = requireWorkspace(ctx, id);
    const next = { name: patch.name ?? current.name, icon: patch.icon ?? current.icon, color: patch.color ?? current.color };
    if (next.name === current.name && next.icon === current.icon && next.color === current.color) return current;
    const at = ctx.now();
    ctx.db.run('UPDATE workspaces SET name = ?, icon = ?, color = ?, updated_at = ? WHERE id = ?', [
      next.name,
      next.icon,
      next.color,
      at,
      id,
    ]);
    logChange(ctx, 'workspace', id, 'upsert', at);
    return requireWorkspace(ctx, id);
  });
}

/**
 * Deletes a workspace and everything in it in one transaction. Library files stay where they are
 * (recorded so a re-import does not bring them back); uploads go only after the commit.
 */
export function deleteWorkspace(ctx: DomainContext, id: string): void {
  const uploads = ctx.db.transaction(() => {
    const current = requireWorkspace(ctx, id);
    const count = ctx.db.first<{ n: number }>('SELECT count(*) AS n FROM workspaces')!.n;
    if (count <= 1) throw conflict("You can't delete your only workspace.", 'last_workspace');
    const at = ctx.now();

    const images = ctx.db
      .all<{ image_name: string }>('SELECT image_name FROM captures WHERE workspace_id = ? AND image_name IS NOT NULL', [id])
      .map((r) => r.image_name);
    for (const table of SEARCH_TABLES) ctx.db.run(`DELETE FROM ${table} WHERE rowid IN (SELECT seq FROM captures WHERE workspace_id = ?)`, [id]);
    ctx.db.run(
      `INSERT OR REPLACE INTO library_tombstones (file_path, deleted_at)
       SELECT file_path, ? FROM captures WHERE workspace_id = ? AND file_path IS NOT NULL`,
      [at, id],
    );
    for (const kind of ['capture', 'group', 'project', 'category'] as const) {
      tombstonesWhere(ctx, kind, 'workspace_id', id, at);
      logChangesWhere(ctx, kind, 'workspace_id', id, 'delete', at);
    }
    ctx.db.run('DELETE FROM workspaces WHERE id = ?', [id]);
    tombstone(ctx, 'workspace', id, at);
    logChange(ctx, 'workspace', id, 'delete', at);
    forgetWorkspaceInPreferences(ctx, id, at);

    if (current.isDefault) {
      const oldest = ctx.db.first<{ id: string }>('SELECT id FROM workspaces ORDER BY created_at, id LIMIT 1')!;
      ctx.db.run('UPDATE workspaces SET is_default = 1, updated_at = ? WHERE id = ?', [at, oldest.id]);
      logChange(ctx, 'workspace', oldest.id, 'upsert', at);
    }
    return images;
  });

  for (const name of uploads) {
    if (!UPLOAD_NAME.test(name)) continue;
    fs.rm(path.join(ctx.dataDir, 'uploads', name), { force: true }, (error) => {
      if (error) ctx.log.warn('uploads.delete-failed', { file: name, error });
    });
  }
}
