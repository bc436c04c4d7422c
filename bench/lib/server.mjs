// What the data server's benchmarks share: finding and spawning the built server, calling it over
// real HTTP, the deterministic seed's building blocks, and percentiles of timed runs.
import { fork, spawn } from 'node:child_process';
import fs from 'node:fs';
import http from 'node:http';
import { createRequire } from 'node:module';
import net from 'node:net';
import os from 'node:os';
import path from 'node:path';
import { fileURLToPath } from 'node:url';

export const root = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '../..');

// The laid-out application when it is at least as new as the bundle, else the bundle itself.
const laidOut = path.join(root, 'build/resources/sidecar');
const bundle = path.join(root, 'server/dist');
const mtime = (file) => (fs.existsSync(file) ? fs.statSync(file).mtimeMs : 0);
// BENCH_SIDECAR names another bundle, such as an older build kept to alternate with this one.
export const sidecar = process.env.BENCH_SIDECAR
  ? path.resolve(process.env.BENCH_SIDECAR)
  : fs.existsSync(path.join(laidOut, 'node-server')) && mtime(path.join(laidOut, 'server.mjs')) >= mtime(path.join(bundle, 'server.mjs'))
    ? laidOut
    : bundle;
export const runtime = sidecar === laidOut ? path.join(laidOut, 'node-server') : process.execPath;
export const serverScript = path.join(sidecar, 'server.mjs');
if (!fs.existsSync(serverScript)) {
  console.error('Build the data server first: make server');
  process.exit(1);
}

/** better-sqlite3 as the server's own package has it, for the seeds and the bare queries. */
export const Sqlite = createRequire(path.join(root, 'server/package.json'))('better-sqlite3');

/**
 * The bare FTS5 ranking of a MATCH over the index's two tables (short fields, long text), each
 * ranked by its own bm25: what a search costs before any of the server's own work.
 */
export function bareRanking(db, limit = 50) {
  const statements = ['captures_short_fts', 'captures_long_fts'].map((table) =>
    db.prepare(`SELECT rowid FROM ${table} WHERE ${table} MATCH ? ORDER BY rank LIMIT ${limit}`),
  );
  return { all: (match) => statements.flatMap((statement) => statement.all(match)) };
}

export const freePort = () =>
  new Promise((resolve) => {
    const probe = net.createServer().listen(0, '127.0.0.1', () => {
      const { port } = probe.address();
      probe.close(() => resolve(port));
    });
  });

export const keepAliveAgent = (sockets) => new http.Agent({ keepAlive: true, maxSockets: sockets });

const HEAD_END = Buffer.from('\r\n\r\n');

/**
 * A keep-alive connection for timing GETs of large answers, as curl reads them: the socket reads
 * into one buffer it reuses, and the body's bytes are counted to its Content-Length. node:http's
 * client copies every 64 KB of a body into a new Buffer (fresh memory, page faults and all), 2-3 ms
 * of CPU per 1.4 MB answer on the benchmark's own two cores, with a tail of 10-20 ms.
 * `get(target)` resolves to the body's length; an answer other than 200, or one without a
 * Content-Length, rejects.
 */
export function rawGetConnection(port) {
  const buffer = Buffer.allocUnsafe(256 * 1024);
  let waiting = null;
  let head = null; // the headers so far, while they come in pieces
  let length = -1; // the body's length once the headers are in
  let received = 0;
  const settle = (outcome) => {
    const w = waiting;
    waiting = null;
    length = -1;
    received = 0;
    if (outcome instanceof Error) w?.reject(outcome);
    else w?.resolve(outcome);
  };
  const onData = (n, chunkBuffer) => {
    if (length < 0) {
      const chunk = head ? Buffer.concat([head, chunkBuffer.subarray(0, n)]) : chunkBuffer.subarray(0, n);
      const end = chunk.indexOf(HEAD_END);
      if (end < 0) {
        head = Buffer.from(chunk);
        return;
      }
      head = null;
      const text = chunk.latin1Slice(0, end);
      const status = Number(text.slice(9, 12));
      const declared = /\r\ncontent-length: *(\d+)/i.exec(text);
      if (status !== 200 || !declared) {
        socket.destroy();
        settle(new Error(`${waiting?.target}: ${status}${declared ? '' : ' without a Content-Length'}`));
        return;
      }
      length = Number(declared[1]);
      received = chunk.length - end - HEAD_END.length;
    } else received += n;
    if (received >= length) settle(length);
  };
  const socket = net.connect({ host: '127.0.0.1', port, onread: { buffer, callback: onData } });
  socket.setNoDelay(true);
  const connected = new Promise((resolve, reject) => socket.once('connect', resolve).once('error', reject));
  socket.on('error', (error) => settle(error));
  socket.on('close', () => settle(new Error('the connection closed')));
  return {
    async get(target) {
      await connected;
      return new Promise((resolve, reject) => {
        waiting = { resolve, reject, target };
        socket.write(`GET ${target} HTTP/1.1\r\nHost: 127.0.0.1:${port}\r\n\r\n`);
      });
    },
    close: () => socket.destroy(),
  };
}

