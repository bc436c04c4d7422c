// Words being typed: the short fields match them from their 2nd character, the long text (which
// keeps no index of 2- and 3-character word starts) from their 4th; and a library whose long-text
// table still has those indexes is moved to the new table and indexed again in the background.
import Sqlite from 'better-sqlite3';
import fs from 'node:fs';
import path from 'node:path';
import { describe, expect, it } from 'vitest';
import { HALVI_MIGRATIONS } from '../../src/db/migrations/halvi.js';
import { openStore } from '../../src/db/open.js';
import { eventually, quiet, startServer, tempFolder, type Running } from '../harness.js';

/** The titles found, each with its band: a weak one matched only some of the words. */
const titles = (answer: any) => answer.captures.map((c: any) => `${c.title}, ${answer.search.hits[c.id].scoreBand}`).sort();

/** Every case: a query as typed, and what it finds. */
async function expectFinds(server: Running, ws: string, cases: [string, string[]][]) {
  const found = [];
  for (const [typed] of cases) found.push([typed, titles(await server.ok('GET', `/api/captures?workspaceId=${ws}&query=${encodeURIComponent(typed)}`))]);
  expect(found).toEqual(cases);
}

const CASES: [string, string[]][] = [
  // a start of a title word, from 2 characters
  ['ha', ['Harbour log, strong']],
  ['harb', ['Harbour log, strong']],
  // the same lengths of a word only in the notes: looked for whole below 4 characters
  ['qu', []],
  ['qua', []],
  ['quar', ['Harbour log, good']],
  ['quartermaster', ['Harbour log, good']],
  // a whole short word of the notes is still found
  ['ox', ['Cargo list, good']],
  // the words spread over the title and the notes, the last being typed: all of them, or only the title's
  ['log quar', ['Harbour log, strong']],
  ['log qua', ['Harbour log, weak']],
  ['cargo ox', ['Cargo list, strong']],
];

describe('words being typed in the long text', () => {
  it('match the short fields from 2 characters and the long text from 4', async () => {
    const server = await startServer();
    try {
      const ws = (await server.ok('GET', '/api/workspaces')).workspaces[0].id;
      await server.ok('POST', '/api/captures', { workspaceId: ws, title: 'Harbour log', notes: 'Signed by the quartermaster at dawn.' });
      await server.ok('POST', '/api/captures', { workspaceId: ws, title: 'Cargo list', notes: 'One ox, two barrels of tar.' });
      await expectFinds(server, ws, CASES);
    } finally {
      await server.kill();
    }
  });

  it('are looked for so in a library indexed by the earlier schema, once it is indexed again', async () => {
    const root = tempFolder();
    const dataDir = path.join(root, 'data');
    fs.mkdirSync(dataDir);
    const older = await openStore({ dataDir, log: quiet, migrations: HALVI_MIGRATIONS.filter((m) => m.version <= 7) });
    const at = new Date().toISOString();
    older.halvi.run("INSERT INTO workspaces (id, name, is_default, created_at, updated_at) VALUES ('ws-old', 'Old', 1, ?, ?)", [at, at]);
    const rows: [string, string][] = [
      ['Harbour log', 'Signed by the quartermaster at dawn.'],
      ['Cargo list', 'One ox, two barrels of tar.'],
    ];
    for (const [i, [title, notes]] of rows.entries()) {
      const { lastInsertRowid } = older.halvi.run(
        `INSERT INTO captures (id, workspace_id, title, source, notes, notes_format, status, created_at, updated_at)
         VALUES (?, 'ws-old', ?, 'manual', ?, 'markdown', 'inbox', ?, ?)`,
        [`old-${i}`, title, notes, at, at],
      );
      older.halvi.run("INSERT INTO captures_short_fts (rowid, title, tags, summary, footnote) VALUES (?, ?, '', '', '')", [lastInsertRowid, title]);
      older.halvi.run("INSERT INTO captures_long_fts (rowid, notes, preview, body, ocr) VALUES (?, ?, '', '', '')", [lastInsertRowid, notes]);
      older.halvi.run("INSERT INTO captures_trigram (rowid, title, tags, footnote, summary) VALUES (?, ?, '', '', '')", [lastInsertRowid, title]);
    }
    older.halvi.run("INSERT INTO meta (key, value) VALUES ('search.index-version', '1')");
    older.close();

    const server = await startServer({ dataDir, libraryDir: path.join(root, 'library') });
    try {
      await eventually(() => server.ok('GET', '/api/health'), (h) => h.search.lexical === 'ready');
      await expectFinds(server, 'ws-old', CASES);
    } finally {
      await server.kill();
    }
    expect(fs.readdirSync(dataDir).filter((name) => /^halvi-backup-v7-.+\.db$/.test(name))).toHaveLength(1);
    const db = new Sqlite(path.join(dataDir, 'halvi.db'), { readonly: true });
    const count = (table: string) => (db.prepare(`SELECT count(*) AS n FROM ${table}`).get() as { n: number }).n;
    expect([count('captures_long_fts_docsize'), count('captures_short_fts_docsize')]).toEqual([2, 2]);
    const schema = (name: string) => (db.prepare('SELECT sql FROM sqlite_schema WHERE name = ?').get(name) as { sql: string }).sql;
    expect([schema('captures_short_fts').includes("prefix = '2 3'"), schema('captures_long_fts').includes('prefix')]).toEqual([true, false]);
    db.close();
  });
});
