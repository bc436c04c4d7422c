// Worker thread for searches, with its own read-only connection: ranking and reading a page of
// long notes then never holds up a write or the health answer on the main thread. The answer is
// encoded here too and handed over as bytes.
import { parentPort, workerData } from 'node:worker_threads';
import { openReader } from '../db/open.js';
import { realFileIo } from '../files/io.js';
import { DomainError, type ErrorKind } from '../domain/errors.js';
import { SearchService, type SearchRequest } from './search.js';

export interface SearchJob {
  id: number;
  request: SearchRequest;
}

export type SearchJobResult =
  | { id: number; bytes: Uint8Array }
  | { id: number; error: { kind: ErrorKind; message: string; code: string } }
  | { id: number; failed: string };

const { dataDir, libraryDir } = workerData as { dataDir: string; libraryDir: string };
const db = openReader(dataDir);
const silent = { info() {}, warn() {}, error() {} };
const search = new SearchService({ db, log: silent, dataDir, libraryDir, now: () => new Date().toISOString(), io: realFileIo, inFlight: new Set() });
const encoder = new TextEncoder();

parentPort?.on('message', (job: SearchJob) => {
  const reply = (result: SearchJobResult, transfer: ArrayBuffer[] = []) => parentPort!.postMessage(result, transfer);
  search.search(job.request).then(
    (answer) => {
      const bytes = encoder.encode(JSON.stringify(answer));
      reply({ id: job.id, bytes }, [bytes.buffer as ArrayBuffer]);
    },
    (error: unknown) => {
      if (error instanceof DomainError) reply({ id: job.id, error: { kind: error.kind, message: error.message, code: error.code } });
      else reply({ id: job.id, failed: (error as Error)?.message ?? 'search failed' });
    },
  );
});
