// Worker thread that checkpoints halvi.db's WAL on a timer with its own connection (see
// checkpointer.ts). A passive checkpoint copies what no reader still needs and syncs the file; the
// next writer then starts the log over, so it stays small.
import { workerData } from 'node:worker_threads';
import type { CheckpointWorkerData } from './checkpointer.js';
import { openWriter } from './open.js';

const { dataDir, intervalMs } = workerData as CheckpointWorkerData;
const db = openWriter(dataDir);
setInterval(() => db.raw.pragma('wal_checkpoint(PASSIVE)'), intervalMs);
