// The process the shell starts: read the environment, open and migrate the databases, then listen
// on 127.0.0.1 so the first answered health check means the API works.
import path from 'node:path';
import { createApp, type App } from './app.js';
import { BACKGROUND_DELAY_MS, BIND_ADDRESS, BIND_RETRIES, BIND_RETRY_MS, DEFAULT_ORIGINS, DEV_ORIGINS, ORPHAN_POLL_MS } from './config.js';
import { consoleLogger as log } from './log.js';
import { syncEngineNamed } from './sync/engine.js';

interface Settings {
  port: number;
  dataDir: string;
  libraryDir: string;
  origins: string[];
}

function fail(message: string): never {
  process.stderr.write(`[data-server] level=error event=server.start-failed message=${JSON.stringify(message)}\n`);
  process.exit(1);
}

export function readSettings(env: NodeJS.ProcessEnv): Settings {
  const portText = env.PORT ?? '';
  const port = /^\d{1,5}$/.test(portText) ? Number(portText) : NaN;
  if (!(port >= 1 && port <= 65535)) fail('PORT must be a number from 1 to 65535.');
  const dataDir = env.HALVI_DATA_DIR ?? '';
  const libraryDir = env.HALVI_LIBRARY_DIR ?? '';
  if (!path.isAbsolute(dataDir)) fail('HALVI_DATA_DIR must be an absolute path.');
  if (!path.isAbsolute(libraryDir)) fail('HALVI_LIBRARY_DIR must be an absolute path.');

  const host = env.HOSTNAME;
  if (host !== undefined && host !== '' && host !== '127.0.0.1' && host !== 'localhost' && host !== '::1') {
    log.warn('server.hostname-ignored', { hostname: host, bind: BIND_ADDRESS });
  }

  const origins = new Set(DEFAULT_ORIGINS);
  for (const origin of (env.HALVI_ALLOWED_ORIGINS ?? '').split(',')) {
    const trimmed = origin.trim();
    if (trimmed !== '' && trimmed !== 'null' && trimmed !== '*') origins.add(trimmed);
  }
  if (env.HALVI_DEV === '1') for (const origin of DEV_ORIGINS) origins.add(origin);
  return { port, dataDir: path.resolve(dataDir), libraryDir: path.resolve(libraryDir), origins: [...origins] };
}

function listen(app: App, port: number): Promise<void> {
  return new Promise((resolve) => {
    let attempts = 0;
    const tryListen = () => {
      attempts += 1;
      app.server.listen({ port, host: BIND_ADDRESS, exclusive: true });
    };
    app.server.on('listening', () => resolve());
    app.server.on('error', (error: NodeJS.ErrnoException) => {
      // The shell frees its probe socket just before starting us, so give the port a moment.
      if (error.code === 'EADDRINUSE' && attempts <= BIND_RETRIES) {
        setTimeout(tryListen, BIND_RETRY_MS);
        return;
      }
      fail(error.code === 'EADDRINUSE' ? `Port ${port} is already in use` : `Could not listen: ${error.message}`);
    });
    tryListen();
  });
}

// Taken first thing: a parent that dies while the databases open must still be noticed.
const parentAtStart = process.ppid;

/** stdin is /dev/null, so the parent's death shows only as a changed parent pid. */
function watchParent(onGone: () => void): void {
  // Adoption by init (pid 1) also means the parent died, even before we could note its pid.
  const gone = () => process.ppid !== parentAtStart || process.ppid === 1;
  if (gone()) onGone();
  setInterval(() => {
    if (gone()) onGone();
  }, ORPHAN_POLL_MS).unref();
}

async function main(): Promise<void> {
  const settings = readSettings(process.env);
  process.on('uncaughtException', (error) => {
    log.error('process.uncaught', { error });
    process.exit(1);
  });
  process.on('unhandledRejection', (error) => {
    log.error('process.unhandled-rejection', { error });
    process.exit(1);
  });

  let app: App;
  try {
    // HALVI_SYNC_ENGINE=test only for the browser tests; the shell never sets it.
    app = await createApp({ ...settings, syncEngine: syncEngineNamed(process.env.HALVI_SYNC_ENGINE) });
  } catch (error) {
    fail(`Could not open Halvi's data: ${(error as Error).message}`);
  }
  await listen(app, settings.port);
  log.info('server.listening', { host: BIND_ADDRESS, port: settings.port, origins: settings.origins.join(',') });
  app.startBackground(BACKGROUND_DELAY_MS);

  const stop = (reason: string) => {
    log.info('server.stopping', { reason });
    app.store.close();
    process.exit(0);
  };
  process.on('SIGTERM', () => stop('SIGTERM'));
  process.on('SIGINT', () => stop('SIGINT'));
  watchParent(() => stop('parent-gone'));
}

void main();
