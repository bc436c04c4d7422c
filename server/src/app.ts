// Builds the data server without listening: main() listens, tests start it on a free port.
import fs from 'node:fs';
import type http from 'node:http';
import path from 'node:path';
import { openStore, type Store } from './db/open.js';
import type { Migration } from './db/migrate.js';
import type { DomainContext } from './domain/context.js';
import { ensureDefaultWorkspace } from './domain/workspaces.js';
import { Router } from './http/router.js';
import { createHttpServer } from './http/server.js';
import { consoleLogger, type Logger } from './log.js';
import { categoryRoutes } from './routes/categories.js';
import { healthRoutes } from './routes/health.js';
import { preferenceRoutes } from './routes/preferences.js';
import { projectRoutes } from './routes/projects.js';
import { workspaceRoutes } from './routes/workspaces.js';

export interface AppOptions {
  dataDir: string;
  libraryDir: string;
  origins: readonly string[];
  log?: Logger;
  clock?: () => Date;
  migrations?: readonly Migration[];
}

export interface AppState {
  ctx: DomainContext;
  store: Store;
  startedAt: number;
}

export interface App {
  server: http.Server;
  store: Store;
  /** Work that must not delay readiness: run once the server listens. */
  startBackground(): void;
  close(): Promise<void>;
}

function makePrivateFolder(folder: string): void {
  fs.mkdirSync(folder, { recursive: true, mode: 0o700 });
  fs.chmodSync(folder, 0o700);
}

/** Uploads that a killed server left half-written. */
function sweepTemporaryUploads(dataDir: string, log: Logger): void {
  const tmp = path.join(dataDir, 'uploads', '.tmp');
  let removed = 0;
  for (const name of fs.readdirSync(tmp)) {
    fs.rmSync(path.join(tmp, name), { recursive: true, force: true });
    removed += 1;
  }
  if (removed > 0) log.info('uploads.temp-swept', { removed });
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
  };
  ensureDefaultWorkspace(ctx);

  const state: AppState = { ctx, store, startedAt };
  const router = new Router().add(
    ...healthRoutes(state),
    ...workspaceRoutes(state),
    ...projectRoutes(state),
    ...categoryRoutes(state),
    ...preferenceRoutes(state),
  );
  const server = createHttpServer({ router, origins: new Set(options.origins), log });

  return {
    server,
    store,
    startBackground() {
      setImmediate(() => {
        try {
          sweepTemporaryUploads(options.dataDir, log);
        } catch (error) {
          log.warn('uploads.temp-sweep-failed', { error });
        }
      });
    },
    close: () =>
      new Promise<void>((resolve) => {
        server.close(() => resolve());
        server.closeAllConnections();
        store.close();
      }),
  };
}
