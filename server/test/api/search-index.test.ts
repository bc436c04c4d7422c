// The index across restarts (the start-up check rebuilds what is missing, stale or orphaned, after
// listening) and the vector lane with a deterministic test embedder given to createApp.
import Sqlite from 'better-sqlite3';
import fs from 'node:fs';
import path from 'node:path';
import { afterEach, describe, expect, it } from 'vitest';
import type { App } from '../../src/app.js';
import type { Database } from '../../src/db/database.js';
import { HALVI_MIGRATIONS } from '../../src/db/migrations/halvi.js';
import { openStore } from '../../src/db/open.js';
import { createCapture, deleteCapture, updateCapture } from '../../src/domain/captures.js';
import { SEARCH_TABLES, mergeSlice, rebuildStart } from '../../src/search/indexer.js';
import { REBUILD_WORKER_FILE, mergeSegments } from '../../src/search/rebuild.js';
import { HashingEmbedder, bucketOf } from '../fixtures/hashing-embedder.js';
import { DIST, eventually, listenInProcess, quiet, request, startServer, tempFolder } from '../harness.js';

interface Restarted {
  ok(method: string, target: string): Promise<any>;
  stop(): Promise<unknown>;
}

// The bundled server rebuilds in its worker thread; built from source (no worker file) it
// rebuilds in the main thread. Both must leave the same index.
const restarts: [string, (root: string) => Promise<Restarted>][] = [
  [
    'in its worker thread',
    async (root) => {
      const server = await startServer({ dataDir: path.join(root, 'data'), libraryDir: path.join(root, 'library') });
      return { ok: (method, target) => server.ok(method, target), stop: () => server.kill() };
    },
  ],
  [
    'in the main thread',
    async (root) => {
      const started = await listenInProcess({}, root);
      started.app.startBackground();
      return {
        ok: async (method, target) => (await request(started.port, method, target)).json,
        stop: () => started.app.close(),
      };
    },
  ],
];

describe('the start-up check', () => {
  it('marks an empty library as indexed once, and later starts find it so without writing', async () => {
    const dataDir = tempFolder();
    const store = await openStore({ dataDir, log: quiet });
    try {
      const changes = () => store.halvi.first<{ n: number }>('SELECT total_changes() AS n')!.n;
      expect(rebuildStart(store.halvi)).toBeNull();
      const marked = changes();
      expect([rebuildStart(store.halvi), rebuildStart(store.halvi), changes()]).toEqual([null, null, marked]);
      expect(indexFacts(dataDir)).toMatchObject({ captures: 0, version: expect.any(String), progress: undefined });
    } finally {
      store.close();
      fs.rmSync(dataDir, { recursive: true, force: true });
    }
  });

  it.each(restarts)('rebuilds an index that lost rows, holds orphans or was built by older code, %s', async (_where, restart) => {
    const first = await startServer();
    const ws = (await first.ok('POST', '/api/workspaces', { name: 'W' })).workspace.id;
    for (let i = 0; i < 30; i++) await first.ok('POST', '/api/captures', { workspaceId: ws, title: `Heron sighting ${i}`, notes: `wader ${i}` });
    await first.kill();

    const db = new Sqlite(path.join(first.dataDir, 'halvi.db'));
    db.exec(`DELETE FROM captures_long_fts WHERE rowid IN (SELECT seq FROM captures LIMIT 10);
      INSERT INTO captures_short_fts (rowid, title) VALUES (999999, 'Ghost capture');
      INSERT INTO captures_long_fts (rowid, notes) VALUES (999999, 'Ghost capture');
      INSERT INTO captures_trigram (rowid, title) VALUES (999999, 'Ghost capture');
      UPDATE meta SET value = '0' WHERE key = 'search.index-version';`);
    db.close();

    const again = await restart(path.dirname(first.dataDir));
    const query = (q: string) => again.ok('GET', `/api/captures?workspaceId=${ws}&query=${q}&limit=100`);
    const healed = await eventually(() => query('heron'), (a) => a.captures.length === 30);
    expect(healed.captures).toHaveLength(30);
    expect((await query('ghost')).captures).toEqual([]);
    const health = await eventually(() => again.ok('GET', '/api/health'), (h) => h.search.lexical === 'ready');
    expect(health.search).toEqual({ lexical: 'ready', vector: 'unavailable' });
    await again.stop();

    expect(indexFacts(first.dataDir)).toEqual({ captures: 30, short: 30, long: 30, trigram: 30, version: '1', progress: undefined });
  });

  // The index is marked as built by this code in each, so only its row counts show the damage.
  const damages: [string, string][] = [
    ['lost long-text rows', 'DELETE FROM captures_long_fts WHERE rowid IN (SELECT seq FROM captures LIMIT 2)'],
    ['an orphan row', "INSERT INTO captures_short_fts (rowid, title) VALUES (999999, 'Heron ghost')"],
    ['an empty trigram table', 'DELETE FROM captures_trigram'],
    [
      'a capture written without its rows',
      `INSERT INTO captures (id, workspace_id, title, source, notes, notes_format, status, created_at, updated_at)
       SELECT 'unindexed', workspace_id, 'Heron unindexed', 'manual', '', 'markdown', 'inbox', created_at, updated_at FROM captures LIMIT 1`,
    ],
  ];
  it.each(damages)('finds %s in an index marked current, and rebuilds it', async (_damage, sql) => {
    const first = await startServer();
    const ws = (await first.ok('GET', '/api/workspaces')).workspaces[0].id;
    for (let i = 0; i < 5; i++) await first.ok('POST', '/api/captures', { workspaceId: ws, title: `Heron ${i}` });
    await first.kill();
    const db = new Sqlite(path.join(first.dataDir, 'halvi.db'));
    db.exec(sql);
    const captures = (db.prepare('SELECT count(*) AS n FROM captures').get() as { n: number }).n;
    db.close();

    const again = await startServer({ dataDir: first.dataDir, libraryDir: first.libraryDir });
    try {
      await eventually(() => again.ok('GET', '/api/health'), (h) => h.search.lexical === 'ready');
      const found = await again.ok('GET', `/api/captures?workspaceId=${ws}&query=heron&limit=100`);
      expect(found.captures).toHaveLength(captures);
    } finally {
      await again.kill();
    }
    expect(indexFacts(first.dataDir)).toEqual({ captures, short: captures, long: captures, trigram: captures, version: '1', progress: undefined });
  });
});

