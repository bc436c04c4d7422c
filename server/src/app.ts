// Builds the data server without listening: main() listens, tests start it on a free port.
import fs from 'node:fs';
import type http from 'node:http';
import path from 'node:path';
import { CHECKPOINT_INTERVAL_MS } from './config.js';
import { realFileIo, type FileIo } from './files/io.js';
import { startJobs, type Jobs } from './jobs/scheduler.js';
import { Checkpointer, checkpointWorkerFile } from './db/checkpointer.js';
import { openStore, type Store } from './db/open.js';
import type { Migration } from './db/migrate.js';
import type { DomainContext } from './domain/context.js';
import { ReadWorkers, readWorkerFile } from './domain/read-workers.js';
import { makeSchemas } from './domain/validate.js';
import { ensureDefaultWorkspace } from './domain/workspaces.js';
import { Router } from './http/router.js';
import { createHttpServer, type ClientTimeouts } from './http/server.js';
import { consoleLogger, type Logger } from './log.js';
import { PUBLIC_INTERNET, type NetPolicy } from './net/ip-policy.js';
import { SITE_ENDPOINTS, type SiteEndpoints } from './net/previews.js';
import { systemResolver, type Resolver } from './net/safe-fetch.js';
import { defaultParsing } from './net/worker.js';
import { boardRoutes } from './routes/board.js';
import { captureRoutes } from './routes/captures.js';
import { categoryRoutes } from './routes/categories.js';
import { exportRoutes } from './routes/export.js';
import { fileRoutes } from './routes/files.js';
import { groupRoutes } from './routes/groups.js';
import { healthRoutes } from './routes/health.js';
import { preferenceRoutes } from './routes/preferences.js';
import { outboundRoutes } from './routes/outbound.js';
import { projectRoutes } from './routes/projects.js';
import { searchRoutes } from './routes/search.js';
import { reimportRoutes } from './routes/reimport.js';
import { syncRoutes } from './routes/sync.js';
import { workspaceRoutes } from './routes/workspaces.js';
import type { Embedder } from './search/embedder.js';
import { isRealEmbedder } from './search/embedder.js';
import { SearchService } from './search/search.js';
import { UnavailableSyncEngine, type SyncEngine } from './sync/engine.js';
import type { AppState } from './app-state.js';

export interface AppOptions {
  dataDir: string;
  libraryDir: string;
  origins: readonly string[];
  log?: Logger;
  clock?: () => Date;
  migrations?: readonly Migration[];
  /** File-system calls that tests replace to show what a full disk or a failed write leaves. */
  io?: Partial<FileIo>;
  /** Outbound fetches: which addresses may be reached and how names resolve. Only tests pass these. */
  netPolicy?: NetPolicy;
  resolver?: Resolver;
  sites?: SiteEndpoints;
  syncEngine?: SyncEngine;
  /** The vector lane's model; without one the lane reports itself unavailable. Only tests pass one. */
  embedder?: Embedder;
  /** Slow-client limits; tests shorten them so they need not wait out the real ones. */
  clientTimeouts?: ClientTimeouts;
}

export interface App {
  server: http.Server;
  store: Store;
  ctx: DomainContext;
  search: SearchService;
  /**
   * Work that must not delay readiness: run once the server listens. The search index check runs
   * at once (health reports a rebuild from the start); the read worker and the jobs start
   * `delayMs` later.
   */
  startBackground(delayMs?: number): Jobs;
  close(): Promise<void>;
}

function makePrivateFolder(folder: string): void {
  fs.mkdirSync(folder, { recursive: true, mode: 0o700 });
  fs.chmodSync(folder, 0o700);
}

export async function createApp(options: AppOptions): Promise<App> {
  const log = options.log ?? consoleLogger;
  const clock = options.clock ?? (() => new Date());
  const startedAt = performance.now();

  makePrivateFolder(options.dataDir);
  makePrivateFolder(path.join(options.dataDir, 'uploads'));
  makePrivateFolder(path.join(options.dataDir, 'uploads', '.tmp'));
  fs.mkdirSync(options.libraryDir, { recursive: true });

  const store = await openStore({ dataDir: options.dataDir, log, now: clock, ...(options.migrations ? { migrations: options.migrations } : {}) });
  const ctx: DomainContext = {
    db: store.halvi,
    log,
    dataDir: options.dataDir,
    libraryDir: options.libraryDir,
    now: () => clock().toISOString(),
    io: { ...realFileIo, ...options.io },
    inFlight: new Set(),
  };
  ensureDefaultWorkspace(ctx);

  const search = new SearchService(ctx, options.embedder ? { embedder: options.embedder } : {});
  // The vector lane's model lives in this thread, so with one the reads stay here too.
  const workerFile = isRealEmbedder(search.embedder) ? null : readWorkerFile();
  const reads = new ReadWorkers(workerFile, { dataDir: options.dataDir, libraryDir: options.libraryDir }, { ctx, search }, log);
  const state: AppState = { ctx, store, startedAt, search, reads };
  const router = new Router().add(
    ...healthRoutes(state),
    ...workspaceRoutes(state),
    ...projectRoutes(state),
    ...categoryRoutes(state),
    ...preferenceRoutes(state),
    ...captureRoutes(state),
    ...searchRoutes(state),
    ...groupRoutes(state),
    ...boardRoutes(state),
    ...exportRoutes(state),
    ...reimportRoutes(state),
    ...fileRoutes(state),
    ...outboundRoutes(state, {
      policy: options.netPolicy ?? PUBLIC_INTERNET,
      resolve: options.resolver ?? systemResolver,
      sites: options.sites ?? SITE_ENDPOINTS,
      parsing: defaultParsing(),
    }),
    ...syncRoutes(state, options.syncEngine ?? new UnavailableSyncEngine()),
  );
  const server = createHttpServer({
    router,
    origins: new Set(options.origins),
    log,
    ...(options.clientTimeouts ? { timeouts: options.clientTimeouts } : {}),
  });

  const checkpoints = new Checkpointer(store.halvi, checkpointWorkerFile(), { dataDir: options.dataDir, intervalMs: CHECKPOINT_INTERVAL_MS }, log);
  let jobs: Jobs | undefined;
  return {
    server,
    store,
    ctx,
    search,
    startBackground(delayMs = 0) {
      if (!jobs) {
        search.begin();
        // After the first answer (the readiness probe's), in the time before the page asks.
        server.once('request', (_request, response) => response.once('close', () => setImmediate(makeSchemas)));
        reads.start(delayMs);
        // Not after the start-up delay: the worker waits for the first write anyway, and until it
        // runs, every 1000 pages of log are checkpointed inside the commit of a write.
        checkpoints.start();
      }
      jobs ??= startJobs(ctx, clock, delayMs, () => checkpoints.upkeep());
      return jobs;
    },
    close: () =>
      new Promise<void>((resolve) => {
        jobs?.stop();
        search.stop();
        void reads.close();
        void checkpoints.close();
        server.close(() => resolve());
        server.closeAllConnections();
        store.close();
      }),
  };
}
