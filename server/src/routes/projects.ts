import type { AppState } from '../app.js';
import { JSON_BODY_LIMIT } from '../config.js';
import {
  createProject,
  createProjectBody,
  deleteProject,
  listProjects,
  PROJECT_NOT_FOUND,
  updateProject,
  updateProjectBody,
} from '../domain/projects.js';
import { parseBody } from '../domain/validate.js';
import type { Route } from '../http/router.js';
import { requiredWorkspaceId } from './query.js';

export function projectRoutes({ ctx }: AppState): Route[] {
  const json = { limit: JSON_BODY_LIMIT };
  return [
    {
      method: 'GET',
      pattern: '/api/projects',
      handler: (r) => ({ status: 200, body: { projects: listProjects(ctx, requiredWorkspaceId(r.query)) } }),
    },
    {
      method: 'POST',
      pattern: '/api/projects',
      json,
      handler: (r) => ({
        status: 201,
        body: { project: createProject(ctx, parseBody(createProjectBody, r.body, 'POST /api/projects', r.log)) },
      }),
    },
    {
      method: 'PATCH',
      pattern: '/api/projects/:id',
      json,
      notFoundText: PROJECT_NOT_FOUND,
      handler: (r) => ({
        status: 200,
        body: { project: updateProject(ctx, r.params.id!, parseBody(updateProjectBody, r.body, 'PATCH /api/projects', r.log)) },
      }),
    },
    {
      method: 'DELETE',
      pattern: '/api/projects/:id',
      notFoundText: PROJECT_NOT_FOUND,
      handler: (r) => {
        deleteProject(ctx, r.params.id!);
        return { status: 204 };
      },
    },
  ];
}
