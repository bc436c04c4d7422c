import type { AppState } from '../app-state.js';
import {
  createWorkspace,
  createWorkspaceBody,
  deleteWorkspace,
  listWorkspaces,
  updateWorkspace,
  updateWorkspaceBody,
  WORKSPACE_NOT_FOUND,
} from '../domain/workspaces.js';
import type { Route } from '../http/router.js';
import { recordRoutes } from './crud.js';

export function workspaceRoutes({ ctx }: AppState): Route[] {
  return recordRoutes({
    path: '/api/workspaces',
    one: 'workspace',
    many: 'workspaces',
    notFoundText: WORKSPACE_NOT_FOUND,
    list: () => listWorkspaces(ctx),
    createBody: createWorkspaceBody,
    create: (input) => createWorkspace(ctx, input),
    updateBody: updateWorkspaceBody,
    update: (id, input) => updateWorkspace(ctx, id, input),
    remove: (id) => deleteWorkspace(ctx, id),
  });
}
