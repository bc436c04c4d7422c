// The main thread's side of the search worker: one worker thread when the bundled worker file
// sits beside the server (running from source there is none, and searches run in this thread).
// Jobs wait their turn in it; if it stops, its jobs are answered here instead and it is replaced.
import fs from 'node:fs';
import path from 'node:path';
import { Readable } from 'node:stream';
import { fileURLToPath } from 'node:url';
import { Worker } from 'node:worker_threads';
import { DomainError } from '../domain/errors.js';
import type { Reply } from '../http/router.js';
import type { Logger } from '../log.js';
import type { SearchJob, SearchJobResult } from './search-worker.js';
import type { SearchRequest, SearchService } from './search.js';

export const SEARCH_WORKER_FILE = 'search-worker.mjs';

interface Pending {
  request: SearchRequest;
  resolve(reply: Reply): void;
  reject(error: unknown): void;
}

export class SearchWorkers {
  private worker: Worker | null = null;
  private readonly pending = new Map<number, Pending>();
  private ids = 0;
  private closed = false;

  constructor(
    private readonly file: string | null,
    private readonly folders: { dataDir: string; libraryDir: string },
    private readonly inline: SearchService,
    private readonly log: Logger,
  ) {}

  /** After listening: the worker opens its connection while the first requests are served. */
  start(): void {
    if (this.file === null || this.worker || this.closed) return;
    const worker = new Worker(this.file, { workerData: this.folders });
    worker.unref();
    worker.on('message', (result: SearchJobResult) => this.settle(result));
    worker.on('error', (error) => this.log.warn('search.worker-failed', { error }));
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

  /** The answer to a search, from the worker when there is one. */
  answer(request: SearchRequest): Promise<Reply> {
    return new Promise<Reply>((resolve, reject) => {
      const job: Pending = { request, resolve, reject };
      if (!this.worker) {
        this.answerInline(job);
        return;
      }
      const id = ++this.ids;
      this.pending.set(id, job);
      this.worker.postMessage({ id, request } satisfies SearchJob);
    });
  }

  private answerInline(job: Pending): void {
    this.inline.search(job.request).then((body) => job.resolve({ status: 200, body }), job.reject);
  }

  private settle(result: SearchJobResult): void {
    const job = this.pending.get(result.id);
    if (!job) return;
    this.pending.delete(result.id);
    if ('bytes' in result) {
      const body = Buffer.from(result.bytes.buffer, result.bytes.byteOffset, result.bytes.byteLength);
      job.resolve({
        status: 200,
        headers: { 'Content-Type': 'application/json; charset=utf-8', 'Content-Length': String(body.length) },
        stream: Readable.from([body]),
      });
    } else if ('error' in result) {
      job.reject(new DomainError(result.error.kind, result.error.message, result.error.code));
    } else {
      // Whatever went wrong there (a locked file, say) gets its chance here.
      this.log.warn('search.worker-job-failed', { message: result.failed });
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

/** The bundled worker beside this file, if there is one. */
export function searchWorkerFile(): string | null {
  const beside = path.join(path.dirname(fileURLToPath(import.meta.url)), SEARCH_WORKER_FILE);
  return fs.existsSync(beside) ? beside : null;
}
