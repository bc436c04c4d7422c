import type { AppState } from '../app-state.js';
import { JSON_BODY_LIMIT } from '../config.js';
import type { Route } from '../http/router.js';
import { clearModelCache, imageSearchDiagnostics, imageSearchSettings, patchImageSearchSettings } from '../search/image-search.js';

export function searchRoutes({ ctx }: AppState): Route[] {
  return [
    { method: 'GET', pattern: '/api/settings/image-search', handler: () => ({ status: 200, body: imageSearchSettings(ctx) }) },
    {
      method: 'PATCH',
      pattern: '/api/settings/image-search',
      json: { limit: JSON_BODY_LIMIT },
      handler: (r) => ({ status: 200, body: patchImageSearchSettings(ctx, r.body, r.log) }),
    },
    {
      method: 'GET',
      pattern: '/api/settings/image-search/diagnostics',
      handler: () => ({ status: 200, body: imageSearchDiagnostics(ctx) }),
    },
    {
      method: 'POST',
      pattern: '/api/settings/image-search/clear-model-cache',
      handler: async () => ({ status: 200, body: { cleared: await clearModelCache(ctx) } }),
    },
    {
      method: 'POST',
      pattern: '/api/settings/image-search/reprocess-all',
      // Nothing is queued: without a model on this device there is no image work to redo.
      handler: () => ({ status: 202, body: { queued: 0 } }),
    },
  ];
}
