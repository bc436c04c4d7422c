#!/usr/bin/env node
// List-page and counts latency of the bundled data server over real HTTP (keep-alive, 4 at once)
// on seeded libraries of 10,000 and 100,000 captures, beside the same SQL run bare on the same
// file in this process. Prints figures; run on demand: node bench/server-captures.mjs [sizes…]
// Seeds are cached in the temp folder (halvi-bench-captures-<n>); delete them to re-seed.
import { spawn } from 'node:child_process';
import fs from 'node:fs';
import http from 'node:http';
import { createRequire } from 'node:module';
import net from 'node:net';
import os from 'node:os';
import path from 'node:path';
import { fileURLToPath } from 'node:url';

const root = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '..');
const sizes = process.argv.slice(2).map(Number).filter((n) => n > 0);
const SIZES = sizes.length ? sizes : [10_000, 100_000];
const REQUESTS = 400;
const CONCURRENCY = 4;
const SEED_VERSION = 1;
const TARGETS = { 10_000: { list: 15, counts: 10 }, 100_000: { list: 30, counts: 25 } };

// The laid-out application when it is at least as new as the bundle, else the bundle itself.
const laidOut = path.join(root, 'build/resources/sidecar');
const bundle = path.join(root, 'server/dist');
const mtime = (file) => (fs.existsSync(file) ? fs.statSync(file).mtimeMs : 0);
const sidecar =
  fs.existsSync(path.join(laidOut, 'node-server')) && mtime(path.join(laidOut, 'server.mjs')) >= mtime(path.join(bundle, 'server.mjs')) ? laidOut : bundle;
const runtime = sidecar === laidOut ? path.join(laidOut, 'node-server') : process.execPath;
if (!fs.existsSync(path.join(sidecar, 'server.mjs'))) {
  console.error('Build the data server first: make server');
  process.exit(1);
}
const require = createRequire(path.join(root, 'server/package.json'));
const Sqlite = require('better-sqlite3');

// ---- the server process ----------------------------------------------------------------------

const freePort = () =>
  new Promise((resolve) => {
    const probe = net.createServer().listen(0, '127.0.0.1', () => {
      const { port } = probe.address();
      probe.close(() => resolve(port));
    });
  });

const agent = new http.Agent({ keepAlive: true, maxSockets: CONCURRENCY });

function get(port, target, method = 'GET', body) {
  return new Promise((resolve, reject) => {
    const payload = body === undefined ? undefined : Buffer.from(JSON.stringify(body));
    const headers = { Host: `127.0.0.1:${port}` };
    if (payload) Object.assign(headers, { 'Content-Type': 'application/json', 'Content-Length': payload.length });
    const req = http.request({ host: '127.0.0.1', port, path: target, method, headers, agent }, (res) => {
      const chunks = [];
      res.on('data', (c) => chunks.push(c));
      res.on('end', () => {
        const text = Buffer.concat(chunks).toString('utf8');
        if (res.statusCode >= 300) reject(new Error(`${method} ${target}: ${res.statusCode} ${text.slice(0, 200)}`));
        else resolve(text === '' ? null : JSON.parse(text));
      });
    });
    req.on('error', reject);
    req.end(payload);
  });
}

async function startServer(dataDir, libraryDir) {
  const port = await freePort();
  const child = spawn(runtime, [path.join(sidecar, 'server.mjs')], {
    cwd: sidecar,
    stdio: ['ignore', 'ignore', 'inherit'],
    env: { PATH: process.env.PATH, PORT: String(port), HOSTNAME: '127.0.0.1', HALVI_DATA_DIR: dataDir, HALVI_LIBRARY_DIR: libraryDir },
  });
  for (let i = 0; ; i++) {
    try {
      await get(port, '/api/health');
      break;
    } catch {
      if (child.exitCode !== null || i > 3000) throw new Error('the data server did not start');
      await new Promise((r) => setTimeout(r, 10));
    }
  }
  return {
    port,
    stop: () =>
      new Promise((resolve) => {
        if (child.exitCode !== null) return resolve();
        child.once('exit', resolve);
        child.kill('SIGKILL');
      }),
  };
}

// ---- the seed: deterministic, written straight into the schema the server made ----------------

function prng(seed) {
  let s = seed >>> 0;
  return () => {
    s = (s + 0x6d2b79f5) >>> 0;
    let t = s;
    t = Math.imul(t ^ (t >>> 15), t | 1);
    t ^= t + Math.imul(t ^ (t >>> 7), t | 61);
    return ((t ^ (t >>> 14)) >>> 0) / 4294967296;
  };
}

