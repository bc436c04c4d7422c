#!/usr/bin/env node
// Full export of the bundled data server over real HTTP on seeded libraries (10,000 and 100,000
// captures by default): time, bytes, the server's resident memory before and at its peak, and
// whether the captures came oldest first. Beside it, the same rows read and encoded bare in this
// process. Prints figures; run on demand: node bench/server-export.mjs [sizes…]
// Seeds are cached in the temp folder (halvi-bench-export-<n>); delete them to re-seed.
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
const SEED_VERSION = 1;
const TARGETS = { 10_000: { seconds: 3 }, 100_000: { seconds: 30, rssMb: 300 } };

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

const freePort = () =>
  new Promise((resolve) => {
    const probe = net.createServer().listen(0, '127.0.0.1', () => {
      const { port } = probe.address();
      probe.close(() => resolve(port));
    });
  });

function call(port, target, method = 'GET', body) {
  return new Promise((resolve, reject) => {
    const payload = body === undefined ? undefined : Buffer.from(JSON.stringify(body));
    const headers = { Host: `127.0.0.1:${port}` };
    if (payload) Object.assign(headers, { 'Content-Type': 'application/json', 'Content-Length': payload.length });
    const req = http.request({ host: '127.0.0.1', port, path: target, method, headers, agent: false }, (res) => {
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

/** Resident and peak resident memory of a process, in MB (Linux). */
function memoryOf(pid) {
  const status = fs.readFileSync(`/proc/${pid}/status`, 'utf8');
  const field = (name) => Number(new RegExp(`^${name}:\\s+(\\d+) kB`, 'm').exec(status)?.[1] ?? 0) / 1024;
  return { rss: field('VmRSS'), peak: field('VmHWM') };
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
  const folder = path.join(os.tmpdir(), `halvi-bench-export-${n}`);
  const marker = path.join(folder, `seeded-v${SEED_VERSION}`);
  const dataDir = path.join(folder, 'data');
  const libraryDir = path.join(folder, 'library');
  if (fs.existsSync(marker)) return { dataDir, libraryDir };
  fs.rmSync(folder, { recursive: true, force: true });
  const started = Date.now();

  const server = await startServer(dataDir, libraryDir);
  const { workspaces } = await call(server.port, '/api/workspaces');
  const wsIds = [workspaces[0].id, (await call(server.port, '/api/workspaces', 'POST', { name: 'Second' })).workspace.id];
  const projects = [];
  for (let i = 0; i < 50; i++) {
    const workspaceId = wsIds[i < 40 ? 0 : 1];
    projects.push({ id: (await call(server.port, '/api/projects', 'POST', { workspaceId, name: `Project ${i}` })).project.id, workspaceId });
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
    tags, board_column, fi, created_at, updated_at, archived_at) VALUES (?, ?, ?, ?, ?, ?, ?, 'markdown', ?, ?, ?, ?, ?, ?, ?)`);
  const insertGroup = db.prepare(`INSERT INTO capture_groups (id, workspace_id, project_id, title, notes, notes_format, sort_order,
    board_column, fi, created_at, updated_at) VALUES (?, ?, ?, ?, '', 'markdown', ?, 0, 'a0', ?, ?)`);
  const insertMember = db.prepare('INSERT INTO group_members (group_id, capture_id, position) VALUES (?, ?, ?)');
  const base = Date.now() - n * 60_000;
  let pending = [];
  let groups = 0;
  const batch = db.transaction((from, to) => {
    for (let i = from; i < to; i++) {
      const ms = base + i * 60_000 + Math.floor(rand() * 1000);
      const at = new Date(ms).toISOString();
      const project = rand() < 0.7 ? projects[Math.floor(rand() * projects.length)] : null;
      const workspaceId = project ? project.workspaceId : wsIds[rand() < 0.8 ? 0 : 1];
      const roll = rand();
      const status = roll < 0.6 ? 'ready' : roll < 0.9 ? 'inbox' : 'archived';
      const url = rand() < 0.3 ? `https://example${Math.floor(rand() * 500)}.com/${word()}` : null;
      const noteWords = Math.min(4000, Math.floor(Math.exp(3 + rand() * 2.5)));
      const id = uuid7(ms, rand);
      insert.run(
        id, workspaceId, project ? project.id : null, words(3 + Math.floor(rand() * 6)), url, url ? 'web' : 'manual', words(noteWords),
        status, JSON.stringify(rand() < 0.2 ? [word(), word()] : []), status === 'ready' ? Math.floor(rand() * 4) : null,
        status === 'ready' ? `a${i.toString(36)}` : null, at, at, status === 'archived' ? new Date().toISOString() : null,
      );
      // 3% of captures in groups of three, each group inside one workspace and project
      if (rand() < 0.03) {
        pending.push({ id, workspaceId, projectId: project ? project.id : null });
        const same = pending.filter((p) => p.workspaceId === workspaceId && p.projectId === (project ? project.id : null));
        if (same.length === 3) {
          const groupId = uuid7(ms, rand);
          insertGroup.run(groupId, workspaceId, same[0].projectId, `group ${groups}`, groups, at, at);
          same.forEach((m, position) => insertMember.run(groupId, m.id, position));
          pending = pending.filter((p) => !same.includes(p));
          groups += 1;
        }
      }
    }
  });
  for (let from = 0; from < n; from += 5000) batch(from, Math.min(n, from + 5000));
  db.pragma('wal_checkpoint(TRUNCATE)');
  db.exec('ANALYZE');
  db.close();
  fs.writeFileSync(marker, '');
  console.log(`seeded ${n} captures and ${groups} groups in ${((Date.now() - started) / 1000).toFixed(1)} s (${folder})`);
  return { dataDir, libraryDir };
}

// ---- measuring -------------------------------------------------------------------------------

/** The export over HTTP, read as it streams; memory sampled every 20 ms meanwhile. */
async function exportOverHttp(server) {
  const idle = memoryOf(server.pid);
  let peakSeen = idle.rss;
  const sampler = setInterval(() => {
    try {
      peakSeen = Math.max(peakSeen, memoryOf(server.pid).rss);
    } catch {
      // the process is gone; the run fails below
    }
  }, 20);
  const t0 = process.hrtime.bigint();
  const text = await new Promise((resolve, reject) => {
    const req = http.request(
      { host: '127.0.0.1', port: server.port, path: '/api/export', headers: { Host: `127.0.0.1:${server.port}` }, agent: false },
      (res) => {
        if (res.statusCode !== 200) reject(new Error(`export answered ${res.statusCode}`));
        const chunks = [];
        res.on('data', (c) => chunks.push(c));
        res.on('end', () => resolve(Buffer.concat(chunks).toString('utf8')));
        res.on('error', reject);
      },
    );
    req.on('error', reject);
    req.end();
  });
  const seconds = Number(process.hrtime.bigint() - t0) / 1e9;
  clearInterval(sampler);
  const after = memoryOf(server.pid);
  const bundle = JSON.parse(text);
  let ordered = true;
  for (let i = 1; i < bundle.captures.length; i++) {
    const a = bundle.captures[i - 1];
    const b = bundle.captures[i];
    if (a.createdAt > b.createdAt || (a.createdAt === b.createdAt && a.id >= b.id)) ordered = false;
  }
  return {
    seconds,
    mb: Buffer.byteLength(text) / 1024 / 1024,
    idleRss: idle.rss,
    peakRss: Math.max(peakSeen, after.peak),
    captures: bundle.captures.length,
    groups: bundle.groups.length,
    ordered,
  };
}

/** The same capture rows read in one ordered scan and encoded, in this process. */
function bareExport(dataDir) {
  const db = new Sqlite(path.join(dataDir, 'halvi.db'), { readonly: true });
  const t0 = process.hrtime.bigint();
  let bytes = 0;
  for (const row of db.prepare('SELECT * FROM captures ORDER BY created_at, id').iterate()) bytes += JSON.stringify(row).length;
  const seconds = Number(process.hrtime.bigint() - t0) / 1e9;
  db.close();
  return { seconds, bytes };
}

console.log(`data server export: ${os.cpus().length} cores`);
console.log(`${'captures'.padEnd(9)} ${'seconds'.padStart(8)} ${'bare s'.padStart(8)} ${'ratio'.padStart(6)} ${'MB'.padStart(7)} ${'idle RSS'.padStart(9)} ${'peak RSS'.padStart(9)}  order  targets`);
let missed = 0;
for (const n of SIZES) {
  const { dataDir, libraryDir } = await seed(n);
  // A copy, so the run never changes the cached seed.
  const work = fs.mkdtempSync(path.join(os.tmpdir(), 'halvi-bench-export-run-'));
  fs.cpSync(dataDir, path.join(work, 'data'), { recursive: true });
  const server = await startServer(path.join(work, 'data'), libraryDir);
  let result;
  try {
    // Start-up jobs (index checks, purges) would compete with the export: let them finish first.
    for (let i = 0; i < 600; i++) {
      const health = await call(server.port, '/api/health');
      if (health?.search?.lexical !== 'rebuilding') break;
      await new Promise((r) => setTimeout(r, 100));
    }
    await new Promise((r) => setTimeout(r, 500));
    result = await exportOverHttp(server);
  } finally {
    await server.stop();
  }
  const bare = bareExport(path.join(work, 'data'));
  fs.rmSync(work, { recursive: true, force: true });
  const target = TARGETS[n] ?? {};
  const notes = [];
  if (target.seconds !== undefined) notes.push(`≤ ${target.seconds} s ${result.seconds <= target.seconds ? 'ok' : 'MISSED'}`);
  if (target.rssMb !== undefined) notes.push(`RSS ≤ ${target.rssMb} MB ${result.peakRss <= target.rssMb ? 'ok' : 'MISSED'}`);
  if ((target.seconds !== undefined && result.seconds > target.seconds) || (target.rssMb !== undefined && result.peakRss > target.rssMb)) missed += 1;
  if (!result.ordered || result.captures !== n) missed += 1;
  console.log(
    `${String(n).padEnd(9)} ${result.seconds.toFixed(2).padStart(8)} ${bare.seconds.toFixed(2).padStart(8)} ${(result.seconds / bare.seconds).toFixed(1).padStart(5)}x ${result.mb.toFixed(1).padStart(7)} ${result.idleRss.toFixed(0).padStart(6)} MB ${result.peakRss.toFixed(0).padStart(6)} MB  ${result.ordered && result.captures === n ? 'ok   ' : 'WRONG'}  ${notes.join(', ') || '-'}`,
  );
}
console.log(missed === 0 ? 'all targets held' : `${missed} target(s) missed`);
process.exit(missed === 0 ? 0 : 1);
