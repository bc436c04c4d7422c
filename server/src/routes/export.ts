import { Readable } from 'node:stream';
import type { AppState } from '../app-state.js';
import { exportDocument } from '../domain/export.js';
import type { Route } from '../http/router.js';

export function exportRoutes({ ctx }: AppState): Route[] {
  return [
    {
      method: 'GET',
      pattern: '/api/export',
      crossSite: 'refuse',
      handler: (r) => {
        const pieces = exportDocument(ctx);
        // The first piece is read here, so a database that cannot be read is still a clean 500.
        const first = pieces.next();
        // Other requests get a turn between pieces, however fast the client reads.
        async function* rest(): AsyncGenerator<string> {
          if (!first.done) yield first.value;
          try {
            for (const piece of pieces) {
              await new Promise<void>((resolve) => setImmediate(resolve));
              yield piece;
            }
          } catch (error) {
            r.log.error('export.failed', { requestId: r.requestId, error });
            throw error;
          }
        }
        return {
          status: 200,
          headers: { 'Content-Type': 'application/json; charset=utf-8' },
          stream: Readable.from(rest(), { highWaterMark: 1 }),
        };
      },
    },
  ];
}
