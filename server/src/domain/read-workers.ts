// The main thread's side of the read worker: one worker thread when the bundled worker file sits
// beside the server (running from source there is none, and the reads run in this thread). Jobs
// wait their turn in it; if it stops, its jobs are answered here instead and it is replaced.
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

type Read = { kind: 'search'; request: SearchRequest } | { kind: 'list'; query: ListQuery };

interface Pending {
  read: Read;
  resolve(reply: Reply): void;
  reject(error: unknown): void;
}

export class ReadWorkers {
  private worker: Worker | null = null;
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
    if (this.file === null || this.worker || this.closed) return;
    const worker = new Worker(this.file, { workerData: this.folders });
    worker.unref();
    worker.on('message', (result: ReadJobResult) => this.settle(worker, result));
    worker.on('error', (error) => this.log.warn('reads.worker-failed', { error }));
    worker.on('exit', () => {
      if (this.worker !== worker) return;
      this.worker = null;
      const left = [...this.pending.values()];
      this.pending.clear();
      for (const job of left) this.answerInline(job);
      if (!this.closed) this.start();
    });
    this.worker = worker;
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
      const job: Pending = { read, resolve, reject };
      if (!this.worker) {
        this.answerInline(job);
        return;
      }
      const id = ++this.ids;
      this.pending.set(id, job);
      this.worker.postMessage({ id, ...read } satisfies ReadWorkerMessage);
    });
  }

  private answerInline(job: Pending): void {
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
    const worker = this.worker;
    this.worker = null;
    for (const job of this.pending.values()) job.reject(new Error('the server is stopping'));
    this.pending.clear();
    await worker?.terminate();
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
