// The main thread's side of the read workers: two worker threads when the bundled worker file sits
// beside the server (running from source there is none, and the reads run in this thread). Each
// job goes to the worker with the fewest jobs waiting, so a slow search holds up only the reads
// queued behind it in its own worker; if a worker stops, its jobs are answered here instead and it
// is replaced.
import fs from 'node:fs';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { Worker } from 'node:worker_threads';
import { DomainError } from './errors.js';
import type { Reply } from '../http/router.js';
import type { Logger } from '../log.js';
import type { SearchRequest, SearchService } from '../search/search.js';
import { listCaptures, type ListQuery } from './captures.js';
import type { DomainContext } from './context.js';
import { joinJson } from './records.js';
import type { ReadJobResult, ReadWorkerMessage } from './read-worker.js';

export const READ_WORKER_FILE = 'read-worker.mjs';
/**
 * Reads at the same time (a page's list and its search, or several windows) each waited out the
 * ones before them in a single worker. Two, as each worker holds its own connection and page cache
 * and the page seldom has more than two reads in flight.
 */
const READ_WORKERS = 2;

type Read = { kind: 'search'; request: SearchRequest } | { kind: 'list'; query: ListQuery };

interface Pending {
  read: Read;
  worker: Worker;
  resolve(reply: Reply): void;
  reject(error: unknown): void;
}

export class ReadWorkers {
  private readonly workers: Worker[] = [];
  private readonly pending = new Map<number, Pending>();
  private ids = 0;
  private closed = false;

  constructor(
    private readonly file: string | null,
    private readonly folders: { dataDir: string; libraryDir: string },
    private readonly inline: { ctx: DomainContext; search: SearchService },
    private readonly log: Logger,
  ) {}

  /**
   * After listening, `delayMs` later: the worker opens its connection while requests are served
   * here meanwhile.
   */
  start(delayMs = 0): void {
    if (delayMs > 0) {
      setTimeout(() => this.start(), delayMs).unref();
      return;
    }
    if (this.file === null || this.closed) return;
    while (this.workers.length < READ_WORKERS) this.startWorker(this.file);
  }

  private startWorker(file: string): void {
    const worker = new Worker(file, { workerData: this.folders });
    worker.unref();
    worker.on('message', (result: ReadJobResult) => this.settle(worker, result));
    worker.on('error', (error) => this.log.warn('reads.worker-failed', { error }));
    worker.on('exit', () => {
      const at = this.workers.indexOf(worker);
      if (at === -1) return;
      this.workers.splice(at, 1);
      for (const [id, job] of this.pending) {
        if (job.worker !== worker) continue;
        this.pending.delete(id);
        this.answerInline(job);
      }
      if (!this.closed) this.startWorker(file);
    });
    this.workers.push(worker);
  }

  /** The worker with the fewest jobs waiting (the first on a tie); null when there is none. */
  private leastBusy(): Worker | null {
    const waiting = (worker: Worker) => [...this.pending.values()].filter((job) => job.worker === worker).length;
    return this.workers.reduce<Worker | null>((best, worker) => (best === null || waiting(worker) < waiting(best) ? worker : best), null);
  }

  /** The answer to a search (GET /api/captures with a query), from the worker when there is one. */
  search(request: SearchRequest): Promise<Reply> {
    return this.answer({ kind: 'search', request });
  }

  /** A page of the capture list, from the worker when there is one. */
  list(query: ListQuery): Promise<Reply> {
    return this.answer({ kind: 'list', query });
  }

  private answer(read: Read): Promise<Reply> {
    return new Promise<Reply>((resolve, reject) => {
      const worker = this.leastBusy();
      if (!worker) {
        this.answerInline({ read, resolve, reject });
        return;
      }
      const id = ++this.ids;
      this.pending.set(id, { read, worker, resolve, reject });
      worker.postMessage({ id, ...read } satisfies ReadWorkerMessage);
    });
  }

  private answerInline(job: Omit<Pending, 'worker'>): void {
    const { read } = job;
    if (read.kind === 'search') {
      this.inline.search.search(read.request).then((pieces) => job.resolve(jsonReply(joinJson(pieces))), job.reject);
      return;
    }
    try {
      job.resolve(jsonReply(joinJson(listCaptures(this.inline.ctx, read.query))));
    } catch (error) {
      job.reject(error);
    }
  }

  private settle(worker: Worker, result: ReadJobResult): void {
    const job = this.pending.get(result.id);
    if (!job) return;
    this.pending.delete(result.id);
    if ('lent' in result) {
      const { slot, memory, length } = result.lent;
      const giveBack = () => worker.postMessage({ giveBack: slot } satisfies ReadWorkerMessage);
      job.resolve({ ...jsonReply(new Uint8Array(memory, 0, length)), sent: giveBack });
    } else if ('bytes' in result) {
      job.resolve(jsonReply(result.bytes));
    } else if ('error' in result) {
      job.reject(new DomainError(result.error.kind, result.error.message, result.error.code));
    } else {
      // Whatever went wrong there (a locked file, say) gets its chance here.
      this.log.warn('reads.worker-job-failed', { message: result.failed });
      this.answerInline(job);
    }
  }

  async close(): Promise<void> {
    this.closed = true;
    const workers = this.workers.splice(0);
    for (const job of this.pending.values()) job.reject(new Error('the server is stopping'));
    this.pending.clear();
    await Promise.all(workers.map((worker) => worker.terminate()));
  }
}

/** An answer already encoded as JSON. */
function jsonReply(bytes: Uint8Array): Reply {
  return { status: 200, headers: { 'Content-Type': 'application/json; charset=utf-8', 'Content-Length': String(bytes.byteLength) }, bytes };
}

/** The bundled worker beside this file, if there is one. */
export function readWorkerFile(): string | null {
  const beside = path.join(path.dirname(fileURLToPath(import.meta.url)), READ_WORKER_FILE);
  return fs.existsSync(beside) ? beside : null;
}
