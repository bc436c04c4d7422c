import type { Store } from './db/open.js';
import type { DomainContext } from './domain/context.js';
import type { ReadWorkers } from './domain/read-workers.js';
import type { SearchService } from './search/search.js';

// What the routes are built from; apart from app.ts, which builds them, so that they import nothing of it.
export interface AppState {
  ctx: DomainContext;
  store: Store;
  startedAt: number;
  search: SearchService;
  /** Where searches and list pages are answered: the read worker, or this thread. */
  reads: ReadWorkers;
}
