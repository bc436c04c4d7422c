// The WAL is folded back into the database file by the checkpoint worker, not inside the main
// connection's commits, and the upkeep's statistics are made there; if the worker stops, SQLite's
// own checkpoints come back.
import fs from 'node:fs';
import path from 'node:path';
import { afterEach, beforeEach, expect, it } from 'vitest';
import { CHECKPOINT_WORKER_FILE, Checkpointer } from '../../src/db/checkpointer.js';
import { openStore, type Store } from '../../src/db/open.js';
import { DIST, eventually, quiet, tempFolder } from '../harness.js';

let root: string;
let store: Store;

beforeEach(async () => {
  root = tempFolder();
  store = await openStore({ dataDir: root, log: quiet });
  store.halvi.run('CREATE TABLE filler (data BLOB)');
});
afterEach(() => {
  store.close();
  fs.rmSync(root, { recursive: true, force: true });
});

const autoCheckpointPages = () => Number(store.halvi.raw.pragma('wal_autocheckpoint', { simple: true }));
const fileSize = () => fs.statSync(path.join(root, 'halvi.db')).size;
/** Pages of new data in the log, fewer than SQLite's own checkpoint would wait for. */
const writePages = () => {
  for (let i = 0; i < 40; i++) store.halvi.run('INSERT INTO filler (data) VALUES (randomblob(16000))');
};

it('copies the log into the file from its own thread while the main connection only writes', async () => {
  const checkpoints = new Checkpointer(store.halvi, path.join(DIST, CHECKPOINT_WORKER_FILE), { dataDir: root, intervalMs: 20 }, quiet);
  try {
    checkpoints.start();
    expect(autoCheckpointPages()).toBe(0);
    const before = fileSize();
    writePages();
    // Only a checkpoint grows the file itself: the new pages sit in the log until then.
    expect(await eventually(fileSize, (size) => size > before + 40 * 16000)).toBeGreaterThan(before + 40 * 16000);
  } finally {
    await checkpoints.close();
  }
});

it('refreshes the planner statistics in the worker when asked for the upkeep', async () => {
  store.halvi.run('CREATE INDEX filler_data ON filler (data)');
  writePages();
  const checkpoints = new Checkpointer(store.halvi, path.join(DIST, CHECKPOINT_WORKER_FILE), { dataDir: root, intervalMs: 20 }, quiet);
  try {
    checkpoints.start();
    expect(checkpoints.upkeep()).toBe(true);
    const analyzed = () => {
      const stats = store.halvi.first<{ n: number }>("SELECT count(*) AS n FROM sqlite_schema WHERE name = 'sqlite_stat1'")!.n;
      return stats === 0 ? [] : store.halvi.all<{ tbl: string }>('SELECT tbl FROM sqlite_stat1').map((r) => r.tbl);
    };
    expect(await eventually(analyzed, (tables) => tables.includes('filler'))).toContain('filler');
  } finally {
    await checkpoints.close();
  }
});

it('gives checkpoints back to the main connection when the worker stops, and does nothing without one', async () => {
  const missing = new Checkpointer(store.halvi, null, { dataDir: root, intervalMs: 20 }, quiet);
  missing.start();
  expect([autoCheckpointPages(), missing.upkeep()]).toEqual([1000, false]);

  const broken = path.join(root, 'broken-worker.mjs');
  fs.writeFileSync(broken, 'process.exit(3);\n');
  const checkpoints = new Checkpointer(store.halvi, broken, { dataDir: root, intervalMs: 20 }, quiet);
  checkpoints.start();
  expect(await eventually(autoCheckpointPages, (pages) => pages === 1000)).toBe(1000);
  await checkpoints.close();
});
