import * as z from 'zod';
import { NAME_MAX } from '../config.js';
import { newId } from '../db/ids.js';
import { invalid, notFound } from './errors.js';
import { logChange, logChangesWhere, tombstone, type DomainContext } from './context.js';
import { toCategory, type Category, type CategoryRow } from './records.js';
import { idField, lazySchema, nameField } from './validate.js';
import { requireWorkspace } from './workspaces.js';

export const CATEGORY_NOT_FOUND = 'Category not found.';
const PARENT_ELSEWHERE = "That parent category isn't in this workspace.";
const INSIDE_ITSELF = "A category can't be placed inside itself.";

const categoryName = () =>
  nameField('Category name is required.', `Category names can be at most ${NAME_MAX} characters.`, NAME_MAX);
const nullableParent = () => z.union([z.null(), idField('parentId')], { error: 'parentId: must be an id or null.' });

export const createCategoryBody = lazySchema(() =>
  z.object({
    workspaceId: z.string({ error: 'workspaceId is required.' }).min(1, { error: 'workspaceId is required.' }),
    name: categoryName(),
    parentId: nullableParent().optional(),
  }),
);

export const updateCategoryBody = lazySchema(() =>
  z.object({
    name: categoryName().optional(),
    parentId: nullableParent().optional(),
    sortOrder: z
      .number({ error: 'sortOrder: must be a number.' })
      .refine((n) => Number.isFinite(n) && Math.abs(n) <= 1e12, { error: 'sortOrder: must be a number.' })
      .optional(),
  }),
);

const SELECT = 'SELECT id, workspace_id, parent_id, name, sort_order, created_at, updated_at FROM categories';

export function listCategories(ctx: DomainContext, workspaceId: string): Category[] {
  requireWorkspace(ctx, workspaceId);
  return ctx.db
    .all<CategoryRow>(`${SELECT} WHERE workspace_id = ? ORDER BY parent_id, sort_order, created_at, id`, [workspaceId])
    .map(toCategory);
}

export function requireCategory(ctx: DomainContext, id: string): Category {
  const row = ctx.db.first<CategoryRow>(`${SELECT} WHERE id = ?`, [id]);
  if (!row) throw notFound(CATEGORY_NOT_FOUND);
  return toCategory(row);
}

function checkParent(ctx: DomainContext, workspaceId: string, parentId: string | null): void {
  if (parentId === null) return;
  if (!ctx.db.first('SELECT 1 FROM categories WHERE id = ? AND workspace_id = ?', [parentId, workspaceId])) {
    throw invalid(PARENT_ELSEWHERE, 'parent_elsewhere');
  }
}

function nextSortOrder(ctx: DomainContext, workspaceId: string, parentId: string | null): number {
  const row = ctx.db.first<{ top: number | null }>(
    'SELECT max(sort_order) AS top FROM categories WHERE workspace_id = ? AND parent_id IS ?',
    [workspaceId, parentId],
  );
  return row?.top === null || row?.top === undefined ? 0 : Math.floor(row.top) + 1;
}

export function createCategory(ctx: DomainContext, input: z.output<ReturnType<typeof createCategoryBody>>): Category {
  return ctx.db.transaction(() => {
    requireWorkspace(ctx, input.workspaceId);
    const parentId = input.parentId ?? null;
    checkParent(ctx, input.workspaceId, parentId);
    const id = newId();
    const at = ctx.now();
    ctx.db.run(
      'INSERT INTO categories (id, workspace_id, parent_id, name, sort_order, created_at, updated_at) VALUES (?, ?, ?, ?, ?, ?, ?)',
      [id, input.workspaceId, parentId, input.name, nextSortOrder(ctx, input.workspaceId, parentId), at, at],
    );
    logChange(ctx, 'category', id, 'upsert', at);
    return requireCategory(ctx, id);
  });
}

/** True when `candidate` is `id` or lies somewhere below it. */
function isSelfOrDescendant(ctx: DomainContext, id: string, candidate: string): boolean {
  const hit = ctx.db.first(
    `WITH RECURSIVE up(id, depth) AS (
       SELECT ?, 0
       UNION ALL
       SELECT c.parent_id, up.depth + 1 FROM categories c JOIN up ON c.id = up.id
       WHERE c.parent_id IS NOT NULL AND up.depth < 10000)
     SELECT 1 FROM up WHERE id = ? LIMIT 1`,
    [candidate, id],
  );
  return hit !== undefined;
}

export function updateCategory(ctx: DomainContext, id: string, patch: z.output<ReturnType<typeof updateCategoryBody>>): Category {
  return ctx.db.transaction(() => {
    const current = requireCategory(ctx, id);
    let parentId = current.parentId;
    let sortOrder = patch.sortOrder ?? current.sortOrder;
    if (patch.parentId !== undefined && patch.parentId !== current.parentId) {
      parentId = patch.parentId;
      if (parentId !== null) {
        if (isSelfOrDescendant(ctx, id, parentId)) throw invalid(INSIDE_ITSELF, 'category_cycle');
        checkParent(ctx, current.workspaceId, parentId);
      }
      if (patch.sortOrder === undefined) sortOrder = nextSortOrder(ctx, current.workspaceId, parentId);
    }
    const name = patch.name ?? current.name;
    if (name === current.name && parentId === current.parentId && sortOrder === current.sortOrder) return current;
    const at = ctx.now();
    ctx.db.run('UPDATE categories SET name = ?, parent_id = ?, sort_order = ?, updated_at = ? WHERE id = ?', [
      name,
      parentId,
      sortOrder,
      at,
      id,
    ]);
    logChange(ctx, 'category', id, 'upsert', at);
    return requireCategory(ctx, id);
  });
}

/** Children move up to the deleted category's parent; its projects leave any category. */
export function deleteCategory(ctx: DomainContext, id: string): void {
  ctx.db.transaction(() => {
    const current = requireCategory(ctx, id);
    const at = ctx.now();
    logChangesWhere(ctx, 'category', 'parent_id', id, 'upsert', at);
    ctx.db.run('UPDATE categories SET parent_id = ?, updated_at = ? WHERE parent_id = ?', [current.parentId, at, id]);
    logChangesWhere(ctx, 'project', 'category_id', id, 'upsert', at);
    ctx.db.run('UPDATE projects SET category_id = NULL, updated_at = ? WHERE category_id = ?', [at, id]);
    ctx.db.run('DELETE FROM categories WHERE id = ?', [id]);
    tombstone(ctx, 'category', id, at);
    logChange(ctx, 'category', id, 'delete', at);
  });
}
