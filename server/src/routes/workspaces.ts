import type { AppState } from '../app.js';
import {
  createWorkspace,
  createWorkspaceBody,
  deleteWorkspace,
  listWorkspaces,
  updateWorkspace,
  updateWorkspaceBody,
  WORKSPACE_NOT_FOUND,
} from '../domain/workspaces.js';
import { parseBody } from '../domain/validate.js';
import { JSON_BODY_LIMIT } from '../config.js';
import type { Route } from '../http/router.js';

export function workspaceRoutes({ ctx }: AppState): Route[] {
  const json = { limit: JSON_BODY_LIMIT };
  return [
    { method: 'GET', pattern: '/api/workspaces', handler: () => ({ status: 200, body: { workspaces: listWorkspaces(ctx) } }) },
    {
      method: 'POST',
      pattern: '/api/workspaces',
      json,
      handler: (r) => ({
        status: 201,
        body: { workspace: createWorkspace(ctx, parseBody(createWorkspaceBody, r.body, 'POST /api/workspaces', r.log)) },
      }),
    },
    {
      method: 'PATCH',
      pattern: '/api/workspaces/:id',
      json,
      notFoundText: WORKSPACE_NOT_FOUND,
      handler: (r) => ({
        status: 200,
        body: {
          workspace: updateWorkspace(ctx, r.params.id!, parseBody(updateWorkspaceBody, r.body, 'PATCH /api/workspaces', r.log)),
        },
      }),
    },
    {
      method: 'DELETE',
      pattern: '/api/workspaces/:id',
      notFoundText: WORKSPACE_NOT_FOUND,
      handler: (r) => {
        deleteWorkspace(ctx, r.params.id!);
        return { status: 204 };
      },
    },
  ];
}
