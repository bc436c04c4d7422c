import * as z from 'zod';
import { DEFAULT_COLOR, NAME_MAX } from '../config.js';
import { newId } from '../db/ids.js';
import { invalid, notFound } from './errors.js';
import { logChange, logChangesWhere, tombstone, type DomainContext } from './context.js';
import { toProject, type Project, type ProjectRow } from './records.js';
import { colourField, idField, lazySchema, nameField, textField } from './validate.js';
import { requireWorkspace } from './workspaces.js';

export const PROJECT_NOT_FOUND = 'Project not found.';
const CATEGORY_ELSEWHERE = "That category isn't in this workspace.";

const projectName = () => nameField('Project name is required.', `Project names can be at most ${NAME_MAX} characters.`, NAME_MAX);
const nullableCategory = () =>
  z.union([z.null(), idField('categoryId')], { error: 'categoryId: must be an id or null.' });

export const createProjectBody = lazySchema(() =>
  z.object({
    workspaceId: z.string({ error: 'workspaceId is required.' }).min(1, { error: 'workspaceId is required.' }),
    name: projectName(),
    categoryId: nullableCategory().optional(),
    description: textField('description', 10_000).nullable().optional(),
    color: colourField().nullable().optional(),
    icon: textField('icon', 100).nullable().optional(),
  }),
);

export const updateProjectBody = lazySchema(() =>
  z.object({
    name: projectName().optional(),
    icon: textField('icon', 100).nullable().optional(),
    color: colourField().nullable().optional(),
    categoryId: nullableCategory().optional(),
    description: textField('description', 10_000).nullable().optional(),
  }),
);

const SELECT =
  'SELECT id, workspace_id, name, slug, description, color, icon, category_id, created_at, updated_at FROM projects';

export function listProjects(ctx: DomainContext, workspaceId: string): Project[] {
  requireWorkspace(ctx, workspaceId);
  return ctx.db.all<ProjectRow>(`${SELECT} WHERE workspace_id = ? ORDER BY created_at, id`, [workspaceId]).map(toProject);
}

export function requireProject(ctx: DomainContext, id: string): Project {
  const row = ctx.db.first<ProjectRow>(`${SELECT} WHERE id = ?`, [id]);
  if (!row) throw notFound(PROJECT_NOT_FOUND);
  return toProject(row);
}

function checkCategory(ctx: DomainContext, workspaceId: string, categoryId: string | null | undefined): void {
  if (categoryId === null || categoryId === undefined) return;
  const found = ctx.db.first('SELECT 1 FROM categories WHERE id = ? AND workspace_id = ?', [categoryId, workspaceId]);
  if (!found) throw invalid(CATEGORY_ELSEWHERE, 'category_elsewhere');
}

export function slugBase(name: string): string {
  const base = name
    .normalize('NFKD')
    .replace(/[\u0300-\u036f]/g, '')
    .toLowerCase()
    .replace(/[^a-z0-9]+/g, '-')
    .replace(/^-+|-+$/g, '')
    .slice(0, 80)
    .replace(/-+$/, '');
  return base === '' ? 'project' : base;
}

/** "notes", then "notes-2", "notes-3"…: the first free one within the workspace. */
function uniqueSlug(ctx: DomainContext, workspaceId: string, name: string): string {
  const base = slugBase(name);
  const taken = new Set(
    ctx.db
      .all<{ slug: string }>('SELECT slug FROM projects WHERE workspace_id = ? AND (slug = ? OR substr(slug, 1, ?) = ?)', [
        workspaceId,
        base,
        base.length + 1,
        `${base}-`,
      ])
      .map((r) => r.slug),
  );
  if (!taken.has(base)) return base;
  for (let n = 2; ; n++) if (!taken.has(`${base}-${n}`)) return `${base}-${n}`;
}

export function createProject(ctx: DomainContext, input: z.output<ReturnType<typeof createProjectBody>>): Project {
  return ctx.db.transaction(() => {
    requireWorkspace(ctx, input.workspaceId);
    checkCategory(ctx, input.workspaceId, input.categoryId);
    const id = newId();
    const at = ctx.now();
    ctx.db.run(
      `INSERT INTO projects (id, workspace_id, name, slug, description, color, icon, category_id, created_at, updated_at)
       VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?)`,
      [
        id,
        input.workspaceId,
        input.name,
        uniqueSlug(ctx, input.workspaceId, input.name),
        input.description ?? null,
        input.color === undefined ? DEFAULT_COLOR : input.color,
        input.icon ?? null,
        input.categoryId ?? null,
        at,
        at,
      ],
    );
    logChange(ctx, 'project', id, 'upsert', at);
    return requireProject(ctx, id);
  });
}

export function updateProject(ctx: DomainContext, id: string, patch: z.output<ReturnType<typeof updateProjectBody>>): Project {
  return ctx.db.transaction(() => {
    const current = requireProject(ctx, id);
    if (patch.categoryId !== undefined) checkCategory(ctx, current.workspaceId, patch.categoryId);
    const next = {
      name: patch.name ?? current.name,
      icon: patch.icon === undefined ? current.icon : patch.icon,
      color: patch.color === undefined ? current.color : patch.color,
      categoryId: patch.categoryId === undefined ? current.categoryId : patch.categoryId,
      description: patch.description === undefined ? current.description : patch.description,
    };
    const changed = (Object.keys(next) as (keyof typeof next)[]).some((key) => next[key] !== current[key]);
    if (!changed) return current;
    const at = ctx.now();
    ctx.db.run('UPDATE projects SET name = ?, icon = ?, color = ?, category_id = ?, description = ?, updated_at = ? WHERE id = ?', [
      next.name,
      next.icon,
      next.color,
      next.categoryId,
      next.description,
      at,
      id,
    ]);
    logChange(ctx, 'project', id, 'upsert', at);
    return requireProject(ctx, id);
  });
}

/** Captures and groups are kept, out of any project; the project's board layout goes with it. */
export function deleteProject(ctx: DomainContext, id: string): void {
  ctx.db.transaction(() => {
    requireProject(ctx, id);
    const at = ctx.now();
    for (const [kind, table] of [
      ['capture', 'captures'],
      ['group', 'capture_groups'],
    ] as const) {
      logChangesWhere(ctx, kind, 'project_id', id, 'upsert', at);
      ctx.db.run(`UPDATE ${table} SET project_id = NULL WHERE project_id = ?`, [id]);
    }
    ctx.db.run('DELETE FROM board_layouts WHERE project_id = ?', [id]);
    ctx.db.run('DELETE FROM projects WHERE id = ?', [id]);
    tombstone(ctx, 'project', id, at);
    logChange(ctx, 'project', id, 'delete', at);
  });
}
