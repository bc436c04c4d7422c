import type { AppState } from '../app-state.js';
import { JSON_BODY_LIMIT } from '../config.js';
import { applyPositions, getBoardLayout, parseAssignments, saveBoardLayout, saveLayoutBody } from '../domain/board.js';
import { parseBody } from '../domain/validate.js';
import type { Route } from '../http/router.js';
import { workspaceScope } from './query.js';

export function boardRoutes({ ctx }: AppState): Route[] {
  return [
    {
      method: 'GET',
      pattern: '/api/board-layout',
      handler: (r) => {
        const { workspaceId, projectId } = workspaceScope(r.query);
        return { status: 200, body: { layout: getBoardLayout(ctx, workspaceId, projectId) } };
      },
    },
    {
      method: 'PUT',
      pattern: '/api/board-layout',
      json: { limit: JSON_BODY_LIMIT },
      handler: (r) => ({
        status: 200,
        body: { layout: saveBoardLayout(ctx, parseBody(saveLayoutBody(), r.body, 'PUT /api/board-layout', r.log)) },
      }),
    },
    {
      method: 'PUT',
      pattern: '/api/board-positions',
      json: { limit: JSON_BODY_LIMIT },
      handler: (r) => ({ status: 200, body: applyPositions(ctx, parseAssignments(r.body)) }),
    },
  ];
}
