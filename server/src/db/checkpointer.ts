// WAL checkpoints off the main thread. A checkpoint copies the log's pages into the database file
// and syncs it; left to SQLite, the main connection runs one inside the commit that crosses 1000
// pages of log, and that write (with every request behind it) waits tens of milliseconds on a large
// library. While the checkpoint worker runs, it checkpoints passively (never waiting on a reader or
// a writer) with a connection of its own, and the main connection leaves checkpoints to it. The
// periodic refresh of the planner's statistics runs there too: on a large library it held the
// main thread for most of a second.
import fs from 'node:fs';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { Worker } from 'node:worker_threads';
import type { Logger } from '../log.js';
import type { Database } from './database.js';

export const CHECKPOINT_WORKER_FILE = 'checkpoint-worker.mjs';
/** SQLite's own default, which the main connection goes back to when the worker stops. */
const AUTO_CHECKPOINT_PAGES = 1000;

export interface CheckpointWorkerData {
  dataDir: string;
  intervalMs: number;
}

export class Checkpointer {
  private worker: Worker | null = null;
  private closed = false;

  constructor(
    private readonly db: Database,
    private readonly file: string | null,
    private readonly work: CheckpointWorkerData,
    private readonly log: Logger,
  ) {}

  start(): void {
    if (this.file === null || this.worker || this.closed) return;
    const worker = new Worker(this.file, { workerData: this.work });
    worker.unref();
    worker.on('error', (error) => this.log.warn('db.checkpoint-worker-failed', { error }));
    worker.on('exit', () => {
      if (this.worker !== worker) return;
      this.worker = null;
      this.setAutoCheckpoint(AUTO_CHECKPOINT_PAGES);
    });
    this.worker = worker;
    this.setAutoCheckpoint(0);
  }

  /** Asks the worker to refresh the planner's statistics; false when there is no worker to ask. */
  upkeep(): boolean {
    this.worker?.postMessage('upkeep');
    return this.worker !== null;
  }

  private setAutoCheckpoint(pages: number): void {
    if (this.db.raw.open) this.db.raw.pragma(`wal_autocheckpoint = ${pages}`);
  }

  async close(): Promise<void> {
    this.closed = true;
    const worker = this.worker;
    this.worker = null;
    await worker?.terminate();
  }
}

/** The bundled worker beside this file, if there is one. */
export function checkpointWorkerFile(): string | null {
  const beside = path.join(path.dirname(fileURLToPath(import.meta.url)), CHECKPOINT_WORKER_FILE);
  return fs.existsSync(beside) ? beside : null;
}
