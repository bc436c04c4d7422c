#!/usr/bin/env node
// The data server at scale with real-size documents: a library of 100,000 captures (by default)
// whose notes are this machine's manual pages and package documentation (2-200 KB, median near
// 10 KB), 7.5% of them with an uploaded image. Over real HTTP, with 4 clients and one at a time, it
// prints p50/p95 of list pages under every filter and of searches of every kind under every filter,
// each beside its floor answered by a bare node:http server of the same runtime to the same clients
// (bench/lib/bare-list-server.mjs), and the ratios to it:
//   list pages: a well-built peer, the same rows written as JSON records by SQLite per request;
//   searches: the bare FTS5 ranking doing the server's ranking work (each table's newest 2,000
//   matches ranked by bm25), then the same records the server answered with.
// Then p50/p95 of writes with 4 clients; the health check's p99 while export, re-import, an index
// rebuild and the uploads sweep run; and spawn to first health. Two floor rows without targets
// follow each list row: the same answer bytes served bare, and the bare query with JSON.stringify.
// Run on demand, pinned to two cores:
//   taskset -c 0,1 node bench/server-scale.mjs [captures] [spawn lists searches writes background]
// (BENCH_REQUESTS=40 for fewer requests per row on a busy machine; BENCH_KINDS="rare word,typo" for
// those kinds of search only; BENCH_SIDECAR=<folder> for another build of the server, to alternate
// an older one with this in one sitting)
// The seed is cached in the temp folder (halvi-bench-scale-<n>); delete it to re-seed. Runs change
// only what they restore: edits are written back, created captures and files are deleted.
import fs from 'node:fs';
import http from 'node:http';
import os from 'node:os';
import path from 'node:path';
import { machineDocuments } from './lib/documents.mjs';
import {
  Sqlite, call, indexReady, indexSeed, fmt, keepAliveAgent, openForSeeding, placeCapture, prng, rawGetConnection, seedFolder, startBareListServer, seedWorkspacesAndProjects, sizesFromArgs, startServer,
  summary, uuid7,
} from './lib/server.mjs';

const [N] = sizesFromArgs([100_000]);
const ALL_SECTIONS = ['spawn', 'lists', 'searches', 'writes', 'background'];
const picked = process.argv.slice(2).filter((a) => ALL_SECTIONS.includes(a));
const SECTIONS = new Set(picked.length ? picked : ALL_SECTIONS);
const SEED_VERSION = 1;
const CLIENTS = 4;
// Requests per row (4 at once), and half as many one at a time; fewer with BENCH_REQUESTS on a busy machine.
const REQUESTS = Number(process.env.BENCH_REQUESTS) || 100;
const IMAGE_SHARE = 7541 / 100_000;
const NOTES_MAX = 200 * 1024;
// Ratios are to the floor's p95 with the same clients: 4 at once, and one at a time.
const TARGETS = { listRatio: 1.1, searchP95: 60, searchRatio: 2, writeP95: 20, healthP99: 50, spawnMs: 500 };

const CAPTURE_COLUMNS =
  'seq, id, workspace_id, project_id, title, url, source, notes, notes_format, footnote, summary, tags, auto_summary, auto_tags, ' +
  'category, status, image_name, file_name, file_size, mime_type, display_layout, file_path, board_column, board_position, fi, ' +
  'r2_keys, created_at, updated_at, archived_at';
const PNG = Buffer.from('89504e470d0a1a0a0000000d4948445200000001000000010806000000', 'hex');

// ---- the seed ---------------------------------------------------------------------------------

/** A normal deviate (Box-Muller) for the log-normal sizes of the notes. */
const normal = (rand) => Math.sqrt(-2 * Math.log(1 - rand())) * Math.cos(2 * Math.PI * rand());

/** Notes of about `size` characters: the document itself, then the ones after it, cut at a line. */
function notesOf(docs, first, size) {
  let text = docs[first].text.slice(0, NOTES_MAX);
  for (let d = first + 1; text.length < size; d++) text += `\n\n${docs[d % docs.length].text.slice(0, NOTES_MAX)}`;
  if (text.length <= size) return text;
  const cut = text.lastIndexOf('\n', size);
  return text.slice(0, cut > size / 2 ? cut : size);
}

