// HTML parsing off the event loop: a small pool of worker threads when the bundled worker file
// sits beside the server, else in this thread (running from source, where there is no bundle).
import fs from 'node:fs';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { Worker } from 'node:worker_threads';
import { extractPage, type PageFacts } from './extract.js';
import { readableText, type ReadableText } from './readable.js';

export interface Parsing {
  extract(html: string, url: string): Promise<PageFacts>;
  readable(html: string, url: string): Promise<ReadableText | null>;
  close(): Promise<void>;
}

export const WORKER_FILE = 'parse-worker.mjs';
const JOB_TIMEOUT_MS = 10_000;

export const inlineParsing: Parsing = {
  extract: async (html, url) => extractPage(html, new URL(url)),
  readable: async (html) => readableText(html),
  close: async () => {},
};

interface Pending {
  resolve(value: unknown): void;
  reject(error: Error): void;
  timer: NodeJS.Timeout;
}

class Slot {
  worker: Worker;
  readonly pending = new Map<number, Pending>();
  closed = false;

  constructor(private readonly file: string) {
    this.worker = this.spawn();
  }

  private spawn(): Worker {
    const worker = new Worker(this.file);
    worker.unref();
    worker.on('message', (message: { id: number; result?: unknown; error?: string }) => {
      const job = this.pending.get(message.id);
      if (!job) return;
      this.pending.delete(message.id);
      clearTimeout(job.timer);
      if (message.error !== undefined) job.reject(new Error(message.error));
      else job.resolve(message.result);
    });
    const fail = (error: Error) => {
      for (const job of this.pending.values()) {
        clearTimeout(job.timer);
        job.reject(error);
      }
      this.pending.clear();
    };
    worker.on('error', fail);
    worker.on('exit', () => {
      fail(new Error('parser stopped'));
      if (this.worker === worker && !this.closed) this.worker = this.spawn();
    });
    return worker;
  }
}

/** A pool of `size` workers running the bundled parser; jobs go round-robin. */
export function workerParsing(file: string, size = 2): Parsing {
  // Started on first use: most runs never fetch a page, and start-up stays quick.
  const slots: Slot[] = [];
  let next = 0;
  let ids = 0;
  const run = <T>(kind: 'extract' | 'readable', html: string, url: string): Promise<T> => {
    if (slots.length < size) slots.push(new Slot(file));
    const slot = slots[next++ % slots.length]!;
    const id = ++ids;
    return new Promise<T>((resolve, reject) => {
      // A page that makes the parser spin is given up on; the worker is replaced.
      const timer = setTimeout(() => {
        slot.pending.delete(id);
        reject(new Error('parse timed out'));
        void slot.worker.terminate();
      }, JOB_TIMEOUT_MS);
      slot.pending.set(id, { resolve: resolve as (v: unknown) => void, reject, timer });
      slot.worker.postMessage({ id, kind, html, url });
    });
  };
  return {
    extract: (html, url) => run<PageFacts>('extract', html, url),
    readable: (html, url) => run<ReadableText | null>('readable', html, url),
    async close() {
      for (const slot of slots) {
        slot.closed = true;
        await slot.worker.terminate();
      }
    },
  };
}

export function defaultParsing(): Parsing {
  const beside = path.join(path.dirname(fileURLToPath(import.meta.url)), WORKER_FILE);
  return fs.existsSync(beside) ? workerParsing(beside) : inlineParsing;
}
