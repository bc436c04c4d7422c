// Worker thread for the search index rebuild and the merge of its segments, with its own
// read-write connection. A rebuild slice's documents are built outside any transaction and written
// in a short one; after each slice the write lock stays free at least as long as it was held,
// since a writer waiting on the main thread only polls for it.
import { parentPort, workerData } from 'node:worker_threads';
import type { Database } from '../db/database.js';
import { openWriter } from '../db/open.js';
import { SEARCH_TABLES, buildSlice, mergeSlice, removeOrphans, writeSlice } from './indexer.js';
import type { RebuildWorkerData } from './rebuild.js';

const { dataDir, task, after: from, stop } = workerData as RebuildWorkerData;
const stopFlag = new Int32Array(stop);
const stopping = () => Atomics.load(stopFlag, 0) !== 0;
/** Wakes early when asked to stop. */
const pause = (ms: number) => {
  if (ms > 0) Atomics.wait(stopFlag, 0, 0, ms);
};

function rebuild(db: Database): void {
  removeOrphans(db);
  let after = from;
  while (!stopping()) {
    const building = performance.now();
    const built = buildSlice(db, after);
    const writing = performance.now();
    const slice = writeSlice(db, built);
    const held = performance.now() - writing;
    parentPort!.postMessage(slice);
    if (slice.finished) break;
    after = slice.seqs.at(-1)!;
    // Building the next slice leaves the lock free too.
    pause(held - (writing - building));
  }
}

function merge(db: Database): void {
  for (const table of SEARCH_TABLES) {
    for (;;) {
      if (stopping()) return;
      const started = performance.now();
      const more = mergeSlice(db, table);
      if (!more) break;
      pause(performance.now() - started);
    }
  }
}

const db = openWriter(dataDir);
try {
  if (task === 'merge') merge(db);
  else rebuild(db);
} finally {
  db.close();
}
