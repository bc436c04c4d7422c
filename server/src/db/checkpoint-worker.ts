// Worker thread that checkpoints halvi.db's WAL on a timer with its own connection (see
// checkpointer.ts). A passive checkpoint copies what no reader still needs and syncs the file; the
// next writer then starts the log over, so it stays small. Asked for the database's upkeep, it
// refreshes the planner's statistics too, folds what that wrote into the file and says it is done;
// asked to stop, it closes its connection and ends.
import { parentPort, workerData } from 'node:worker_threads';
import type { CheckpointWorkerData } from './checkpointer.js';
import { openWriter } from './open.js';

const { dataDir, intervalMs } = workerData as CheckpointWorkerData;
const db = openWriter(dataDir);
const timer = setInterval(() => db.raw.pragma('wal_checkpoint(PASSIVE)'), intervalMs);
parentPort?.on('message', (message: 'upkeep' | 'stop') => {
  if (message === 'stop') {
    // The connection is closed here, between statements, rather than the thread cut off.
    clearInterval(timer);
    db.close();
    parentPort?.close();
    return;
  }
  // A sampled ANALYZE keeps the first run over a large library short. This connection has queried
  // nothing, so optimize is told to look at every table rather than those it used.
  db.raw.pragma('analysis_limit = 400');
  db.raw.pragma('optimize = 0x10002');
  db.raw.pragma('wal_checkpoint(PASSIVE)');
  parentPort?.postMessage('upkept');
});