describe('a library indexed by older code in one full-text table', () => {
  it('is backed up, moved to the two tables and indexed again in the background', async () => {
    const root = tempFolder();
    const dataDir = path.join(root, 'data');
    fs.mkdirSync(dataDir);
    const older = await openStore({ dataDir, log: quiet, migrations: HALVI_MIGRATIONS.filter((m) => m.version <= 5) });
    const at = new Date().toISOString();
    older.halvi.run("INSERT INTO workspaces (id, name, is_default, created_at, updated_at) VALUES ('ws-old', 'Old', 1, ?, ?)", [at, at]);
    for (let i = 0; i < 20; i++) {
      const { lastInsertRowid } = older.halvi.run(
        `INSERT INTO captures (id, workspace_id, title, source, notes, notes_format, status, created_at, updated_at)
         VALUES (?, 'ws-old', ?, 'manual', ?, 'markdown', 'inbox', ?, ?)`,
        [`old-${i}`, `Ledger page ${i}`, `Copied by hand, entry ${i} of the quartermaster's book.`, at, at],
      );
      older.halvi.run('INSERT INTO captures_fts (rowid, title, notes) VALUES (?, ?, ?)', [lastInsertRowid, `Ledger page ${i}`, 'quartermaster']);
      older.halvi.run('INSERT INTO captures_trigram (rowid, title) VALUES (?, ?)', [lastInsertRowid, `Ledger page ${i}`]);
    }
    older.halvi.run("INSERT INTO meta (key, value) VALUES ('search.index-version', '1')");
    older.close();

    const server = await startServer({ dataDir, libraryDir: path.join(root, 'library') });
    try {
      await eventually(() => server.ok('GET', '/api/health'), (h) => h.search.lexical === 'ready');
      const found = async (q: string) => (await server.ok('GET', `/api/captures?workspaceId=ws-old&query=${q}&limit=100`)).captures.length;
      expect(await found('ledger')).toBe(20);
      expect(await found('quartermaster')).toBe(20);
      expect(await found('ledger%20quartermaster')).toBe(20);
    } finally {
      await server.kill();
    }
    expect(fs.readdirSync(dataDir).filter((name) => /^halvi-backup-v5-.+\.db$/.test(name))).toHaveLength(1);
    expect(indexFacts(dataDir)).toEqual({ captures: 20, short: 20, long: 20, trigram: 20, version: '1', progress: undefined });
    const db = new Sqlite(path.join(dataDir, 'halvi.db'), { readonly: true });
    expect(db.prepare("SELECT name FROM sqlite_schema WHERE name = 'captures_fts'").all()).toEqual([]);
    db.close();
  });
});