async function seed(n) {
  const { folder, dataDir, libraryDir, cached, done } = seedFolder('scale', n, SEED_VERSION);
  if (cached) return { dataDir, libraryDir };
  const started = Date.now();
  const docs = machineDocuments();
  if (docs.length < 1000) throw new Error(`only ${docs.length} documents on this machine: install manual pages first`);
  const scopes = await seedWorkspacesAndProjects(dataDir, libraryDir);
  const rand = prng(42);
  const db = openForSeeding(dataDir);
  const insert = db.prepare(`INSERT INTO captures (id, workspace_id, project_id, title, url, source, notes, notes_format, footnote,
    summary, tags, status, image_name, file_name, file_size, mime_type, board_column, fi, created_at, updated_at, archived_at)
    VALUES (?, ?, ?, ?, ?, ?, ?, 'markdown', '', NULL, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)`);
  const uploads = path.join(dataDir, 'uploads');
  const base = Date.now() - n * 60_000;
  const batch = db.transaction((from, to) => {
    for (let i = from; i < to; i++) {
      const { ms, at, project, workspaceId, status } = placeCapture(rand, i, base, scopes);
      const id = uuid7(ms, rand);
      const first = Math.floor(rand() * docs.length);
      const size = Math.min(NOTES_MAX, Math.max(2048, Math.round(10_240 * Math.exp(0.9 * normal(rand)))));
      const url = rand() < 0.3 ? `https://manpages.example/${encodeURIComponent(docs[first].name)}` : null;
      const image = rand() < IMAGE_SHARE ? `${id}.png` : null;
      if (image) fs.writeFileSync(path.join(uploads, image), PNG);
      const tags = rand() < 0.2 ? JSON.stringify([docs[(first + 1) % docs.length].name.slice(0, 30)]) : '[]';
      insert.run(
        id, workspaceId, project ? project.id : null, docs[first].title.slice(0, 300), url, url ? 'web' : 'manual', notesOf(docs, first, size),
        tags, status, image, image ? 'screenshot.png' : null, image ? PNG.length : null, image ? 'image/png' : null,
        status === 'ready' ? Math.floor(rand() * 4) : null, status === 'ready' ? `a${i.toString(36)}` : null, at, at,
        status === 'archived' ? new Date().toISOString() : null,
      );
    }
  });
  for (let from = 0; from < n; from += 2000) batch(from, Math.min(n, from + 2000));
  db.pragma('wal_checkpoint(TRUNCATE)');
  db.close();

  const indexing = Date.now();
  const indexSeconds = await indexSeed(dataDir, libraryDir);
  done();
  console.log(
    `seeded ${n} captures from ${docs.length} documents in ${((indexing - started) / 1000).toFixed(1)} s, indexed by the server in ${indexSeconds.toFixed(1)} s (${folder})`,
  );
  return { dataDir, libraryDir };
}


// ---- timing -----------------------------------------------------------------------------------

const millisSince = (t0) => Number(process.hrtime.bigint() - t0) / 1e6;

/** `tasks` (functions returning promises) run `concurrency` at once; p50 and p95 in ms. */
async function timeTasks(tasks, concurrency) {
  const times = [];
  let next = 0;
  const worker = async () => {
    while (next < tasks.length) {
      const task = tasks[next++];
      const t0 = process.hrtime.bigint();
      await task();
      times.push(millisSince(t0));
    }
  };
  await Promise.all(Array.from({ length: concurrency }, worker));
  return summary(times);
}

/** A GET read to its end but not parsed: the client's own JSON parse is no part of the server's time. */
function getBytes(port, target, agent) {
  return new Promise((resolve, reject) => {
    const req = http.request({ host: '127.0.0.1', port, path: target, headers: { Host: `127.0.0.1:${port}` }, agent }, (res) => {
      let bytes = 0;
      res.on('data', (c) => (bytes += c.length));
      res.on('end', () => (res.statusCode === 200 ? resolve(bytes) : reject(new Error(`${target}: ${res.statusCode}`))));
      res.on('error', reject);
    });
    req.on('error', reject);
    req.end();
  });
}

