// The main thread's side of the read workers: up to two worker threads when the bundled worker file
// sits beside the server (running from source there is none, and the reads run in this thread).
// Each job goes to the worker with the fewest jobs waiting, so a slow search holds up only the
// reads queued behind it in its own worker. Workers start when reads need them, and while one
// opens its connection the read is answered here; if a worker stops, its jobs are answered here
// and the next read starts another.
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
import type { ReadJobResult, ReadWorkerMessage, ReadWorkerReport } from './read-worker.js';

export const READ_WORKER_FILE = 'read-worker.mjs';
/**
 * Reads at the same time (a page's list and its search, or several windows) each waited out the
 * ones before them in a single worker. Two, as each worker holds its own connection and page cache
 * (about 11 MB) and the page seldom has more than two reads in flight.
 */
const READ_WORKERS = 2;

interface Runner {
  worker: Worker;
  /** Its connection is open: the worker said so. */
  ready: boolean;
  waiting: number;
}

type Read = { kind: 'search'; request: SearchRequest } | { kind: 'list'; query: ListQuery };

interface Pending {
  read: Read;
  runner: Runner;
  resolve(reply: Reply): void;
  reject(error: unknown): void;
}

export class ReadWorkers {
  private readonly runners: Runner[] = [];
  private mayStart = false;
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
   * From `delayMs` after listening, a read that finds no idle worker starts one. A session that
   * reads nothing more after its first screen never pays for a thread.
   */
  start(delayMs = 0): void {
    if (delayMs > 0) {
      setTimeout(() => this.start(), delayMs).unref();
      return;
    }
    this.mayStart = true;
  }

  /** How many workers have their connection open and take reads. */
  get readyWorkers(): number {
    return this.runners.filter((runner) => runner.ready).length;
  }

  private startWorker(file: string): void {
    const runner: Runner = { worker: new Worker(file, { workerData: this.folders }), ready: false, waiting: 0 };
    const { worker } = runner;
    worker.unref();
    worker.on('message', (result: ReadWorkerReport) => {
      if ('ready' in result) runner.ready = true;
      else this.settle(runner, result);
    });
    worker.on('error', (error) => {
      this.log.warn('reads.worker-failed', { error });
      // One that fails before it takes jobs cannot load or open the database: the next would fail
      // the same way, and every read would start a thread in vain. The reads stay here.
      if (!runner.ready) this.mayStart = false;
    });
    worker.on('exit', () => {
      const at = this.runners.indexOf(runner);
      if (at === -1) return;
      this.runners.splice(at, 1);
      for (const [id, job] of this.pending) {
        if (job.runner !== runner) continue;
        this.pending.delete(id);
        this.answerInline(job);
      }
    });
    this.runners.push(runner);
  }

  /**
   * The ready worker with the fewest jobs waiting (the first on a tie), or null: then the read is
   * answered here. When every worker is busy or still opening, another one starts.
   */
  private runnerFor(): Runner | null {
    let best: Runner | null = null;
    for (const runner of this.runners) if (runner.ready && (best === null || runner.waiting < best.waiting)) best = runner;
    const busy = best === null || best.waiting > 0;
    if (busy && this.mayStart && !this.closed && this.file !== null && this.runners.length < READ_WORKERS) this.startWorker(this.file);
    return best;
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
      const runner = this.runnerFor();
      if (!runner) {
        this.answerInline({ read, resolve, reject });
        return;
      }
      const id = ++this.ids;
      this.pending.set(id, { read, runner, resolve, reject });
      runner.waiting += 1;
      runner.worker.postMessage({ id, ...read } satisfies ReadWorkerMessage);
    });
  }

  private answerInline(job: Omit<Pending, 'runner'>): void {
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

  private settle(runner: Runner, result: ReadJobResult): void {
    const job = this.pending.get(result.id);
    if (!job) return;
    this.pending.delete(result.id);
    runner.waiting -= 1;
    const { worker } = runner;
    if ('lent' in result) {
      const { slot, memory, length } = result.lent;
      const giveBack = () => worker.postMessage({ giveBack: slot, memory } satisfies ReadWorkerMessage, [memory]);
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
    const runners = this.runners.splice(0);
    for (const job of this.pending.values()) job.reject(new Error('the server is stopping'));
    this.pending.clear();
    await Promise.all(runners.map((runner) => runner.worker.terminate()));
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
