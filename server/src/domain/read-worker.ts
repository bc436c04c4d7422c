// Worker thread for the heavy reads, searches and list pages, with its own read-only connection:
// ranking and reading a page of long notes then never holds up a write or the health answer on
// the main thread. Answers come out of the database as JSON bytes and are handed over as they are.
import { parentPort, workerData } from 'node:worker_threads';
import { openReader } from '../db/open.js';
import { realFileIo } from '../files/io.js';
import { SearchService, type SearchRequest } from '../search/search.js';
import { listCaptures, type ListQuery } from './captures.js';
import type { DomainContext } from './context.js';
import { DomainError, type ErrorKind } from './errors.js';

export type ReadJob = { id: number; kind: 'search'; request: SearchRequest } | { id: number; kind: 'list'; query: ListQuery };

export type ReadJobResult =
  | { id: number; bytes: Uint8Array }
  | { id: number; error: { kind: ErrorKind; message: string; code: string } }
  | { id: number; failed: string };

const { dataDir, libraryDir } = workerData as { dataDir: string; libraryDir: string };
const silent = { info() {}, warn() {}, error() {} };
const ctx: DomainContext = { db: openReader(dataDir), log: silent, dataDir, libraryDir, now: () => new Date().toISOString(), io: realFileIo, inFlight: new Set() };
const search = new SearchService(ctx);

const answer = async (job: ReadJob): Promise<Uint8Array> => (job.kind === 'search' ? search.search(job.request) : listCaptures(ctx, job.query));

parentPort?.on('message', (job: ReadJob) => {
  const reply = (result: ReadJobResult, transfer: ArrayBuffer[] = []) => parentPort!.postMessage(result, transfer);
  answer(job).then(
    (bytes) => reply({ id: job.id, bytes }, [bytes.buffer as ArrayBuffer]),
    (error: unknown) => {
      if (error instanceof DomainError) reply({ id: job.id, error: { kind: error.kind, message: error.message, code: error.code } });
      else reply({ id: job.id, failed: (error as Error)?.message ?? 'read failed' });
    },
  );
});
