import type { AppState } from '../app-state.js';
import {
  createProject,
  createProjectBody,
  deleteProject,
  listProjects,
  PROJECT_NOT_FOUND,
  updateProject,
  updateProjectBody,
} from '../domain/projects.js';
import type { Route } from '../http/router.js';
import { recordRoutes } from './crud.js';
import { requiredWorkspaceId } from './query.js';

export function projectRoutes({ ctx }: AppState): Route[] {
  return recordRoutes({
    path: '/api/projects',
    one: 'project',
    many: 'projects',
    notFoundText: PROJECT_NOT_FOUND,
    list: (r) => listProjects(ctx, requiredWorkspaceId(r.query)),
    createBody: createProjectBody,
    create: (input) => createProject(ctx, input),
    updateBody: updateProjectBody,
    update: (id, input) => updateProject(ctx, id, input),
    remove: (id) => deleteProject(ctx, id),
  });
}
