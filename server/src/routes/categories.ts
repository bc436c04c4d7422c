import type { AppState } from '../app.js';
import { JSON_BODY_LIMIT } from '../config.js';
import {
  CATEGORY_NOT_FOUND,
  createCategory,
  createCategoryBody,
  deleteCategory,
  listCategories,
  updateCategory,
  updateCategoryBody,
} from '../domain/categories.js';
import { parseBody } from '../domain/validate.js';
import type { Route } from '../http/router.js';
import { requiredWorkspaceId } from './query.js';

export function categoryRoutes({ ctx }: AppState): Route[] {
  const json = { limit: JSON_BODY_LIMIT };
  return [
    {
      method: 'GET',
      pattern: '/api/categories',
      handler: (r) => ({ status: 200, body: { categories: listCategories(ctx, requiredWorkspaceId(r.query)) } }),
    },
    {
      method: 'POST',
      pattern: '/api/categories',
      json,
      handler: (r) => ({
        status: 201,
        body: { category: createCategory(ctx, parseBody(createCategoryBody, r.body, 'POST /api/categories', r.log)) },
      }),
    },
    {
      method: 'PATCH',
      pattern: '/api/categories/:id',
      json,
      notFoundText: CATEGORY_NOT_FOUND,
      handler: (r) => ({
        status: 200,
        body: { category: updateCategory(ctx, r.params.id!, parseBody(updateCategoryBody, r.body, 'PATCH /api/categories', r.log)) },
      }),
    },
    {
      method: 'DELETE',
      pattern: '/api/categories/:id',
      notFoundText: CATEGORY_NOT_FOUND,
      handler: (r) => {
        deleteCategory(ctx, r.params.id!);
        return { status: 204 };
      },
    },
  ];
}
