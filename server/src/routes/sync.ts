import type { AppState } from '../app-state.js';
import { JSON_BODY_LIMIT } from '../config.js';
import { HttpError } from '../http/errors.js';
import type { Route } from '../http/router.js';
import type { SyncEngine } from '../sync/engine.js';
import { consumeState, hasPendingState, registerState } from '../sync/oauth-state.js';
import { activate, activationStatus, deactivate, parseActivation, readSession } from '../sync/session.js';

export function syncRoutes(state: AppState, engine: SyncEngine): Route[] {
  const { ctx } = state;
  const infra = state.store.infra;
  const json = { limit: JSON_BODY_LIMIT };
  return [
    {
      method: 'GET',
      pattern: '/api/sync/session',
      handler(r) {
        // The guard already refuses foreign origins; a page loading this as an image, a script
        // or a frame (which sends no Origin) gets no token either.
        const dest = r.req.headers['sec-fetch-dest'];
        if (dest !== undefined && dest !== 'empty') {
          throw new HttpError(403, "This page isn't allowed to use Halvi's local service.", 'origin_refused');
        }
        return { status: 200, body: readSession(infra) };
      },
    },
    {
      method: 'POST',
      pattern: '/api/sync/activate',
      json,
      handler: (r) => ({ status: 202, body: activate(infra, engine, parseActivation(r.body), ctx.now()) }),
    },
    { method: 'GET', pattern: '/api/sync/activate', handler: () => ({ status: 200, body: activationStatus(infra, engine, ctx.now()) }) },
    {
      method: 'DELETE',
      pattern: '/api/sync/activate',
      handler() {
        deactivate(infra, engine);
        return { status: 204 };
      },
    },
    {
      method: 'POST',
      pattern: '/api/sync/oauth-state',
      json,
      handler(r) {
        registerState(infra, r.body.state, new Date(ctx.now()));
        return { status: 201, body: { ok: true } };
      },
    },
    { method: 'GET', pattern: '/api/sync/oauth-state', handler: () => ({ status: 200, body: { pending: hasPendingState(infra, new Date(ctx.now())) } }) },
    {
      method: 'POST',
      pattern: '/api/sync/oauth-state/consume',
      json,
      handler: (r) => ({ status: 200, body: { matched: consumeState(infra, r.body.state, new Date(ctx.now())) } }),
    },
  ];
}
