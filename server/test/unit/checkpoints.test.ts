// The WAL is folded back into the database file by the checkpoint worker, not inside the main
// connection's commits, and the upkeep's statistics are made there; if the worker stops, SQLite's
// own checkpoints come back. The worker starts with the first write, or for an upkeep alone.
import BetterSqlite3 from 'better-sqlite3';
import fs from 'node:fs';
import path from 'node:path';
import { afterEach, beforeEach, expect, it } from 'vitest';
import { CHECKPOINT_WORKER_FILE, Checkpointer } from '../../src/db/checkpointer.js';
import { Database } from '../../src/db/database.js';
import { openStore } from '../../src/db/open.js';
import { DIST, eventually, quiet, tempFolder } from '../harness.js';

let root: string;
let db: Database;

/**
 * halvi.db through the bundle's own SQLite, the copy the worker uses, as in the server. Two copies
 * of SQLite in one process do not see each other's connections: one closing deletes the log the
 * other still writes to.
 */
function openBundled(): Database {
  const raw = new BetterSqlite3(path.join(root, 'halvi.db'), { nativeBinding: path.join(DIST, 'better_sqlite3.node') });
  raw.pragma('journal_mode = WAL');
  raw.pragma('busy_timeout = 5000');
  return new Database(raw);
}

beforeEach(async () => {
  root = tempFolder();
  (await openStore({ dataDir: root, log: quiet })).close();
  db = openBundled();
  db.run('CREATE TABLE filler (data BLOB)');
});
afterEach(() => {
  db.close();
  fs.rmSync(root, { recursive: true, force: true });
});

const autoCheckpointPages = () => Number(db.raw.pragma('wal_autocheckpoint', { simple: true }));
const fileSize = () => fs.statSync(path.join(root, 'halvi.db')).size;
/** Pages of new data in the log, fewer than SQLite's own checkpoint would wait for. */
const writePages = (into = db) => {
  for (let i = 0; i < 40; i++) into.run('INSERT INTO filler (data) VALUES (randomblob(16000))');
};
const analyzedTables = () => {
  const stats = db.first<{ n: number }>("SELECT count(*) AS n FROM sqlite_schema WHERE name = 'sqlite_stat1'")!.n;
  return stats === 0 ? [] : db.all<{ tbl: string }>('SELECT tbl FROM sqlite_stat1').map((r) => r.tbl);
};
const checkpointer = () => new Checkpointer(db, path.join(DIST, CHECKPOINT_WORKER_FILE), { dataDir: root, intervalMs: 20 }, quiet);

it('copies the log into the file from its own thread, from the first write on, while the main connection only writes', async () => {
  const checkpoints = checkpointer();
  try {
    checkpoints.start();
    db.first('SELECT count(*) FROM filler');
    expect(autoCheckpointPages()).toBe(1000); // reads alone start no worker
    const before = fileSize();
    writePages();
    expect(await eventually(autoCheckpointPages, (pages) => pages === 0)).toBe(0);
    // Only a checkpoint grows the file itself: the new pages sit in the log until then.
    expect(await eventually(fileSize, (size) => size > before + 40 * 16000)).toBeGreaterThan(before + 40 * 16000);
  } finally {
    await checkpoints.close();
  }
});

it('refreshes the planner statistics in the worker when asked for the upkeep', async () => {
  db.run('CREATE INDEX filler_data ON filler (data)');
  writePages();
  const checkpoints = checkpointer();
  try {
    checkpoints.start();
    expect(checkpoints.upkeep()).toBe(true);
    expect(await eventually(analyzedTables, (tables) => tables.includes('filler'))).toContain('filler');
    expect(autoCheckpointPages()).toBe(0); // written: the worker stays for the checkpoints
  } finally {
    await checkpoints.close();
  }
});

it('starts the worker for an upkeep before any write and ends it once done, until the first write', async () => {
  // Data another connection wrote: this one has written nothing in its session.
  const other = openBundled();
  other.run('CREATE INDEX filler_data ON filler (data)');
  writePages(other);
  other.close();
  const checkpoints = checkpointer();
  try {
    checkpoints.start();
    expect([autoCheckpointPages(), checkpoints.upkeep(), autoCheckpointPages()]).toEqual([1000, true, 0]);
    expect(await eventually(analyzedTables, (tables) => tables.includes('filler'))).toContain('filler');
    expect(await eventually(autoCheckpointPages, (pages) => pages === 1000)).toBe(1000);
    const before = fileSize();
    writePages();
    expect(await eventually(autoCheckpointPages, (pages) => pages === 0)).toBe(0);
    expect(await eventually(fileSize, (size) => size > before + 40 * 16000)).toBeGreaterThan(before + 40 * 16000);
  } finally {
    await checkpoints.close();
  }
});

it('gives checkpoints back to the main connection when the worker stops, and does nothing without one', async () => {
  const missing = new Checkpointer(db, null, { dataDir: root, intervalMs: 20 }, quiet);
  missing.start();
  expect([autoCheckpointPages(), missing.upkeep()]).toEqual([1000, false]);

  const broken = path.join(root, 'broken-worker.mjs');
  fs.writeFileSync(broken, 'process.exit(3);\n');
  const checkpoints = new Checkpointer(db, broken, { dataDir: root, intervalMs: 20 }, quiet);
  checkpoints.start();
  expect([checkpoints.upkeep(), autoCheckpointPages()]).toEqual([true, 0]);
  expect(await eventually(autoCheckpointPages, (pages) => pages === 1000)).toBe(1000);
  await checkpoints.close();
});