/** A GET's body as it came, unparsed. */
function getBody(port, target) {
  return new Promise((resolve, reject) => {
    http.get({ host: '127.0.0.1', port, path: target, headers: { Host: `127.0.0.1:${port}` }, agent: false }, (res) => {
      const chunks = [];
      res.on('data', (c) => chunks.push(c));
      res.on('end', () => (res.statusCode === 200 ? resolve(Buffer.concat(chunks)) : reject(new Error(`${target}: ${res.statusCode}`))));
      res.on('error', reject);
    }).on('error', reject);
  });
}

/**
 * GETs of `targets` with 4 clients, then one at a time; warm-up first unless the caller warmed them.
 * Each client is a bare keep-alive connection that reads an answer to its end without parsing it
 * (rawGetConnection): the clients share the server's two cores, and what they spend is no part of
 * the server's time.
 */
async function timeGets(port, targets, { warm = true } = {}) {
  const free = Array.from({ length: CLIENTS }, () => rawGetConnection(port));
  const all = [...free];
  const get = async (target) => {
    const connection = free.pop();
    try {
      await connection.get(target);
    } finally {
      free.push(connection);
    }
  };
  try {
    if (warm) for (let i = 0; i < 20; i++) await get(targets[i % targets.length]);
    const tasks = Array.from({ length: REQUESTS }, (_, i) => () => get(targets[i % targets.length]));
    const together = await timeTasks(tasks, CLIENTS);
    const alone = await timeTasks(tasks.slice(0, REQUESTS / 2), 1);
    return { together, alone };
  } finally {
    for (const connection of all) connection.close();
  }
}

/** Health answers back to back while `work` runs; p99 and the worst, in ms. */
async function healthDuring(port, work) {
  const agent = keepAliveAgent(1);
  const times = [];
  let running = true;
  const probe = (async () => {
    while (running) {
      const t0 = process.hrtime.bigint();
      await call(port, '/api/health', { agent });
      times.push(millisSince(t0));
      await new Promise((r) => setTimeout(r, 2));
    }
  })();
  const t0 = process.hrtime.bigint();
  try {
    await work();
  } finally {
    running = false;
    await probe;
    agent.destroy();
  }
  const sorted = times.sort((a, b) => a - b);
  return { p99: sorted[Math.min(sorted.length - 1, Math.floor(sorted.length * 0.99))] ?? 0, max: sorted[sorted.length - 1] ?? 0, n: sorted.length, seconds: millisSince(t0) / 1000 };
}

// ---- scenarios --------------------------------------------------------------------------------

function filtersOf(db) {
  const ws = db.prepare('SELECT id FROM workspaces WHERE is_default = 1').get().id;
  const project = db.prepare('SELECT id FROM projects WHERE workspace_id = ? ORDER BY created_at LIMIT 1').get(ws).id;
  return [
    ['none', { workspaceId: ws }, { where: 'workspace_id = ?', params: [ws] }],
    ['not archived', { workspaceId: ws, excludeArchived: '1' }, { where: "workspace_id = ? AND status != 'archived'", params: [ws] }],
    ['status ready', { workspaceId: ws, status: 'ready' }, { where: "workspace_id = ? AND status = 'ready'", params: [ws] }],
    ['status inbox', { workspaceId: ws, status: 'inbox' }, { where: "workspace_id = ? AND status = 'inbox'", params: [ws] }],
    ['archived', { workspaceId: ws, status: 'archived' }, { where: "workspace_id = ? AND status = 'archived'", params: [ws] }],
    ['project', { workspaceId: ws, projectId: project }, { where: 'workspace_id = ? AND project_id = ?', params: [ws, project] }],
    ['source web', { workspaceId: ws, source: 'web' }, { where: "workspace_id = ? AND source = 'web'", params: [ws] }],
  ];
}

const query = (params) => `/api/captures?${new URLSearchParams(params)}`;

