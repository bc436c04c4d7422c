// Writes that arrive together share one transaction and one commit: each is still answered on its
// own, a write that throws undoes only itself, and none is answered before it is committed.
import BetterSqlite3 from 'better-sqlite3';
import fs from 'node:fs';
import path from 'node:path';
import { afterEach, beforeEach, expect, it } from 'vitest';
import { openStore, type Store } from '../../src/db/open.js';
import { quiet, tempFolder } from '../harness.js';

let root: string;
let store: Store;
let other: BetterSqlite3.Database;

beforeEach(async () => {
  root = tempFolder();
  store = await openStore({ dataDir: root, log: quiet });
  store.halvi.run('CREATE TABLE notes (id INTEGER PRIMARY KEY, text TEXT NOT NULL)');
  other = new BetterSqlite3(path.join(root, 'halvi.db'), { readonly: true });
});
afterEach(() => {
  other.close();
  store.close();
  fs.rmSync(root, { recursive: true, force: true });
});

const db = () => store.halvi;
const insert = (id: number, text: string) => () => {
  db().run('INSERT INTO notes (id, text) VALUES (?, ?)', [id, text]);
  return id;
};
const storedElsewhere = () => other.prepare('SELECT id, text FROM notes ORDER BY id').all();

it('answers each write of a turn with its own outcome; a refused one leaves nothing behind', async () => {
  const outcomes = await Promise.allSettled([
    db().sharedTransaction(insert(1, 'first')),
    db().sharedTransaction(() => {
      insert(2, 'half of a write')();
      throw new Error('refused');
    }),
    // Sees what the writes before it in the same transaction left.
    db().sharedTransaction(() => db().first<{ n: number }>('SELECT count(*) AS n FROM notes')!.n),
    // A write's own transactions nest inside the shared one.
    db().sharedTransaction(() => db().transaction(insert(3, 'nested'))),
    db().sharedTransaction(insert(1, 'a duplicate key')),
  ]);
  expect(outcomes.map((o) => (o.status === 'fulfilled' ? o.value : (o.reason as Error).message))).toEqual([
    1,
    'refused',
    1,
    3,
    'UNIQUE constraint failed: notes.id',
  ]);
  expect(storedElsewhere()).toEqual([
    { id: 1, text: 'first' },
    { id: 3, text: 'nested' },
  ]);
  expect(db().raw.inTransaction).toBe(false);
});

it('refuses a write alone in its turn that throws half-way, keeping nothing of it', async () => {
  const refused = db().sharedTransaction(() => {
    insert(1, 'half of a write')();
    throw new Error('refused');
  });
  await expect(refused).rejects.toThrow('refused');
  expect(storedElsewhere()).toEqual([]);
  expect(db().raw.inTransaction).toBe(false);
  await db().sharedTransaction(insert(1, 'whole'));
  expect(storedElsewhere()).toEqual([{ id: 1, text: 'whole' }]);
});

it('resolves only once another connection can read what was written, and starts a new transaction for later writes', async () => {
  const first = db().sharedTransaction(insert(1, 'one'));
  // Nothing is written before the turn ends.
  expect(storedElsewhere()).toEqual([]);
  await first;
  expect(storedElsewhere()).toEqual([{ id: 1, text: 'one' }]);
  await db().sharedTransaction(insert(2, 'two'));
  expect(storedElsewhere()).toHaveLength(2);
});

it('refuses every write of a turn whose commit cannot start', async () => {
  // Another connection holds the write lock past the busy timeout.
  const holder = new BetterSqlite3(path.join(root, 'halvi.db'));
  db().raw.pragma('busy_timeout = 50');
  holder.exec('BEGIN IMMEDIATE');
  try {
    const outcomes = await Promise.allSettled([db().sharedTransaction(insert(1, 'one')), db().sharedTransaction(insert(2, 'two'))]);
    expect(outcomes.map((o) => o.status)).toEqual(['rejected', 'rejected']);
  } finally {
    holder.exec('ROLLBACK');
    holder.close();
  }
  expect(storedElsewhere()).toEqual([]);
  await db().sharedTransaction(insert(3, 'three'));
  expect(storedElsewhere()).toEqual([{ id: 3, text: 'three' }]);
});
