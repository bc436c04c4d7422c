// Search over captures (GET /api/captures with `query`). A blank query has a fixed answer; the
// ranked lanes are not built yet, and until they are a search says so instead of answering with
// an empty list that would read as "nothing matched".
import type { DomainContext } from '../domain/context.js';
import { HttpError } from '../http/errors.js';
import type { Reply } from '../http/router.js';

export function searchCaptures(_ctx: DomainContext, query: URLSearchParams): Reply {
  if ((query.get('query') ?? '').trim() === '') {
    return { status: 200, body: { captures: [], search: { mode: 'fts', totalReturned: 0, hits: {} } } };
  }
  throw new HttpError(503, "Search isn't available yet.", 'search_unavailable');
}