async function listPages(port, bare, db, report) {
  for (const [name, params, filter] of filtersOf(db)) {
    const sql = `SELECT ${CAPTURE_COLUMNS} FROM captures WHERE ${filter.where} ORDER BY created_at DESC, id DESC LIMIT 101`;
    const target = query({ ...params, limit: '100' });
    const answer = await getBody(port, target);
    const page = await bare.add({ sql, where: filter.where, params: filter.params, bytes: answer });
    // The server and its peer in turn, twice, so that a busy spell weighs on both alike.
    const [http, peer] = await alternate(() => timeGets(port, [target]), () => timeGets(bare.port, [`/peer/${page}`]));
    report({ name: `list 100, ${name}`, ...http, floor: peer, bytes: answer.length });
    report({ name: '  floor: the bytes, bare http', ...(await timeGets(bare.port, [`/ready/${page}`])), bytes: answer.length, note: true });
    report({ name: '  floor: query, stringify, bare http', ...(await timeGets(bare.port, [`/query/${page}`])), bytes: answer.length, note: true });
  }
}

/** Two timings in turn, twice, each keeping the better p95 of its two runs (busy spells of the machine). */
async function alternate(first, second) {
  const better = (a, b) => ({
    together: a.together.p95 <= b.together.p95 ? a.together : b.together,
    alone: a.alone.p95 <= b.alone.p95 ? a.alone : b.alone,
  });
  const a1 = await first();
  const b1 = await second();
  const a2 = await first();
  const b2 = await second();
  return [better(a1, a2), better(b1, b2)];
}

/** Words of the corpus by how many captures hold them, from the index's own vocabulary. */
function queryKinds(db) {
  for (const table of ['captures_short_fts', 'captures_long_fts']) db.exec(`CREATE VIRTUAL TABLE IF NOT EXISTS temp.${table}_words USING fts5vocab(main, '${table}', 'row')`);
  const words = db
    .prepare(
      `SELECT term, sum(doc) AS doc FROM (SELECT term, doc FROM temp.captures_short_fts_words UNION ALL SELECT term, doc FROM temp.captures_long_fts_words)
       WHERE term GLOB '[a-z][a-z][a-z][a-z]*' AND term NOT GLOB '*[0-9]*' GROUP BY term ORDER BY doc DESC LIMIT 20000`,
    )
    .all();
  // Bands by rank in the vocabulary, as shares of it, so a small seed has each kind too.
  const band = (fromShare, toShare) => {
    const from = Math.floor(fromShare * words.length);
    const to = Math.max(from + 20, Math.floor(toShare * words.length));
    return words.slice(from, to).filter((_, i) => i % Math.max(1, Math.floor((to - from) / 20)) === 0).slice(0, 20).map((w) => w.term);
  };
  const titles = db.prepare("SELECT title FROM captures WHERE title GLOB '* - *' ORDER BY seq LIMIT 2000").all()
    .map((r) => r.title.split(' - ')[1].toLowerCase().split(/[^a-z]+/).filter((w) => w.length > 3))
    .filter((w) => w.length >= 3);
  const pick = (k) => Array.from({ length: 20 }, (_, i) => titles[(i * 37) % titles.length].slice(0, k).join(' '));
  const typo = (w) => w.slice(0, 2) + (w[2] === 'x' ? 'z' : 'x') + w.slice(3);
  return [
    ['common word', band(0, 0.003)],
    ['medium word', band(0.05, 0.15)],
    ['rare word', band(0.6, 1)],
    ['prefix as typed', band(0.01, 0.04).map((w) => w.slice(0, 4))],
    ['2 words of a title', pick(2)],
    ['3 words of a title', pick(3)],
    ['phrase in quotes', pick(2).map((t) => `"${t}"`)],
    ['typo', titles.slice(0, 20).map((w) => typo(w[0]))],
    ['question', pick(2).map((t) => `how do I ${t}`)],
  ];
}

