import type { AppState } from '../app.js';
import { reimportLibrary } from '../files/reimport.js';
import type { Route } from '../http/router.js';

export function reimportRoutes({ ctx }: AppState): Route[] {
  return [
    {
      method: 'POST',
      pattern: '/api/library-reimport',
      handler: async () => ({ status: 200, body: { result: await reimportLibrary(ctx) } }),
    },
  ];
}