describe('writes to the index', () => {
  it('rewrite the short fields or the long text alone, whichever changed', async () => {
    const server = await startServer();
    try {
      const ws = (await server.ok('GET', '/api/workspaces')).workspaces[0].id;
      const id = (await server.ok('POST', '/api/captures', { workspaceId: ws, title: 'Tide table', notes: 'Spring tides at noon.' })).capture.id;
      // The table's structure record changes with every write to its index.
      const db = new Sqlite(path.join(server.dataDir, 'halvi.db'), { readonly: true });
      const structures = () => ['captures_short_fts', 'captures_long_fts'].map((t) => (db.prepare(`SELECT block FROM ${t}_data WHERE id = 10`).get() as { block: Buffer }).block.toString('hex'));
      const cases: [Record<string, unknown>, boolean, boolean][] = [
        // PATCH body, short rows rewritten, long row rewritten
        [{ title: 'Neap tide table' }, true, false],
        [{ tags: ['coast'], autoSummary: 'When the sea is low.' }, true, false],
        [{ notes: 'Neap tides at dusk.' }, false, true],
        [{ title: 'Tide table', notes: 'Both at once.' }, true, true],
        [{ status: 'ready' }, false, false],
      ];
      for (const [patch, short, long] of cases) {
        const [shortBefore, longBefore] = structures();
        await server.ok('PATCH', `/api/captures/${id}`, patch);
        const [shortAfter, longAfter] = structures();
        expect([shortAfter !== shortBefore, longAfter !== longBefore], JSON.stringify(patch)).toEqual([short, long]);
      }
      db.close();
    } finally {
      await server.kill();
    }
  });

  // Writes of one turn share a transaction: without a savepoint each when none is refused, one
  // savepoint each when one is. Either way the index must end up as each write left its capture.
  it.each([
    ['none of them refused', false],
    ['one of them refused', true],
  ])('made in one turn, %s, leave each capture findable by what it now says and by nothing it said before', async (_case, refuse) => {
    const { app, root, port } = await listenInProcess();
    try {
      const ctx = app.ctx;
      const ws = (await request(port, 'GET', '/api/workspaces')).json.workspaces[0].id;
      const made = async (title: string, notes: string) => (await createCapture(ctx, { workspaceId: ws, title, notes }, null)).id;
      const heron = await made('Heron at dawn', 'Seen over the estuary.');
      const wader = await made('Shore birds', 'A wader on the mud.');
      const gone = await made('Cormorant', 'Drying its wings.');
      const writes: Promise<unknown>[] = [
        updateCapture(ctx, heron, { title: 'Egret at dawn' }),
        updateCapture(ctx, wader, { notes: 'A plover on the mud.' }),
        // The same capture again, after one with a higher seq.
        updateCapture(ctx, heron, { notes: 'Seen over the lagoon.' }),
        deleteCapture(ctx, gone),
        createCapture(ctx, { workspaceId: ws, title: 'Kestrel', notes: 'Hovering above the dunes.' }, null),
      ];
      if (refuse) writes.splice(2, 0, updateCapture(ctx, '01890000-0000-7000-8000-000000000000', { title: 'Nobody' }));
      const outcomes = await Promise.allSettled(writes);
      expect(outcomes.map((o) => o.status)).toEqual(writes.map((_, i) => (refuse && i === 2 ? 'rejected' : 'fulfilled')));
      const kestrel = (outcomes.at(-1) as PromiseFulfilledResult<{ id: string }>).value.id;

      const found = async (word: string) =>
        (await request(port, 'GET', `/api/captures?workspaceId=${ws}&query=${word}`)).json.captures.map((c: { id: string }) => c.id);
      const expected: [string, string[]][] = [
        ['egret', [heron]],
        ['lagoon', [heron]],
        ['plover', [wader]],
        ['kestrel', [kestrel]],
        ['heron', []],
        ['estuary', []],
        ['wader', []],
        ['cormorant', []],
        ['nobody', []],
      ];
      expect(await Promise.all(expected.map(async ([word]) => [word, await found(word)]))).toEqual(expected);
    } finally {
      await app.close();
      fs.rmSync(root, { recursive: true, force: true });
    }
  });
});

