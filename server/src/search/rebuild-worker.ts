// Worker thread for the search index rebuild, with its own read-write connection. A slice's
// documents are built outside any transaction and written in a short one; the write lock then
// stays free at least as long as it was held, since a writer waiting on the main thread only
// polls for it.
import { parentPort, workerData } from 'node:worker_threads';
import { openWriter } from '../db/open.js';
import { buildSlice, removeOrphans, writeSlice } from './indexer.js';
import type { RebuildWorkerData } from './rebuild.js';

const { dataDir, after: from, stop } = workerData as RebuildWorkerData;
const stopFlag = new Int32Array(stop);
const db = openWriter(dataDir);
try {
  removeOrphans(db);
  let after = from;
  while (Atomics.load(stopFlag, 0) === 0) {
    const building = performance.now();
    const built = buildSlice(db, after);
    const writing = performance.now();
    const slice = writeSlice(db, built);
    const held = performance.now() - writing;
    parentPort!.postMessage(slice);
    if (slice.finished) break;
    after = slice.seqs.at(-1)!;
    // Building the next slice leaves the lock free too. Wakes early when asked to stop.
    const pause = held - (writing - building);
    if (pause > 0) Atomics.wait(stopFlag, 0, 0, pause);
  }
} finally {
  db.close();
}