/** The plain FTS5 form of a query: every word (the last as a prefix when typed), or the phrase. */
function bareMatch(text, prefix) {
  const words = text.replace(/"/g, '').split(/\s+/).filter((w) => w !== '' && !['how', 'do', 'i'].includes(w.toLowerCase()));
  if (text.startsWith('"')) return `"${words.join(' ')}"`;
  return words.map((w, i) => `"${w}"${prefix && i === words.length - 1 ? '*' : ''}`).join(' ');
}

async function searches(port, bare, db, report) {
  const filters = filtersOf(db).filter(([name]) => name !== 'archived' && name !== 'status inbox');
  const kinds = process.env.BENCH_KINDS?.split(',');
  for (const [kind, texts] of queryKinds(db)) {
    if (kinds && !kinds.includes(kind)) continue;
    const prefix = kind.startsWith('prefix');
    for (const [filter, params] of filters) {
      const targets = texts.map((text) => query({ ...params, query: prefix ? text : `${text} ` }));
      // Read once each, as the warm-up: the floor reads the rows these answers hold.
      const answers = [];
      for (const target of targets) answers.push(await call(port, target));
      const bytes = answers.reduce((sum, a) => sum + Buffer.byteLength(JSON.stringify(a)), 0) / answers.length;
      const row = { name: `search ${kind}, ${filter}`, mode: answers[0].search.mode, bytes };
      // A typo's plain query finds nothing: its time says nothing of the server's.
      if (kind === 'typo') {
        report({ ...row, ...(await timeGets(port, targets, { warm: false })) });
        continue;
      }
      const pages = [];
      for (const [i, text] of texts.entries()) {
        const ids = JSON.stringify(answers[i].captures.map((c) => c.id));
        pages.push(`/search/${await bare.add({ match: bareMatch(text, prefix), ids, bytes: Buffer.alloc(0) })}`);
      }
      const [http, floor] = await alternate(() => timeGets(port, targets, { warm: false }), () => timeGets(bare.port, pages));
      report({ ...row, ...http, floor });
    }
  }
}

async function writes(port, db) {
  const ws = db.prepare('SELECT id FROM workspaces WHERE is_default = 1').get().id;
  const picked = db.prepare('SELECT id, title, notes FROM captures WHERE seq % 97 = 0 ORDER BY seq LIMIT ?').all(REQUESTS);
  const notes40k = db.prepare('SELECT notes FROM captures WHERE length(notes) > 40960 LIMIT 1').get().notes.slice(0, 40960);
  const agent = keepAliveAgent(CLIENTS);
  const patch = (id, body) => () => call(port, `/api/captures/${id}`, { method: 'PATCH', body, agent });
  const rows = [];
  try {
    const title = await timeTasks(picked.map((c) => patch(c.id, { title: `${c.title} (edited)` })), CLIENTS);
    await timeTasks(picked.map((c) => patch(c.id, { title: c.title })), CLIENTS);
    rows.push({ name: 'PATCH title', together: title });
    const notes = await timeTasks(picked.map((c, i) => patch(c.id, { notes: `${i} ${notes40k}` })), CLIENTS);
    await timeTasks(picked.map((c) => patch(c.id, { notes: c.notes })), CLIENTS);
    rows.push({ name: 'PATCH 40 KB notes', together: notes });
    const created = [];
    const create = await timeTasks(
      picked.map((c) => async () => created.push((await call(port, '/api/captures', { method: 'POST', body: { workspaceId: ws, title: c.title, notes: c.notes }, agent })).capture.id)),
      CLIENTS,
    );
    rows.push({ name: 'create (real notes)', together: create });
    await timeTasks(created.map((id) => () => call(port, `/api/captures/${id}`, { method: 'DELETE', agent })), CLIENTS);
  } finally {
    agent.destroy();
  }
  return rows;
}

async function backgroundWork(dataDir, libraryDir) {
  const rows = [];
  const db = () => new Sqlite(path.join(dataDir, 'halvi.db'));
  // Deleting the re-imported captures leaves tombstones that keep a later re-import from taking
  // the same files again: each run removes its own (and any a run stopped early left).
  const forgetReimported = () => {
    const d = db();
    d.prepare("DELETE FROM library_tombstones WHERE file_path LIKE 'Scale run/%'").run();
    d.close();
  };
  forgetReimported();

  // The uploads sweep at start: orphans (images whose row never committed) beside the real ones.
  const uploads = path.join(dataDir, 'uploads');
  const orphans = Array.from({ length: 500 }, (_, i) => `01890000-0000-7000-8000-${String(i).padStart(12, '0')}.png`);
  for (const name of orphans) fs.writeFileSync(path.join(uploads, name), PNG);
  let server = await startServer(dataDir, libraryDir);
  rows.push({
    name: 'uploads sweep at start',
    ...(await healthDuring(server.port, async () => {
      while (orphans.some((name) => fs.existsSync(path.join(uploads, name)))) await new Promise((r) => setTimeout(r, 20));
    })),
  });
  await indexReady(server.port);

  rows.push({ name: 'export', ...(await healthDuring(server.port, () => getBytes(server.port, '/api/export', false))) });

  const folder = path.join(libraryDir, 'Scale run');
  fs.mkdirSync(folder, { recursive: true });
  for (let i = 0; i < 10_000; i++) fs.writeFileSync(path.join(folder, `note ${i}.txt`), `scale run note ${i}\n`);
  let reimported = 0;
  const reimport = await healthDuring(server.port, async () => {
    reimported = (await call(server.port, '/api/library-reimport', { method: 'POST', body: {} })).result.capturesCreated;
  });
  rows.push({ name: `library re-import (${reimported} files)`, ...reimport });
  const check = db();
  const imported = check.prepare("SELECT id FROM captures WHERE file_path LIKE 'Scale run/%'").all().map((r) => r.id);
  check.close();
  const agent = keepAliveAgent(CLIENTS);
  await timeTasks(imported.map((id) => () => call(server.port, `/api/captures/${id}`, { method: 'DELETE', agent })), CLIENTS);
  agent.destroy();
  fs.rmSync(folder, { recursive: true, force: true });
  await server.stop();
  forgetReimported();

  // An index rebuild: the server is told its index is stale, watched for 10 s, then stopped. The
  // rows it rewrote are the same as before, so the version is put back afterwards.
  const stale = db();
  const version = stale.prepare("SELECT value FROM meta WHERE key = 'search.index-version'").get().value;
  stale.prepare("UPDATE meta SET value = 'stale' WHERE key = 'search.index-version'").run();
  stale.close();
  server = await startServer(dataDir, libraryDir);
  const rebuild = await healthDuring(server.port, () => new Promise((r) => setTimeout(r, 10_000)));
  const { done } = (await call(server.port, '/api/health')).search.rebuild ?? { done: N };
  rows.push({ name: `index rebuild (10 s of it, ${done} captures)`, ...rebuild });
  await server.stop();
  const fresh = db();
  fresh.prepare("UPDATE meta SET value = ? WHERE key = 'search.index-version'").run(version);
  fresh.pragma('wal_checkpoint(TRUNCATE)');
  fresh.close();
  return rows;
}

async function spawnToHealth(dataDir, libraryDir) {
  // One start first, untimed: a seed made by older code is migrated then, and the file is read once.
  const first = await startServer(dataDir, libraryDir);
  await indexReady(first.port);
  await first.stop();
  const times = [];
  for (let i = 0; i < 5; i++) {
    const t0 = process.hrtime.bigint();
    const server = await startServer(dataDir, libraryDir);
    times.push(millisSince(t0));
    await indexReady(server.port);
    await server.stop();
  }
  return times.sort((a, b) => a - b);
}

// ---- report -----------------------------------------------------------------------------------

const { dataDir, libraryDir } = await seed(N);
console.log(`data server at scale: ${N} captures, ${CLIENTS} clients, ${REQUESTS} requests per row, ${os.cpus().length} cores visible, load ${os.loadavg().map((l) => l.toFixed(1)).join(' ')}`);
const misses = [];
const verdict = (ok, what) => {
  if (!ok) misses.push(what);
  return ok ? 'ok' : 'MISSED';
};

if (SECTIONS.has('spawn')) {
  const spawn = await spawnToHealth(dataDir, libraryDir);
  console.log(`spawn to first health: median ${spawn[2].toFixed(0)} ms, worst ${spawn[4].toFixed(0)} ms  ≤ ${TARGETS.spawnMs} ms ${verdict(spawn[4] <= TARGETS.spawnMs, 'spawn')}`);
}

function reportRead(row) {
  const list = row.name.startsWith('list');
  const ratioTarget = list ? TARGETS.listRatio : TARGETS.searchRatio;
  const ratio = (which) => (row.floor ? row[which].p95 / Math.max(row.floor[which].p95, 0.001) : NaN);
  const shown = (r) => (Number.isNaN(r) ? '      -' : `${r.toFixed(2).padStart(6)}x`);
  // A note row has no targets of its own: it says what the targets leave for the server.
  const notes = [];
  if (!list && !row.note) notes.push(`p95 ≤ ${TARGETS.searchP95} ms ${verdict(row.together.p95 <= TARGETS.searchP95, row.name)}`);
  for (const [which, label] of [['together', '4 at once'], ['alone', '1 at a time']]) {
    if (!Number.isNaN(ratio(which))) notes.push(`${label} ≤ ${ratioTarget}x ${verdict(ratio(which) <= ratioTarget, `${row.name} ratio, ${label}`)}`);
  }
  const floor = (which) => (row.floor ? fmt(row.floor[which].p95) : '       -');
  console.log(
    `${row.name.padEnd(40)} ${(row.mode ?? '-').padEnd(6)} ${(row.bytes / 1024).toFixed(0).padStart(6)} ${fmt(row.together.p50)} ${fmt(row.together.p95)} ${fmt(row.alone.p95)} ${floor('together')} ${floor('alone')} ${shown(ratio('together'))} ${shown(ratio('alone'))}  ${notes.join(', ')}`,
  );
}

const server = await startServer(dataDir, libraryDir);
const db = new Sqlite(path.join(dataDir, 'halvi.db'), { readonly: true });
let written = [];
console.log(
  `\n${'reads'.padEnd(40)} ${'mode'.padEnd(6)} ${'KB'.padStart(6)} ${'p50'.padStart(8)} ${'p95'.padStart(8)} ${'1-at p95'.padStart(8)} ${'floor'.padStart(8)} ${'1-at fl'.padStart(8)} ${'ratio'.padStart(7)} ${'1-at'.padStart(7)}  targets`,
);
// The floors, on the same cores as the server.
const bare = SECTIONS.has('lists') || SECTIONS.has('searches') ? await startBareListServer(db.name) : null;
try {
  await indexReady(server.port);
  if (SECTIONS.has('lists')) await listPages(server.port, bare, db, reportRead);
  if (SECTIONS.has('searches')) await searches(server.port, bare, db, reportRead);
  if (SECTIONS.has('writes')) written = await writes(server.port, db);
} finally {
  await bare?.stop();
  await server.stop();
  db.close();
}
console.log(`\n${'writes'.padEnd(40)} ${'p50'.padStart(8)} ${'p95'.padStart(8)}  targets`);
for (const row of written) {
  console.log(`${row.name.padEnd(40)} ${fmt(row.together.p50)} ${fmt(row.together.p95)}  p95 ≤ ${TARGETS.writeP95} ms ${verdict(row.together.p95 <= TARGETS.writeP95, row.name)}`);
}
console.log(`\n${'health while…'.padEnd(40)} ${'checks'.padStart(7)} ${'seconds'.padStart(8)} ${'p99'.padStart(8)} ${'worst'.padStart(8)}  targets`);
for (const row of SECTIONS.has('background') ? await backgroundWork(dataDir, libraryDir) : []) {
  console.log(
    `${row.name.padEnd(40)} ${String(row.n).padStart(7)} ${row.seconds.toFixed(1).padStart(8)} ${fmt(row.p99)} ${fmt(row.max)}  p99 ≤ ${TARGETS.healthP99} ms ${verdict(row.p99 <= TARGETS.healthP99, `health during ${row.name}`)}`,
  );
}
console.log(misses.length === 0 ? '\nall targets held' : `\n${misses.length} target(s) missed`);
process.exit(misses.length === 0 ? 0 : 1);
