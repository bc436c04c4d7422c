#!/usr/bin/env node
// List-page and counts latency of the bundled data server over real HTTP (keep-alive, 4 at once)
// on seeded libraries of 10,000 and 100,000 captures, beside the same SQL run bare on the same
// file in this process. Prints figures; run on demand: node bench/server-captures.mjs [sizes…]
// Seeds are cached in the temp folder (halvi-bench-captures-<n>); delete them to re-seed.
import os from 'node:os';
import path from 'node:path';
import { Sqlite, fmt, keepAliveAgent, seedCaptures, sizesFromArgs, startServer, timeBare, timeOverHttp } from './lib/server.mjs';

const SIZES = sizesFromArgs();
const REQUESTS = 400;
const CONCURRENCY = 4;
const TARGETS = { 10_000: { list: 15, counts: 10 }, 100_000: { list: 30, counts: 25 } };

const agent = keepAliveAgent(CONCURRENCY);

// ---- measuring -------------------------------------------------------------------------------

const COLUMNS =
  'seq, id, workspace_id, project_id, title, url, source, notes, notes_format, footnote, summary, tags, auto_summary, auto_tags, ' +
  'category, status, image_name, file_name, file_size, mime_type, display_layout, file_path, board_column, board_position, fi, ' +
  'r2_keys, created_at, updated_at, archived_at';
const cursorOf = (row) => Buffer.from(`v1|${row.created_at}|${row.id}`).toString('base64url');

async function measure(n) {
  const { dataDir, libraryDir } = await seedCaptures(n);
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