/** A JSON call that must answer below 300; resolves to the parsed body (null when empty). */
export function call(port, target, { method = 'GET', body, agent = false } = {}) {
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

/** The built server on a free port over the given folders, once it answers its health check. */
export async function startServer(dataDir, libraryDir, extraEnv = {}) {
  const port = await freePort();
  const child = spawn(runtime, [serverScript], {
    cwd: sidecar,
    stdio: ['ignore', 'ignore', 'inherit'],
    env: { PATH: process.env.PATH, PORT: String(port), HOSTNAME: '127.0.0.1', HALVI_DATA_DIR: dataDir, HALVI_LIBRARY_DIR: libraryDir, ...extraEnv },
  });
  for (let i = 0; ; i++) {
    try {
      await call(port, '/api/health');
      break;
    } catch {
      if (child.exitCode !== null || i > 3000) throw new Error('the data server did not start');
      await new Promise((r) => setTimeout(r, 10));
    }
  }
  return {
    port,
    pid: child.pid,
    stop: () =>
      new Promise((resolve) => {
        if (child.exitCode !== null) return resolve();
        child.once('exit', resolve);
        child.kill('SIGKILL');
      }),
  };
}

/** Resolves once the server's search index is built (its health says lexical "ready"). */
export async function indexReady(port) {
  for (;;) {
    const health = await call(port, '/api/health');
    if (health.search.lexical === 'ready') return;
    await new Promise((r) => setTimeout(r, 200));
  }
}

/**
 * A seed written straight into the file has no search index: the server builds it after it starts
 * listening, as it would for an older database. Then the index is merged and the planner's
 * statistics made. Resolves to the seconds it took.
 */
export async function indexSeed(dataDir, libraryDir) {
  const started = Date.now();
  const server = await startServer(dataDir, libraryDir);
  await indexReady(server.port);
  await server.stop();
  const tidy = new Sqlite(path.join(dataDir, 'halvi.db'));
  for (const table of ['captures_short_fts', 'captures_long_fts']) tidy.exec(`INSERT INTO ${table} (${table}) VALUES ('optimize')`);
  tidy.exec('ANALYZE');
  tidy.pragma('wal_checkpoint(TRUNCATE)');
  tidy.close();
  return (Date.now() - started) / 1000;
}

/** Sizes from the command line, else the default ones. */
export function sizesFromArgs(defaults = [10_000, 100_000]) {
  const sizes = process.argv.slice(2).map(Number).filter((n) => n > 0);
  return sizes.length ? sizes : defaults;
}

// ---- seeds ------------------------------------------------------------------------------------

export function prng(seed) {
  let s = seed >>> 0;
  return () => {
    s = (s + 0x6d2b79f5) >>> 0;
    let t = s;
    t = Math.imul(t ^ (t >>> 15), t | 1);
    t ^= t + Math.imul(t ^ (t >>> 7), t | 61);
    return ((t ^ (t >>> 14)) >>> 0) / 4294967296;
  };
}

export const uuid7 = (ms, rand) => {
  const hex = (n, w) => Math.floor(n).toString(16).padStart(w, '0');
  const t = hex(ms, 12);
  return `${t.slice(0, 8)}-${t.slice(8)}-7${hex(rand() * 0xfff, 3)}-${hex(0x8000 + rand() * 0x3fff, 4)}-${hex(rand() * 0xffffffff, 8)}${hex(rand() * 0xffff, 4)}`;
};

/**
 * The cached seed folder of one benchmark and size (halvi-bench-<name>-<n> in the temp folder);
 * `cached` when a seed of this version is already there, else the folder is emptied for a new one.
 */
export function seedFolder(name, n, version) {
  const folder = path.join(os.tmpdir(), `halvi-bench-${name}-${n}`);
  const marker = path.join(folder, `seeded-v${version}`);
  const dataDir = path.join(folder, 'data');
  const libraryDir = path.join(folder, 'library');
  const cached = fs.existsSync(marker);
  if (!cached) fs.rmSync(folder, { recursive: true, force: true });
  return { folder, dataDir, libraryDir, cached, done: () => fs.writeFileSync(marker, '') };
}

/**
 * Lets the server make its schema and the seed's two workspaces and 50 projects (40 in the
 * default workspace), then stops it so the captures can be written straight into the file.
 */
export async function seedWorkspacesAndProjects(dataDir, libraryDir) {
  const server = await startServer(dataDir, libraryDir);
  const post = (target, body) => call(server.port, target, { method: 'POST', body });
  const { workspaces } = await call(server.port, '/api/workspaces');
  const wsIds = [workspaces[0].id, (await post('/api/workspaces', { name: 'Second' })).workspace.id];
  const projects = [];
  for (let i = 0; i < 50; i++) {
    const workspaceId = wsIds[i < 40 ? 0 : 1];
    projects.push({ id: (await post('/api/projects', { workspaceId, name: `Project ${i}` })).project.id, workspaceId });
  }
  await server.stop();
  return { wsIds, projects };
}

/**
 * Where the i-th seeded capture sits: a minute after the one before, 70% in a project, the rest
 * mostly in the default workspace; 60% ready, 30% in the inbox, 10% archived.
 */
export function placeCapture(rand, i, base, { wsIds, projects }) {
  const ms = base + i * 60_000 + Math.floor(rand() * 1000);
  const at = new Date(ms).toISOString();
  const project = rand() < 0.7 ? projects[Math.floor(rand() * projects.length)] : null;
  const workspaceId = project ? project.workspaceId : wsIds[rand() < 0.8 ? 0 : 1];
  const roll = rand();
  const status = roll < 0.6 ? 'ready' : roll < 0.9 ? 'inbox' : 'archived';
  return { ms, at, project, workspaceId, status };
}

/** The seed's database opened for fast bulk writing. */
export function openForSeeding(dataDir) {
  const db = new Sqlite(path.join(dataDir, 'halvi.db'));
  db.pragma('journal_mode = WAL');
  db.pragma('synchronous = OFF');
  return db;
}

const CAPTURES_SEED_VERSION = 1;

/**
 * The captures benchmarks' library of `n` captures, deterministic and written straight into the
 * schema the server made; cached in the temp folder (halvi-bench-captures-<n>).
 */
export async function seedCaptures(n) {
  const { folder, dataDir, libraryDir, cached, done } = seedFolder('captures', n, CAPTURES_SEED_VERSION);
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

// ---- measuring --------------------------------------------------------------------------------

const percentile = (sorted, p) => sorted[Math.min(sorted.length - 1, Math.floor((p / 100) * sorted.length))];
export const summary = (values) => {
  const sorted = [...values].sort((a, b) => a - b);
  return { p50: percentile(sorted, 50), p95: percentile(sorted, 95) };
};

const millisSince = (t0) => Number(process.hrtime.bigint() - t0) / 1e6;

/**
 * `requests` GETs spread over `targets`, `concurrency` at once through `agent`, after 40 warm-up
 * calls whose answers go to `check`; p50 and p95 in ms.
 */
export async function timeOverHttp(port, targets, { requests, concurrency, agent, check = () => {} }) {
  for (let i = 0; i < 40; i++) check(await call(port, targets[i % targets.length], { agent }));
  const times = [];
  let next = 0;
  const worker = async () => {
    while (next < requests) {
      const target = targets[next++ % targets.length];
      const t0 = process.hrtime.bigint();
      await call(port, target, { agent });
      times.push(millisSince(t0));
    }
  };
  await Promise.all(Array.from({ length: concurrency }, worker));
  return summary(times);
}

/** `run(i)` for i over 0..count-1, `requests` times after 40 warm-up runs; p50 and p95 in ms. */
export function timeBare(run, count, requests) {
  for (let i = 0; i < 40; i++) run(i % count);
  const times = [];
  for (let i = 0; i < requests; i++) {
    const t0 = process.hrtime.bigint();
    run(i % count);
    times.push(millisSince(t0));
  }
  return summary(times);
}

export const fmt = (ms) => ms.toFixed(2).padStart(8);

/**
 * The bare list server (bare-list-server.mjs) on a free port over the database at `dbPath`.
 * `add(page)` gives it a list page `{ sql, where, params, bytes }` or a search `{ match, ids, bytes }`
 * and resolves to the page's number, for the paths that bare-list-server.mjs answers.
 */
export async function startBareListServer(dbPath) {
  const child = fork(path.join(root, 'bench/lib/bare-list-server.mjs'), [], { serialization: 'advanced', stdio: ['ignore', 'ignore', 'inherit', 'ipc'] });
  const next = () => new Promise((resolve) => child.once('message', resolve));
  child.send({ dbPath });
  const { port } = await next();
  return {
    port,
    add: async (page) => {
      child.send(page);
      return (await next()).page;
    },
    stop: () =>
      new Promise((resolve) => {
        if (child.exitCode !== null) return resolve();
        child.once('exit', resolve);
        child.kill('SIGKILL');
      }),
  };
}