describe('merging the index', () => {
  /** Whether a merge of the table would find work; rolled back, so the table stays as it was. */
  function mergeWaiting(db: Database, table: (typeof SEARCH_TABLES)[number]): boolean {
    const undo = new Error('undo');
    let waiting = false;
    try {
      db.transaction(() => {
        waiting = mergeSlice(db, table, 0);
        throw undo;
      });
    } catch (error) {
      if (error !== undo) throw error;
    }
    return waiting;
  }

  it.each([
    ['in its worker thread', path.join(DIST, REBUILD_WORKER_FILE)],
    ['in the main thread', null],
  ])('leaves every table one segment and finding what it found, %s', async (_where, workerFile) => {
    const server = await startServer();
    const ws = (await server.ok('GET', '/api/workspaces')).workspaces[0].id;
    for (let i = 0; i < 40; i++) await server.ok('POST', '/api/captures', { workspaceId: ws, title: `Buoy ${i}`, notes: `Bell buoy number ${i}, off the point.` });
    await server.kill();

    const store = await openStore({ dataDir: server.dataDir, log: quiet });
    try {
      const db = store.halvi;
      expect(SEARCH_TABLES.filter((table) => mergeWaiting(db, table))).toEqual([...SEARCH_TABLES]);
      await mergeSegments(db, { dataDir: server.dataDir, log: quiet, signal: new AbortController().signal, workerFile });
      expect(SEARCH_TABLES.filter((table) => mergeWaiting(db, table))).toEqual([]);
      for (const table of SEARCH_TABLES) db.run(`INSERT INTO ${table} (${table}) VALUES ('integrity-check')`);
      expect(db.all("SELECT rowid FROM captures_long_fts WHERE captures_long_fts MATCH 'bell AND point'")).toHaveLength(40);
      expect(db.all("SELECT rowid FROM captures_short_fts WHERE captures_short_fts MATCH 'buoy'")).toHaveLength(40);
    } finally {
      store.close();
    }
  });
});

/** What the file says about its index: rows per table, the built mark and a rebuild's progress mark. */
function indexFacts(dataDir: string) {
  const db = new Sqlite(path.join(dataDir, 'halvi.db'), { readonly: true });
  const n = (table: string) => (db.prepare(`SELECT count(*) AS n FROM ${table}`).get() as { n: number }).n;
  const meta = (key: string) => (db.prepare('SELECT value FROM meta WHERE key = ?').get(key) as { value: string } | undefined)?.value;
  const facts = {
    captures: n('captures'),
    short: n('captures_short_fts_docsize'),
    long: n('captures_long_fts_docsize'),
    trigram: n('captures_trigram_docsize'),
    version: meta('search.index-version'),
    progress: meta('search.rebuild-progress'),
  };
  db.close();
  return facts;
}

const LIBRARY_SIZE = 2000;
const BIRDS = ['heron', 'egret', 'plover', 'godwit', 'dunlin', 'curlew', 'avocet', 'redshank', 'lapwing', 'sanderling'];

/**
 * A server's data folder holding LIBRARY_SIZE captures with notes of about 6 KB, written straight
 * into the file with the index marked as built by older code, so the next start rebuilds it all.
 * Capture i (seq i + 1) alone holds the word `tally<i>z` (no other one's prefix).
 */
async function staleLibrary(): Promise<{ root: string; ws: string }> {
  const first = await startServer();
  const ws = (await first.ok('GET', '/api/workspaces')).workspaces[0].id;
  await first.kill();
  const db = new Sqlite(path.join(first.dataDir, 'halvi.db'));
  const insert = db.prepare(`INSERT INTO captures (id, workspace_id, title, source, notes, notes_format, status, created_at, updated_at)
    VALUES (?, ?, ?, 'manual', ?, 'markdown', 'inbox', ?, ?)`);
  const line = (i: number, k: number) => `- **${BIRDS[(i + k) % BIRDS.length]}** seen at the ${k}th post, tide ${(i * k) % 97} cm, wind ${k % 13} knots`;
  db.transaction(() => {
    for (let i = 0; i < LIBRARY_SIZE; i++) {
      const notes = `# Survey ${i}\n\ntally${i}z\n\n${Array.from({ length: 80 }, (_, k) => line(i, k)).join('\n')}`;
      const at = new Date(Date.UTC(2025, 0, 1) + i * 60_000).toISOString();
      insert.run(`survey-${i}`, ws, `Survey ${i}`, notes, at, at);
    }
  })();
  db.prepare("UPDATE meta SET value = 'older' WHERE key = 'search.index-version'").run();
  db.close();
  return { root: path.dirname(first.dataDir), ws };
}

