#!/usr/bin/env node
// List-page and counts latency of the bundled data server over real HTTP (keep-alive, 4 at once)
// on seeded libraries of 10,000 and 100,000 captures, beside the same SQL run bare on the same
// file in this process. Prints figures; run on demand: node bench/server-captures.mjs [sizes…]
// Seeds are cached in the temp folder (halvi-bench-captures-<n>); delete them to re-seed.
import os from 'node:os';
import path from 'node:path';
import {
  Sqlite, fmt, keepAliveAgent, openForSeeding, placeCapture, prng, seedFolder, seedWorkspacesAndProjects, sizesFromArgs, startServer,
  timeBare, timeOverHttp, uuid7,
} from './lib/server.mjs';

const SIZES = sizesFromArgs();
const REQUESTS = 400;
const CONCURRENCY = 4;
const SEED_VERSION = 1;
const TARGETS = { 10_000: { list: 15, counts: 10 }, 100_000: { list: 30, counts: 25 } };

const agent = keepAliveAgent(CONCURRENCY);

// ---- the seed: deterministic, written straight into the schema the server made ----------------

async function seed(n) {
  const { folder, dataDir, libraryDir, cached, done } = seedFolder('captures', n, SEED_VERSION);
  if (cached) return { dataDir, libraryDir };
  const started = Date.now();
  const scopes = await seedWorkspacesAndProjects(dataDir, libraryDir);

  const rand = prng(42);
  const vocabulary = Array.from({ length: 5000 }, (_, i) => `w${i.toString(36)}`);
  const word = () => vocabulary[Math.min(vocabulary.length - 1, Math.floor(Math.pow(rand(), 3) * vocabulary.length))];
  const words = (k) => Array.from({ length: k }, word).join(' ');
  const db = openForSeeding(dataDir);
  const insert = db.prepare(`INSERT INTO captures (id, workspace_id, project_id, title, url, source, notes, notes_format, status,
    board_column, fi, created_at, updated_at, archived_at) VALUES (?, ?, ?, ?, ?, ?, ?, 'markdown', ?, ?, ?, ?, ?, ?)`);
  const base = Date.now() - n * 60_000;
  const batch = db.transaction((from, to) => {
    for (let i = from; i < to; i++) {
      const { ms, at, project, workspaceId, status } = placeCapture(rand, i, base, scopes);
      const url = rand() < 0.3 ? `https://example${Math.floor(rand() * 500)}.com/${word()}` : null;
      const noteWords = Math.min(4000, Math.floor(Math.exp(3 + rand() * 2.5)));
      insert.run(
        uuid7(ms, rand), workspaceId, project ? project.id : null, words(3 + Math.floor(rand() * 6)), url, url ? 'web' : 'manual',
        words(noteWords), status, status === 'ready' ? Math.floor(rand() * 4) : null, status === 'ready' ? `a${i.toString(36)}` : null,
        at, at, status === 'archived' ? new Date().toISOString() : null,
      );
    }
  });
  for (let from = 0; from < n; from += 5000) batch(from, Math.min(n, from + 5000));
  db.pragma('wal_checkpoint(TRUNCATE)');
  db.exec('ANALYZE');
  db.close();
  done();
  console.log(`seeded ${n} captures in ${((Date.now() - started) / 1000).toFixed(1)} s (${folder})`);
  return { dataDir, libraryDir };
}

// ---- measuring -------------------------------------------------------------------------------

const COLUMNS =
  'seq, id, workspace_id, project_id, title, url, source, notes, notes_format, footnote, summary, tags, auto_summary, auto_tags, ' +
  'category, status, image_name, file_name, file_size, mime_type, display_layout, file_path, board_column, board_position, fi, ' +
  'r2_keys, created_at, updated_at, archived_at';
const cursorOf = (row) => Buffer.from(`v1|${row.created_at}|${row.id}`).toString('base64url');

