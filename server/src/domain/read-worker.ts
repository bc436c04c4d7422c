// Worker thread for the heavy reads, searches and list pages, with its own read-only connection:
// ranking and reading a page of long notes then never holds up a write or the health answer on
// the main thread. Answers come out of the database as JSON bytes, written into memory the worker
// lends the main thread (answer-slots.ts), or handed over in a buffer of their own.
import { parentPort, workerData } from 'node:worker_threads';
import { openReader } from '../db/open.js';
import { realFileIo } from '../files/io.js';
import { SearchService, type SearchRequest } from '../search/search.js';
import { AnswerSlots, type LentAnswer } from './answer-slots.js';
import { listCaptures, type ListQuery } from './captures.js';
import type { DomainContext } from './context.js';
import { DomainError, type ErrorKind } from './errors.js';
import { joinJson, type JsonPieces } from './records.js';

export type ReadJob = { id: number; kind: 'search'; request: SearchRequest } | { id: number; kind: 'list'; query: ListQuery };

/** What the main thread sends: a job, or a slot it has written out, with the slot's memory. */
export type ReadWorkerMessage = ReadJob | { giveBack: number; memory: ArrayBuffer };

export type ReadJobResult =
  | { id: number; lent: LentAnswer }
  | { id: number; bytes: Uint8Array }
  | { id: number; error: { kind: ErrorKind; message: string; code: string } }
  | { id: number; failed: string };

/** What the worker sends: that its connection is open and it takes jobs, or a job's result. */
export type ReadWorkerReport = { ready: true } | ReadJobResult;

const { dataDir, libraryDir } = workerData as { dataDir: string; libraryDir: string };
const silent = { info() {}, warn() {}, error() {} };
const ctx: DomainContext = { db: openReader(dataDir), log: silent, dataDir, libraryDir, now: () => new Date().toISOString(), io: realFileIo, inFlight: new Set() };
const search = new SearchService(ctx);
const slots = new AnswerSlots();

const answer = async (job: ReadJob): Promise<JsonPieces> => (job.kind === 'search' ? search.search(job.request) : listCaptures(ctx, job.query));

parentPort?.on('message', (message: ReadWorkerMessage) => {
  if ('giveBack' in message) {
    slots.giveBack(message.giveBack, message.memory);
    return;
  }
  const job = message;
  const reply = (result: ReadJobResult, transfer: ArrayBuffer[] = []) => parentPort!.postMessage(result, transfer);
  answer(job).then(
    (pieces) => {
      const lent = slots.lend(pieces);
      if (lent) return reply({ id: job.id, lent }, [lent.memory]);
      const bytes = joinJson(pieces);
      reply({ id: job.id, bytes }, [bytes.buffer as ArrayBuffer]);
    },
    (error: unknown) => {
      if (error instanceof DomainError) reply({ id: job.id, error: { kind: error.kind, message: error.message, code: error.code } });
      else reply({ id: job.id, failed: (error as Error)?.message ?? 'read failed' });
    },
  );
});

parentPort?.postMessage({ ready: true } satisfies ReadWorkerReport);
