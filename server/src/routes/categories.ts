import type { AppState } from '../app-state.js';
import {
  CATEGORY_NOT_FOUND,
  createCategory,
  createCategoryBody,
  deleteCategory,
  listCategories,
  updateCategory,
  updateCategoryBody,
} from '../domain/categories.js';
import type { Route } from '../http/router.js';
import { recordRoutes } from './crud.js';
import { requiredWorkspaceId } from './query.js';

export function categoryRoutes({ ctx }: AppState): Route[] {
  return recordRoutes({
    path: '/api/categories',
    one: 'category',
    many: 'categories',
    notFoundText: CATEGORY_NOT_FOUND,
    list: (r) => listCategories(ctx, requiredWorkspaceId(r.query)),
    createBody: createCategoryBody,
    create: (input) => createCategory(ctx, input),
    updateBody: updateCategoryBody,
    update: (id, input) => updateCategory(ctx, id, input),
    remove: (id) => deleteCategory(ctx, id),
  });
}
