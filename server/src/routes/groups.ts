import type { AppState } from '../app.js';
import { LARGE_JSON_BODY_LIMIT } from '../config.js';
import {
  GROUP_NOT_FOUND,
  addMember,
  addMemberBody,
  createGroup,
  createGroupBody,
  deleteGroup,
  listGroups,
  removeMember,
  reorderBody,
  reorderMembers,
  updateGroup,
  updateGroupBody,
} from '../domain/groups.js';
import { parseBody } from '../domain/validate.js';
import { badRequest } from '../http/errors.js';
import type { Route } from '../http/router.js';
import { requiredWorkspaceId } from './query.js';

const optionalQuery = (query: URLSearchParams, name: string) => {
  const value = query.get(name);
  return value === null || value === '' ? null : value;
};

export function groupRoutes({ ctx }: AppState): Route[] {
  return [
    {
      method: 'GET',
      pattern: '/api/groups',
      handler: (r) => ({
        status: 200,
        body: { groups: listGroups(ctx, requiredWorkspaceId(r.query), optionalQuery(r.query, 'projectId')) },
      }),
    },
    {
      method: 'POST',
      pattern: '/api/groups',
      json: { limit: LARGE_JSON_BODY_LIMIT },
      handler: (r) => ({ status: 201, body: { group: createGroup(ctx, parseBody(createGroupBody, r.body, 'POST /api/groups', r.log)) } }),
    },
    {
      method: 'PATCH',
      pattern: '/api/groups/:id',
      json: { limit: LARGE_JSON_BODY_LIMIT },
      notFoundText: GROUP_NOT_FOUND,
      handler: (r) => ({
        status: 200,
        body: { group: updateGroup(ctx, r.params.id!, parseBody(updateGroupBody, r.body, 'PATCH /api/groups', r.log)) },
      }),
    },
    {
      method: 'DELETE',
      pattern: '/api/groups/:id',
      notFoundText: GROUP_NOT_FOUND,
      handler: (r) => {
        deleteGroup(ctx, r.params.id!);
        return { status: 204 };
      },
    },
    {
      method: 'POST',
      pattern: '/api/groups/:id/captures',
      json: { limit: LARGE_JSON_BODY_LIMIT },
      notFoundText: GROUP_NOT_FOUND,
      handler: (r) => {
        const { captureId } = parseBody(addMemberBody, r.body, 'POST /api/groups/captures', r.log);
        return { status: 200, body: { group: addMember(ctx, r.params.id!, captureId) } };
      },
    },
    {
      method: 'DELETE',
      pattern: '/api/groups/:id/captures',
      notFoundText: GROUP_NOT_FOUND,
      handler: (r) => {
        const captureId = r.query.get('captureId');
        if (captureId === null || captureId === '') throw badRequest('captureId is required.');
        const group = removeMember(ctx, r.params.id!, captureId);
        return group === null ? { status: 204 } : { status: 200, body: { group } };
      },
    },
    {
      method: 'PUT',
      pattern: '/api/groups/:id/captures/reorder',
      json: { limit: LARGE_JSON_BODY_LIMIT },
      notFoundText: GROUP_NOT_FOUND,
      handler: (r) => {
        const { captureIds } = parseBody(reorderBody, r.body, 'PUT /api/groups/captures/reorder', r.log);
        return { status: 200, body: { group: reorderMembers(ctx, r.params.id!, captureIds) } };
      },
    },
  ];
}
