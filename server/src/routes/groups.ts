import type { AppState } from '../app-state.js';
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
import type { Route } from '../http/router.js';
import { recordRoutes } from './crud.js';
import { requiredCaptureId, workspaceScope } from './query.js';

export function groupRoutes({ ctx }: AppState): Route[] {
  const records = recordRoutes({
    path: '/api/groups',
    one: 'group',
    many: 'groups',
    notFoundText: GROUP_NOT_FOUND,
    bodyLimit: LARGE_JSON_BODY_LIMIT,
    list: (r) => {
      const { workspaceId, projectId } = workspaceScope(r.query);
      return listGroups(ctx, workspaceId, projectId);
    },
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
        const { captureId } = parseBody(addMemberBody(), r.body, 'POST /api/groups/captures', r.log);
        return { status: 200, body: { group: addMember(ctx, r.params.id!, captureId) } };
      },
    },
    {
      method: 'DELETE',
      pattern: '/api/groups/:id/captures',
      notFoundText: GROUP_NOT_FOUND,
      handler: (r) => {
        const group = removeMember(ctx, r.params.id!, requiredCaptureId(r.query));
        return group === null ? { status: 204 } : { status: 200, body: { group } };
      },
    },
    {
      method: 'PUT',
      pattern: '/api/groups/:id/captures/reorder',
      json: { limit: LARGE_JSON_BODY_LIMIT },
      notFoundText: GROUP_NOT_FOUND,
      handler: (r) => {
        const { captureIds } = parseBody(reorderBody(), r.body, 'PUT /api/groups/captures/reorder', r.log);
        return { status: 200, body: { group: reorderMembers(ctx, r.params.id!, captureIds) } };
      },
    },
  ];
}
