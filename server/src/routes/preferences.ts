import type { AppState } from '../app-state.js';
import { JSON_BODY_LIMIT } from '../config.js';
import { getPreferences, patchPreferences } from '../domain/preferences.js';
import type { Route } from '../http/router.js';

export function preferenceRoutes({ ctx }: AppState): Route[] {
  return [
    { method: 'GET', pattern: '/api/settings/preferences', handler: () => ({ status: 200, body: getPreferences(ctx) }) },
    {
      method: 'PATCH',
      pattern: '/api/settings/preferences',
      json: { limit: JSON_BODY_LIMIT },
      handler: (r) => ({ status: 200, body: patchPreferences(ctx, r.body, r.log) }),
    },
  ];
}
