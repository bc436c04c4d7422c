// The start-up check reads each full-text table's row count from the record FTS5 keeps for its
// ranking, a format of FTS5's own: it must agree with a count of the table's documents after every
// kind of change, or a sound index would be rebuilt at every start (or a damaged one trusted).
import fs from 'node:fs';
import { afterEach, beforeEach, expect, it } from 'vitest';
import { openStore, type Store } from '../../src/db/open.js';
import { SEARCH_TABLES, fullTextRows } from '../../src/search/indexer.js';
import { quiet, tempFolder } from '../harness.js';

let root: string;
let store: Store;

beforeEach(async () => {
  root = tempFolder();
  store = await openStore({ dataDir: root, log: quiet });
});
afterEach(() => {
  store.close();
  fs.rmSync(root, { recursive: true, force: true });
});

it.each(SEARCH_TABLES)('the row count of %s agrees with its documents after each kind of change', (table) => {
  const db = store.halvi;
  const columns = db.all<{ name: string }>(`PRAGMA table_info(${table})`).map((column) => column.name);
  const write = (verb: string, rowid: number, text: string) =>
    db.run(`${verb} INTO ${table} (rowid, ${columns.join(', ')}) VALUES (?, ${columns.map(() => '?').join(', ')})`, [rowid, ...columns.map(() => text)]);
  const documents = () => db.first<{ n: number }>(`SELECT count(*) AS n FROM ${table}_docsize`)!.n;
  const changes: [string, () => void][] = [
    ['none yet', () => {}],
    ['one document', () => write('INSERT', 1, 'tide tables for the north coast')],
    ['an empty document', () => write('INSERT', 2, '')],
    [
      'many documents in one transaction',
      () =>
        db.transaction(() => {
          for (let i = 10; i < 20_010; i++) write('INSERT', i, `note ${i} about harbours`);
        }),
    ],
    ['a replaced document', () => write('REPLACE', 1, 'tide tables, revised')],
    ['an updated document', () => db.run(`UPDATE ${table} SET ${columns[0]} = 'moved' WHERE rowid = 2`)],
    ['deleted documents, one of them missing', () => db.run(`DELETE FROM ${table} WHERE rowid IN (10, 11, 999999)`)],
    ['an optimize', () => db.run(`INSERT INTO ${table} (${table}) VALUES ('optimize')`)],
    ['a rebuild', () => db.run(`INSERT INTO ${table} (${table}) VALUES ('rebuild')`)],
    ['every document deleted', () => db.run(`DELETE FROM ${table}`)],
  ];
  for (const [change, make] of changes) {
    make();
    expect({ change, rows: fullTextRows(db, table) }).toEqual({ change, rows: documents() });
  }
});