const uuid7 = (ms, rand) => {
  const hex = (n, w) => Math.floor(n).toString(16).padStart(w, '0');
  const t = hex(ms, 12);
  return `${t.slice(0, 8)}-${t.slice(8)}-7${hex(rand() * 0xfff, 3)}-${hex(0x8000 + rand() * 0x3fff, 4)}-${hex(rand() * 0xffffffff, 8)}${hex(rand() * 0xffff, 4)}`;
};

async function seed(n) {
  const folder = path.join(os.tmpdir(), `halvi-bench-captures-${n}`);
  const marker = path.join(folder, `seeded-v${SEED_VERSION}`);
  const dataDir = path.join(folder, 'data');
  const libraryDir = path.join(folder, 'library');
  if (fs.existsSync(marker)) return { dataDir, libraryDir };
  fs.rmSync(folder, { recursive: true, force: true });
  const started = Date.now();

  const server = await startServer(dataDir, libraryDir);
  const { workspaces } = await get(server.port, '/api/workspaces');
  const wsIds = [workspaces[0].id, (await get(server.port, '/api/workspaces', 'POST', { name: 'Second' })).workspace.id];
  const projects = [];
  for (let i = 0; i < 50; i++) {
    const workspaceId = wsIds[i < 40 ? 0 : 1];
    projects.push({ id: (await get(server.port, '/api/projects', 'POST', { workspaceId, name: `Project ${i}` })).project.id, workspaceId });
  }
  await server.stop();

  const rand = prng(42);
  const vocabulary = Array.from({ length: 5000 }, (_, i) => `w${i.toString(36)}`);
  const word = () => vocabulary[Math.min(vocabulary.length - 1, Math.floor(Math.pow(rand(), 3) * vocabulary.length))];
  const words = (k) => Array.from({ length: k }, word).join(' ');
  const db = new Sqlite(path.join(dataDir, 'halvi.db'));
  db.pragma('journal_mode = WAL');
  db.pragma('synchronous = OFF');
  const insert = db.prepare(`INSERT INTO captures (id, workspace_id, project_id, title, url, source, notes, notes_format, status,
    board_column, fi, created_at, updated_at, archived_at) VALUES (?, ?, ?, ?, ?, ?, ?, 'markdown', ?, ?, ?, ?, ?, ?)`);
  const base = Date.now() - n * 60_000;
  const batch = db.transaction((from, to) => {
    for (let i = from; i < to; i++) {
      const ms = base + i * 60_000 + Math.floor(rand() * 1000);
      const at = new Date(ms).toISOString();
      const inProject = rand() < 0.7;
      const project = inProject ? projects[Math.floor(rand() * projects.length)] : null;
      const workspaceId = project ? project.workspaceId : wsIds[rand() < 0.8 ? 0 : 1];
      const roll = rand();
      const status = roll < 0.6 ? 'ready' : roll < 0.9 ? 'inbox' : 'archived';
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
  fs.writeFileSync(marker, '');
  console.log(`seeded ${n} captures in ${((Date.now() - started) / 1000).toFixed(1)} s (${folder})`);
  return { dataDir, libraryDir };
}

// ---- measuring -------------------------------------------------------------------------------

const percentile = (sorted, p) => sorted[Math.min(sorted.length - 1, Math.floor((p / 100) * sorted.length))];
const summary = (values) => {
  const sorted = [...values].sort((a, b) => a - b);
  return { p50: percentile(sorted, 50), p95: percentile(sorted, 95) };
};

async function overHttp(port, targets) {
  for (let i = 0; i < 40; i++) await get(port, targets[i % targets.length]); // warm
  const times = [];
  let next = 0;
  const worker = async () => {
    while (next < REQUESTS) {
      const target = targets[next++ % targets.length];
      const t0 = process.hrtime.bigint();
      await get(port, target);
      times.push(Number(process.hrtime.bigint() - t0) / 1e6);
    }
  };
  await Promise.all(Array.from({ length: CONCURRENCY }, worker));
  return summary(times);
}

function bare(run, count) {
  for (let i = 0; i < 40; i++) run(i);
  const times = [];
  for (let i = 0; i < REQUESTS; i++) {
    const t0 = process.hrtime.bigint();
    run(i % count);
    times.push(Number(process.hrtime.bigint() - t0) / 1e6);
  }
  return summary(times);
}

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
      const viaHttp = await overHttp(server.port, targets);
      const direct = bare(query, positions.length);
      const target = TARGETS[n]?.[kind];
      rows.push({ n, name, viaHttp, direct, target });
    }
  } finally {
    await server.stop();
    db.close();
  }
  return rows;
}

const fmt = (ms) => ms.toFixed(2).padStart(8);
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
