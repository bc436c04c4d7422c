// HTML parsing off the event loop: a small pool of worker threads when the bundled worker file
// sits beside the server, else in this thread (running from source, where there is no bundle).
import fs from 'node:fs';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { Worker } from 'node:worker_threads';
import type { PageFacts } from './extract.js';
import type { ReadableText } from './readable.js';

export interface Parsing {
  extract(html: string, url: string): Promise<PageFacts>;
  readable(html: string, url: string): Promise<ReadableText | null>;
  close(): Promise<void>;
}

export const WORKER_FILE = 'parse-worker.mjs';
const JOB_TIMEOUT_MS = 10_000;

// The parsers load on first use: the server's start never compiles the HTML-parsing stack.
export const inlineParsing: Parsing = {
  extract: async (html, url) => (await import('./extract.js')).extractPage(html, new URL(url)),
  readable: async (html) => (await import('./readable.js')).readableText(html),
  close: async () => {},
};

type JobKind = 'extract' | 'readable';

interface Job {
  kind: JobKind;
  html: string;
  url: string;
  resolve(value: unknown): void;
  reject(error: Error): void;
}

interface Running {
  job: Job;
  timer: NodeJS.Timeout;
}

/**
 * Workers that each parse one page at a time. A job's time limit starts when a worker takes it,
 * so waiting behind a slow page costs it nothing, and a page that makes the parser spin ends only
 * its own worker: the jobs queued meanwhile go to the others or to its replacement.
 */
class ParserPool implements Parsing {
  private readonly queue: Job[] = [];
  private readonly idle: Worker[] = [];
  private readonly running = new Map<Worker, Running>();
  private closed = false;

  constructor(
    private readonly file: string,
    private readonly size: number,
    private readonly jobTimeoutMs: number,
  ) {}

  extract = (html: string, url: string) => this.run<PageFacts>('extract', html, url);
  readable = (html: string, url: string) => this.run<ReadableText | null>('readable', html, url);

  async close(): Promise<void> {
    this.closed = true;
    for (const job of this.queue.splice(0)) job.reject(new Error('parser closed'));
    const workers = [...this.idle.splice(0), ...this.running.keys()];
    await Promise.all(workers.map((worker) => worker.terminate()));
  }

  private run<T>(kind: JobKind, html: string, url: string): Promise<T> {
    if (this.closed) return Promise.reject(new Error('parser closed'));
    return new Promise<T>((resolve, reject) => {
      this.queue.push({ kind, html, url, resolve: resolve as (value: unknown) => void, reject });
      this.dispatch();
    });
  }

  private get workers(): number {
    return this.idle.length + this.running.size;
  }

  private dispatch(): void {
    while (!this.closed && this.queue.length > 0 && (this.idle.length > 0 || this.workers < this.size)) {
      const worker = this.idle.pop() ?? this.spawn();
      this.start(worker, this.queue.shift()!);
    }
  }

  private start(worker: Worker, job: Job): void {
    const timer = setTimeout(() => this.retire(worker, new Error('parse timed out')), this.jobTimeoutMs);
    this.running.set(worker, { job, timer });
    worker.postMessage({ id: 0, kind: job.kind, html: job.html, url: job.url });
  }

  private spawn(): Worker {
    // Started on first use: most runs never fetch a page, and start-up stays quick.
    const worker = new Worker(this.file);
    worker.unref();
    worker.on('message', (message: { result?: unknown; error?: string }) => {
      const current = this.finish(worker);
      if (!current) return;
      if (message.error !== undefined) current.job.reject(new Error(message.error));
      else current.job.resolve(message.result);
      this.idle.push(worker);
      this.dispatch();
    });
    worker.on('error', (error) => this.retire(worker, error));
    worker.on('exit', () => this.retire(worker, new Error('parser stopped')));
    return worker;
  }

  private finish(worker: Worker): Running | undefined {
    const current = this.running.get(worker);
    if (current) clearTimeout(current.timer);
    this.running.delete(worker);
    return current;
  }

  /** Ends a worker and fails the one job it was running, if any; the queue moves on without it. */
  private retire(worker: Worker, error: Error): void {
    const idleAt = this.idle.indexOf(worker);
    if (idleAt !== -1) this.idle.splice(idleAt, 1);
    const current = this.finish(worker);
    if (idleAt === -1 && !current) return; // already retired
    worker.removeAllListeners();
    worker.on('error', () => {});
    void worker.terminate();
    current?.job.reject(error);
    this.dispatch();
  }
}

/** A pool of `size` workers running the bundled parser. */
export function workerParsing(file: string, size = 2, jobTimeoutMs = JOB_TIMEOUT_MS): Parsing {
  return new ParserPool(file, size, jobTimeoutMs);
}

export function defaultParsing(): Parsing {
  const beside = path.join(path.dirname(fileURLToPath(import.meta.url)), WORKER_FILE);
  return fs.existsSync(beside) ? workerParsing(beside) : inlineParsing;
}
