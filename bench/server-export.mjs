#!/usr/bin/env node
// Full export of the bundled data server over real HTTP on seeded libraries (10,000 and 100,000
// captures by default): time, bytes, the server's resident memory before and at its peak, and
// whether the captures came oldest first. Beside it, the same rows read and encoded bare in this
// process. Prints figures; run on demand: node bench/server-export.mjs [sizes…]
// Seeds are cached in the temp folder (halvi-bench-export-<n>); delete them to re-seed.
import fs from 'node:fs';
import http from 'node:http';
import os from 'node:os';
import path from 'node:path';
import {
  Sqlite, call, openForSeeding, placeCapture, prng, seedFolder, seedWorkspacesAndProjects, sizesFromArgs, startServer, uuid7,
} from './lib/server.mjs';

const SIZES = sizesFromArgs();
const SEED_VERSION = 1;
const TARGETS = { 10_000: { seconds: 3 }, 100_000: { seconds: 30, rssMb: 300 } };

/** Resident and peak resident memory of a process, in MB (Linux). */
function memoryOf(pid) {
  const status = fs.readFileSync(`/proc/${pid}/status`, 'utf8');
  const field = (name) => Number(new RegExp(`^${name}:\\s+(\\d+) kB`, 'm').exec(status)?.[1] ?? 0) / 1024;
  return { rss: field('VmRSS'), peak: field('VmHWM') };
}

// ---- the seed: deterministic, written straight into the schema the server made ----------------

async function seed(n) {
  const { folder, dataDir, libraryDir, cached, done } = seedFolder('export', n, SEED_VERSION);
  if (cached) return { dataDir, libraryDir };
  const started = Date.now();
  const scopes = await seedWorkspacesAndProjects(dataDir, libraryDir);

  const rand = prng(42);
  const vocabulary = Array.from({ length: 5000 }, (_, i) => `w${i.toString(36)}`);
  const word = () => vocabulary[Math.min(vocabulary.length - 1, Math.floor(Math.pow(rand(), 3) * vocabulary.length))];
  const words = (k) => Array.from({ length: k }, word).join(' ');
  const db = openForSeeding(dataDir);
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
      const { ms, at, project, workspaceId, status } = placeCapture(rand, i, base, scopes);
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
  done();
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