async function measure(n) {
  const { dataDir, libraryDir } = await seed(n);
  const db = new Sqlite(path.join(dataDir, 'halvi.db'), { readonly: true });
  const ws = db.prepare('SELECT id FROM workspaces WHERE is_default = 1').get().id;
  const project = db.prepare('SELECT project_id AS id FROM captures WHERE workspace_id = ? AND project_id IS NOT NULL GROUP BY project_id ORDER BY count(*) DESC LIMIT 1').get(ws).id;
  const total = db.prepare('SELECT count(*) AS n FROM captures WHERE workspace_id = ?').get(ws).n;
  const rand = prng(7);
  const positions = Array.from({ length: 50 }, () =>
    db.prepare('SELECT created_at, id FROM captures WHERE workspace_id = ? ORDER BY created_at DESC, id DESC LIMIT 1 OFFSET ?').get(ws, Math.floor(rand() * (total - 200))),
  );

  const firstPage = db.prepare(`SELECT ${COLUMNS} FROM captures WHERE workspace_id = ? ORDER BY created_at DESC, id DESC LIMIT ?`);
  const deepPage = db.prepare(`SELECT ${COLUMNS} FROM captures WHERE workspace_id = ? AND (created_at, id) < (?, ?) ORDER BY created_at DESC, id DESC LIMIT ?`);
  const projectPage = db.prepare(`SELECT ${COLUMNS} FROM captures WHERE workspace_id = ? AND project_id = ? ORDER BY created_at DESC, id DESC LIMIT ?`);
  const counts = db.prepare('SELECT project_key, n FROM capture_counts WHERE workspace_id = ? AND n > 0');

  const server = await startServer(dataDir, libraryDir);
  const rows = [];
  try {
    const scenarios = [
      ['list, first page of 100', 'list', [`/api/captures?workspaceId=${ws}&limit=100`], () => firstPage.all(ws, 101)],
      ['list, deep pages of 100', 'list', positions.map((p) => `/api/captures?workspaceId=${ws}&limit=100&cursor=${cursorOf(p)}`), (i) => deepPage.all(ws, positions[i].created_at, positions[i].id, 101)],
      ['list, one project, 100', 'list', [`/api/captures?workspaceId=${ws}&projectId=${project}&limit=100`], () => projectPage.all(ws, project, 101)],
      ['counts', 'counts', [`/api/captures/counts?workspaceId=${ws}`], () => counts.all(ws)],
    ];
    for (const [name, kind, targets, query] of scenarios) {
      const viaHttp = await timeOverHttp(server.port, targets, { requests: REQUESTS, concurrency: CONCURRENCY, agent });
      const direct = timeBare(query, positions.length, REQUESTS);
      const target = TARGETS[n]?.[kind];
      rows.push({ n, name, viaHttp, direct, target });
    }
  } finally {
    await server.stop();
    db.close();
  }
  return rows;
}

console.log(`data server capture lists: ${REQUESTS} requests per scenario, ${CONCURRENCY} at once, ${os.cpus().length} cores`);
console.log(`${'captures'.padEnd(9)} ${'scenario'.padEnd(26)} ${'http p50'.padStart(8)} ${'http p95'.padStart(8)} ${'sql p50'.padStart(8)} ${'sql p95'.padStart(8)} ${'p95 ratio'.padStart(9)}  target p95`);
let missed = 0;
for (const n of SIZES) {
  for (const row of await measure(n)) {
    const ok = row.target === undefined || row.viaHttp.p95 <= row.target;
    if (!ok) missed += 1;
    console.log(
      `${String(row.n).padEnd(9)} ${row.name.padEnd(26)} ${fmt(row.viaHttp.p50)} ${fmt(row.viaHttp.p95)} ${fmt(row.direct.p50)} ${fmt(row.direct.p95)} ${(row.viaHttp.p95 / Math.max(row.direct.p95, 0.001)).toFixed(1).padStart(8)}x  ${row.target === undefined ? '-' : `≤ ${row.target} ms ${ok ? 'ok' : 'MISSED'}`}`,
    );
  }
}
agent.destroy();
console.log(missed === 0 ? 'all targets held' : `${missed} target(s) missed`);
