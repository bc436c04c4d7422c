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
import { recordRoutes } from './crud.js';
import { requiredWorkspaceId } from './query.js';

const optionalQuery = (query: URLSearchParams, name: string) => {
  const value = query.get(name);
  return value === null || value === '' ? null : value;
};

export function groupRoutes({ ctx }: AppState): Route[] {
  const records = recordRoutes({
    path: '/api/groups',
    one: 'group',
    many: 'groups',
    notFoundText: GROUP_NOT_FOUND,
    bodyLimit: LARGE_JSON_BODY_LIMIT,
    list: (r) => listGroups(ctx, requiredWorkspaceId(r.query), optionalQuery(r.query, 'projectId')),
    createBody: createGroupBody,
    create: (input) => createGroup(ctx, input),
    updateBody: updateGroupBody,
    update: (id, input) => updateGroup(ctx, id, input),
    remove: (id) => deleteGroup(ctx, id),
  });
  return [
    ...records,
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
