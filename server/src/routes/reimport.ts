import type { AppState } from '../app-state.js';
import { reimportLibrary, reimportProgress } from '../files/reimport.js';
import type { Route } from '../http/router.js';

export function reimportRoutes({ ctx }: AppState): Route[] {
  return [
    {
      method: 'POST',
      pattern: '/api/library-reimport',
      handler: async () => ({ status: 200, body: { result: await reimportLibrary(ctx) } }),
    },
    {
      method: 'GET',
      pattern: '/api/library-reimport',
      handler: () => {
        const progress = reimportProgress(ctx);
        return { status: 200, body: { running: progress !== null, progress } };
      },
    },
  ];
}
