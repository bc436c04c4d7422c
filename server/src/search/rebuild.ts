// The index rebuild after start. In the bundled server it runs in a worker thread with its own
// connection, so building documents out of long notes never holds the event loop; its slices are
// short transactions with a pause between them, so the main thread's writes wait little for the
// lock. Running from source (no worker file) it runs here, yielding between slices.
import fs from 'node:fs';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { Worker } from 'node:worker_threads';
import type { Database } from '../db/database.js';
import type { Logger } from '../log.js';
import { SEARCH_TABLES, capturesAfter, indexState, mergeSlice, rebuildSlice, rebuildStart, removeOrphans, type RebuiltSlice } from './indexer.js';

export const REBUILD_WORKER_FILE = 'rebuild-worker.mjs';

export interface RebuildWorkerData {
  dataDir: string;
  /** Rebuild the index from after this capture, or merge its segments. */
  task: 'rebuild' | 'merge';
  after: number;
  /** One Int32 the main thread sets to 1 (and notifies) to stop the rebuild between slices. */
  stop: SharedArrayBuffer;
}

export interface RebuildOptions {
  dataDir: string;
  log: Logger;
  signal: AbortSignal;
  /** The bundled worker; null rebuilds in this thread. */
  workerFile: string | null;
}

const yieldToRequests = () => new Promise<void>((resolve) => setImmediate(resolve));

/**
 * Checks the index after start and rebuilds it when it cannot be trusted: orphan rows go, then
 * every capture due is indexed again. Searches keep working meanwhile (on a partial index) and
 * health reports "rebuilding" with its progress. Resolves to the number of captures re-indexed.
 */
export async function checkAndRebuild(db: Database, options: RebuildOptions): Promise<number> {
  let after = rebuildStart(db);
  if (after === null) return 0;
  const state = indexState(db);
  const progress = { done: 0, total: capturesAfter(db, after) };
  state.status = 'rebuilding';
  state.progress = progress;
  const reindexed = (slice: RebuiltSlice) => {
    for (const seq of slice.seqs) state.changed.add(seq);
    progress.done += slice.seqs.length;
    // Captures created meanwhile are indexed too.
    progress.total = Math.max(progress.total, progress.done);
    after = slice.seqs.at(-1) ?? after;
  };
  try {
    if (options.workerFile !== null) {
      const finished = await inWorker(options.workerFile, options, after, reindexed).catch((error: unknown) => {
        options.log.warn('search.rebuild-worker-failed', { error });
        return false;
      });
      // What the worker left undone is done here.
      if (finished || options.signal.aborted) return progress.done;
    }
    await inThread(db, after, options.signal, reindexed);
    return progress.done;
  } finally {
    state.status = 'ready';
    state.progress = null;
  }
}

async function inThread(db: Database, from: number, signal: AbortSignal, reindexed: (slice: RebuiltSlice) => void): Promise<void> {
  removeOrphans(db);
  let after = from;
  while (!signal.aborted) {
    const slice = rebuildSlice(db, after);
    reindexed(slice);
    if (slice.finished) return;
    after = slice.seqs.at(-1)!;
    await yieldToRequests();
  }
}

/** Resolves true once the worker indexed the last capture, false if it stopped before. */
async function inWorker(file: string, options: RebuildOptions, after: number, reindexed: (slice: RebuiltSlice) => void): Promise<boolean> {
  let finished = false;
  await runWorker(file, options, { dataDir: options.dataDir, task: 'rebuild', after }, (slice: RebuiltSlice) => {
    reindexed(slice);
    finished ||= slice.finished;
  });
  return finished;
}

/** Runs the worker until it exits, passing on its messages; asks it to stop on the abort signal. */
function runWorker(file: string, options: RebuildOptions, data: Omit<RebuildWorkerData, 'stop'>, onMessage: (message: RebuiltSlice) => void) {
  const stop = new SharedArrayBuffer(4);
  const worker = new Worker(file, { workerData: { ...data, stop } satisfies RebuildWorkerData });
  // A stopping server does not wait for it: an unfinished slice is rolled back with its connection.
  worker.unref();
  const onAbort = () => {
    const flag = new Int32Array(stop);
    Atomics.store(flag, 0, 1);
    Atomics.notify(flag, 0);
  };
  options.signal.addEventListener('abort', onAbort, { once: true });
  return new Promise<void>((resolve, reject) => {
    worker.on('message', onMessage);
    worker.on('error', reject);
    worker.on('exit', () => {
      options.signal.removeEventListener('abort', onAbort);
      resolve();
    });
  });
}

/**
 * Merges the segments of every search table into one, as their 'optimize' would, in short slices
 * off the main thread (in this thread, yielding between slices, when there is no worker file), so
 * requests are answered and writes get the lock while a large index is merged.
 */
export async function mergeSegments(db: Database, options: RebuildOptions): Promise<void> {
  if (options.workerFile !== null) {
    await runWorker(options.workerFile, options, { dataDir: options.dataDir, task: 'merge', after: 0 }, () => {});
    return;
  }
  for (const table of SEARCH_TABLES) {
    while (!options.signal.aborted && mergeSlice(db, table)) await yieldToRequests();
  }
}

/** The bundled worker beside this file, if there is one. */
export function rebuildWorkerFile(): string | null {
  const beside = path.join(path.dirname(fileURLToPath(import.meta.url)), REBUILD_WORKER_FILE);
  return fs.existsSync(beside) ? beside : null;
}
