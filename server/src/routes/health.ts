import { SERVICE_NAME, VERSION } from '../config.js';
import type { Route } from '../http/router.js';
import type { AppState } from '../app-state.js';

export function healthRoutes(state: AppState): Route[] {
  const answer = () => {
    if (!state.ctx.db.answers()) {
      return { status: 503, body: { ok: false, error: "Halvi's database can't be opened.", code: 'database_unavailable' } };
    }
    const search: Record<string, unknown> = { lexical: state.search.lexicalStatus, vector: state.search.vectorStatus };
    const rebuild = state.search.rebuildProgress;
    if (rebuild) search.rebuild = rebuild;
    const body: Record<string, unknown> = {
      ok: true,
      service: SERVICE_NAME,
      version: VERSION,
      schemaVersion: state.store.schemaVersion,
      uptimeMs: Math.round(performance.now() - state.startedAt),
      search,
    };
    if (state.store.legacyDatabase) body.legacyDatabase = true;
    if (state.store.corruptDatabase) body.corruptDatabase = true;
    return { status: 200, body };
  };
  return [
    { method: 'GET', pattern: '/api/health', handler: answer },
    { method: 'HEAD', pattern: '/api/health', handler: answer },
  ];
}
