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
  private written = false; // from the first write on, the worker stays for the checkpoints
  private closed = false;

  constructor(
    private readonly db: Database,
    private readonly file: string | null,
    private readonly work: CheckpointWorkerData,
    private readonly log: Logger,
  ) {}

  /**
   * Checkpoints begin with the first write: a session that only reads leaves nothing in the log,
   * and the worker's thread costs several MB for as long as it runs.
   */
  start(): void {
    if (this.file === null || this.closed) return;
    this.db.whenWritten(() => {
      this.written = true;
      setImmediate(() => this.startWorker()); // not inside the statement that wrote
    });
  }

  /**
   * Asks the worker to refresh the planner's statistics; false when there is no worker to ask.
   * Before any write the worker starts for this alone and ends once it is done.
   */
  upkeep(): boolean {
    const worker = this.startWorker();
    worker?.postMessage('upkeep');
    return worker !== null;
  }

  private startWorker(): Worker | null {
    if (this.file === null || this.closed) return null;
    if (this.worker) return this.worker;
    const worker = new Worker(this.file, { workerData: this.work });
    worker.unref();
    worker.on('error', (error) => this.log.warn('db.checkpoint-worker-failed', { error }));
    worker.on('message', () => {
      // The upkeep is done: with nothing written there is nothing to checkpoint either.
      if (this.written || this.worker !== worker) return;
      this.stopped(worker);
      worker.postMessage('stop');
    });
    worker.on('exit', () => this.stopped(worker));
    this.worker = worker;
    this.setAutoCheckpoint(0);
    return worker;
  }

  private stopped(worker: Worker): void {
    if (this.worker !== worker) return;
    this.worker = null;
    this.setAutoCheckpoint(AUTO_CHECKPOINT_PAGES);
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