const LONG_WAIT_MS = 180_000;

describe('a rebuild of a large library', () => {
  it('answers health, with its progress, and takes writes while it runs', { timeout: LONG_WAIT_MS }, async () => {
    const { root, ws } = await staleLibrary();
    const server = await startServer({ dataDir: path.join(root, 'data'), libraryDir: path.join(root, 'library') });
    try {
      const health = () => server.ok('GET', '/api/health');
      expect((await health()).search).toMatchObject({ lexical: 'rebuilding', rebuild: { total: LIBRARY_SIZE } });
      const written = (await server.ok('POST', '/api/captures', { workspaceId: ws, title: 'Kingfisher on the sluice' })).capture.id;
      await server.ok('PATCH', '/api/captures/survey-7', { title: 'Survey seven, with a spoonbill' });

      // Every answer while it runs shows it moving on; none is held until it ends.
      const seen: number[] = [];
      const end = await eventually(
        async () => {
          const answer = await health();
          if (answer.search.lexical === 'rebuilding') seen.push(answer.search.rebuild.done);
          return answer;
        },
        (h) => h.search.lexical === 'ready',
        LONG_WAIT_MS,
      );
      expect(end.search).toEqual({ lexical: 'ready', vector: 'unavailable' });
      expect(new Set(seen).size).toBeGreaterThan(1);
      expect(seen).toEqual([...seen].sort((a, b) => a - b));

      const found = async (q: string) => (await server.ok('GET', `/api/captures?workspaceId=${ws}&query=${q}`)).captures.map((c: any) => c.id);
      expect(await found('kingfisher')).toEqual([written]);
      expect(await found('spoonbill')).toEqual(['survey-7']);
      expect(await found(`tally${LIBRARY_SIZE - 1}z`)).toEqual([`survey-${LIBRARY_SIZE - 1}`]);
    } finally {
      await server.kill();
    }
    expect(indexFacts(path.join(root, 'data'))).toEqual({ captures: LIBRARY_SIZE + 1, short: LIBRARY_SIZE + 1, long: LIBRARY_SIZE + 1, trigram: LIBRARY_SIZE + 1, version: '1', progress: undefined });
  });

  it.each(['SIGKILL', 'SIGTERM'] as const)('stopped by %s half-way, resumes where it stopped on the next start', { timeout: LONG_WAIT_MS }, async (signal) => {
    const { root, ws } = await staleLibrary();
    const folders = { dataDir: path.join(root, 'data'), libraryDir: path.join(root, 'library') };
    const first = await startServer(folders);
    const part = await eventually(
      () => first.ok('GET', '/api/health'),
      (h) => h.search.lexical !== 'rebuilding' || h.search.rebuild.done >= LIBRARY_SIZE / 10,
      LONG_WAIT_MS,
    );
    await first.kill(signal);
    expect(part.search.lexical).toBe('rebuilding'); // else it was not stopped half-way

    const stopped = indexFacts(folders.dataDir);
    expect(stopped.version).toBe('older');
    const [version, seq] = stopped.progress!.split(':');
    expect(version).toBe('1');
    expect(Number(seq)).toBeGreaterThanOrEqual(part.search.rebuild.done);
    expect(Number(seq)).toBeLessThan(LIBRARY_SIZE);

    const again = await startServer(folders);
    try {
      expect((await again.ok('GET', '/api/health')).search.rebuild).toEqual({ done: expect.any(Number), total: LIBRARY_SIZE - Number(seq) });
      await eventually(() => again.ok('GET', '/api/health'), (h) => h.search.lexical === 'ready', LONG_WAIT_MS);
      const found = async (q: string) => (await again.ok('GET', `/api/captures?workspaceId=${ws}&query=${q}`)).captures.map((c: any) => c.id);
      for (const i of [0, Number(seq) - 1, Number(seq), LIBRARY_SIZE - 1]) expect(await found(`tally${i}z`)).toEqual([`survey-${i}`]);
    } finally {
      await again.kill();
    }
    expect(indexFacts(folders.dataDir)).toEqual({ captures: LIBRARY_SIZE, short: LIBRARY_SIZE, long: LIBRARY_SIZE, trigram: LIBRARY_SIZE, version: '1', progress: undefined });
  });
});

let app: App | undefined;
afterEach(async () => {
  await app?.close();
  app = undefined;
});

async function startInProcess(embedder: HashingEmbedder, root = tempFolder()) {
  const started = await listenInProcess({ embedder }, root);
  app = started.app;
  app.startBackground();
  await app.search.started;
  const { port } = started;
  const call = async (method: string, target: string, body?: unknown) => {
    const answer = await request(port, method, target, body === undefined ? {} : { body });
    if (answer.status >= 300) throw new Error(`${method} ${target}: ${answer.status} ${answer.text}`);
    return answer.json;
  };
  return { root, call };
}

/** A word that lands in the same bucket with the same sign as `word`, and shares no stem with it. */
function collidingWord(word: string): string {
  const target = bucketOf(word);
  for (let i = 0; ; i++) {
    const candidate = `zq${i.toString(36)}`;
    const bucket = bucketOf(candidate);
    if (bucket.index === target.index && bucket.sign === target.sign) return candidate;
  }
}

describe('the vector lane with an embedder', () => {
  it('fuses with the text lanes, reports hybrid, and marks vector-only hits as semantic', async () => {
    const embedder = new HashingEmbedder();
    const { call, root } = await startInProcess(embedder);
    const ws = (await call('GET', '/api/workspaces')).workspaces[0].id;
    const make = async (title: string) => (await call('POST', '/api/captures', { workspaceId: ws, title })).capture.id;
    const both = await make('pastry');
    const vectorOnly = await make(collidingWord('pastry'));
    await make('Unrelated gardening note');

    expect((await call('GET', '/api/health')).search).toEqual({ lexical: 'ready', vector: 'ready' });
    const answer = await call('GET', `/api/captures?workspaceId=${ws}&query=pastry`);
    expect(answer.search.mode).toBe('hybrid');
    expect(answer.captures.map((c: any) => c.id)).toEqual([both, vectorOnly]);
    expect(answer.search.hits[both]).toMatchObject({ matchedOn: 'title', scoreBand: 'strong' });
    expect(answer.search.hits[vectorOnly]).toMatchObject({ matchedOn: 'semantic', scoreBand: 'good', snippet: '' });

    const vector = await call('GET', `/api/captures?workspaceId=${ws}&query=pastry&mode=vector`);
    expect(vector.search.mode).toBe('vector');
    expect(vector.captures.map((c: any) => c.id).sort()).toEqual([both, vectorOnly].sort());

    // A word only its prefix finds: the vectors add nothing, so it is a plain text answer.
    const text = await call('GET', `/api/captures?workspaceId=${ws}&query=garden`);
    expect([text.search.mode, text.captures.length]).toEqual(['fts', 1]);

    // A renamed capture is embedded again before the next vector query.
    await call('PATCH', `/api/captures/${vectorOnly}`, { title: 'Something else entirely' });
    const after = await call('GET', `/api/captures?workspaceId=${ws}&query=pastry`);
    expect(after.captures.map((c: any) => c.id)).toEqual([both]);
    expect(fs.readFileSync(path.join(root, 'data', '.embedding-model-version'), 'utf8').trim()).toBe('test-hashing-64');
  });

  it('embeds everything again when the model changes', async () => {
    const first = await startInProcess(new HashingEmbedder('model-a'));
    const ws = (await first.call('GET', '/api/workspaces')).workspaces[0].id;
    await first.call('POST', '/api/captures', { workspaceId: ws, title: 'Croissant' });
    await first.call('GET', `/api/captures?workspaceId=${ws}&query=croissant`);
    await app!.close();
    app = undefined;

    const second = await startInProcess(new HashingEmbedder('model-b'), first.root);
    const answer = await second.call('GET', `/api/captures?workspaceId=${ws}&query=croissant`);
    expect(answer.search.mode).toBe('hybrid');
    const models = app!.store.halvi.all<{ model: string }>('SELECT model FROM capture_vectors');
    expect(models).toEqual([{ model: 'model-b' }]);
  });
});
