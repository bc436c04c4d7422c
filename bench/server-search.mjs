#!/usr/bin/env node
// Search latency of the bundled data server over real HTTP (keep-alive, 4 at once) on seeded
// libraries of 10,000 and 100,000 captures, per kind of query, beside the bare FTS5 query for the
// same terms on the same file in this process, and a page of as many records without a query, the
// HTTP floor under every search. The targets hold for 4 requests at once; the ratio to the bare
// query compares requests sent one at a time. Prints figures; run on demand:
//   node bench/server-search.mjs [sizes…]
// Seeds are cached in the temp folder (halvi-bench-search-<n>); delete them to re-seed. The server
// builds the index itself on its first start over a seed, as it would for an older database.
import os from 'node:os';
import path from 'node:path';
import {
  Sqlite, call, indexReady, indexSeed, fmt, keepAliveAgent, openForSeeding, placeCapture, prng, seedFolder, seedWorkspacesAndProjects, sizesFromArgs, startServer,
  timeBare, timeOverHttp, uuid7,
} from './lib/server.mjs';

const SIZES = sizesFromArgs();
const REQUESTS = 400;
const CONCURRENCY = 4;
const SEED_VERSION = 1;
const TARGETS = { 10_000: { fts: 40, fuzzy: 60 }, 100_000: { fts: 150, fuzzy: 250 } };
const RATIO_TARGET = 3;

// A fresh pool per phase: sockets left idle past the server's keep-alive time are closed by it.
let agent = keepAliveAgent(CONCURRENCY);
const freshAgent = () => {
  agent.destroy();
  agent = keepAliveAgent(CONCURRENCY);
  return agent;
};


// ---- the seed: deterministic words and captures, written straight into the server's schema -----

/** Pronounceable made-up words, so stemming, prefixes and trigrams behave as on real text. */
function vocabulary(rand, size) {
  const onsets = ['b', 'c', 'd', 'f', 'g', 'l', 'm', 'n', 'p', 'r', 's', 't', 'v', 'br', 'cl', 'st', 'tr', 'pl', 'gr', 'sh'];
  const vowels = ['a', 'e', 'i', 'o', 'u', 'ai', 'ou', 'ea'];
  const codas = ['', '', 'n', 'r', 'l', 's', 'm', 'nd', 'st', 'rk'];
  const words = new Set();
  while (words.size < size) {
    const syllables = 2 + Math.floor(rand() * 3);
    let word = '';
    for (let i = 0; i < syllables; i++) {
      word += onsets[Math.floor(rand() * onsets.length)] + vowels[Math.floor(rand() * vowels.length)];
      if (i === syllables - 1) word += codas[Math.floor(rand() * codas.length)];
    }
    words.add(word);
  }
  return [...words];
}

const VOCABULARY = vocabulary(prng(1), 6000);
// Zipf-like: word i is drawn about as often as 1/i.
const zipfIndex = (rand) => Math.min(VOCABULARY.length - 1, Math.floor(Math.exp(rand() * Math.log(VOCABULARY.length))) - 1);

async function seed(n) {
  const { folder, dataDir, libraryDir, cached, done } = seedFolder('search', n, SEED_VERSION);
  if (cached) return { dataDir, libraryDir };
  const started = Date.now();
  const scopes = await seedWorkspacesAndProjects(dataDir, libraryDir);

  const rand = prng(42);
  const word = () => VOCABULARY[zipfIndex(rand)];
  const words = (k) => Array.from({ length: k }, word).join(' ');
  const db = openForSeeding(dataDir);
  const insert = db.prepare(`INSERT INTO captures (id, workspace_id, project_id, title, url, source, notes, notes_format, footnote,
    summary, tags, status, board_column, fi, created_at, updated_at, archived_at)
    VALUES (?, ?, ?, ?, ?, ?, ?, 'markdown', ?, ?, ?, ?, ?, ?, ?, ?, ?)`);
  const base = Date.now() - n * 60_000;
  const batch = db.transaction((from, to) => {
    for (let i = from; i < to; i++) {
      const { ms, at, project, workspaceId, status } = placeCapture(rand, i, base, scopes);
      const url = rand() < 0.3 ? `https://${word()}.example/${word()}/${word()}` : null;
      const noteWords = Math.min(4000, Math.floor(Math.exp(3 + rand() * 2.5)));
      const tags = rand() < 0.3 ? JSON.stringify([word(), word()]) : '[]';
      insert.run(
        uuid7(ms, rand), workspaceId, project ? project.id : null, words(3 + Math.floor(rand() * 6)), url, url ? 'web' : 'manual',
        words(noteWords), rand() < 0.1 ? words(5) : '', rand() < 0.2 ? words(15) : null, tags, status,
        status === 'ready' ? Math.floor(rand() * 4) : null, status === 'ready' ? `a${i.toString(36)}` : null,
        at, at, status === 'archived' ? new Date().toISOString() : null,
      );
    }
  });
  for (let from = 0; from < n; from += 5000) batch(from, Math.min(n, from + 5000));
  db.pragma('wal_checkpoint(TRUNCATE)');
  db.close();

  const indexing = Date.now();
  const indexSeconds = await indexSeed(dataDir, libraryDir);
  done();
  console.log(
    `seeded ${n} captures in ${((indexing - started) / 1000).toFixed(1)} s, indexed by the server in ${indexSeconds.toFixed(1)} s (${folder})`,
  );
  return { dataDir, libraryDir };
}

// ---- measuring -------------------------------------------------------------------------------

const quote = (t) => `"${t}"`;
/** The plain FTS5 form of the same words: all of them, the last as a prefix when typed. */
const bareMatch = (terms, prefix, any) =>
  terms.map((t, i) => (prefix && i === terms.length - 1 ? `${quote(t)}*` : quote(t))).join(any ? ' OR ' : ' AND ');

function queries(rand, db) {
  const byRank = (lo, hi) => VOCABULARY[lo + Math.floor(rand() * (hi - lo))];
  const typo = (w) => {
    const at = 1 + Math.floor(rand() * (w.length - 2));
    return w.slice(0, at) + (w[at] === 'x' ? 'z' : 'x') + w.slice(at + 1);
  };
  // Titles of real captures give two- and three-word queries that are known to have hits.
  const titles = db.prepare('SELECT title FROM captures ORDER BY seq LIMIT 400').all().map((r) => r.title.split(' '));
  const pick = (k) => Array.from({ length: 20 }, (_, i) => titles[(i * 17) % titles.length].slice(0, k));
  return [
    ['1 term, common', 'fts', Array.from({ length: 20 }, () => [byRank(0, 20)]), false],
    ['1 term, medium', 'fts', Array.from({ length: 20 }, () => [byRank(100, 400)]), false],
    ['1 term, rare', 'fts', Array.from({ length: 20 }, () => [byRank(2000, 4000)]), false],
    ['prefix as typed', 'fts', Array.from({ length: 20 }, () => [byRank(20, 300).slice(0, 4)]), true],
    ['2 terms from a title', 'fts', pick(2), false],
    ['3 terms from a title', 'fts', pick(3), false],
    ['typo, falls to fuzzy', 'fuzzy', pick(1).map(([w]) => [typo(w)]), false],
    ['5-word question', 'fts', Array.from({ length: 20 }, () => ['what', 'is', 'the', 'best', byRank(0, 300), byRank(0, 300)]), false],
  ];
}

async function measure(n) {
  const { dataDir, libraryDir } = await seed(n);
  const db = new Sqlite(path.join(dataDir, 'halvi.db'), { readonly: true });
  const ws = db.prepare('SELECT id FROM workspaces WHERE is_default = 1').get().id;
  const plain = db.prepare('SELECT rowid FROM captures_fts WHERE captures_fts MATCH ? ORDER BY rank LIMIT 50');
  const rand = prng(7);
  const server = await startServer(dataDir, libraryDir);
  const rows = [];
  try {
    await indexReady(server.port);
    for (const [name, kind, termLists, prefix] of queries(rand, db)) {
      const texts = termLists.map((terms) => terms.join(' '));
      const targets = texts.map((text) => `/api/captures?workspaceId=${ws}&excludeArchived=1&query=${encodeURIComponent(text + (prefix ? '' : ' '))}`);
      let hits = 0;
      const modes = new Set();
      const check = (answer) => {
        hits += answer.captures.length > 0 ? 1 : 0;
        modes.add(answer.search.mode);
      };
      const viaHttp = await timeOverHttp(server.port, targets, { requests: REQUESTS, concurrency: CONCURRENCY, agent: freshAgent(), check });
      hits = 0;
      // One at a time as well: the bare query runs alone, so this is the like-for-like ratio.
      const alone = await timeOverHttp(server.port, targets, { requests: REQUESTS, concurrency: 1, agent: freshAgent(), check });
      // A question is answered by its any-word lane, so its bare query is the OR of its words.
      const question = termLists[0].length > 3;
      const matches = termLists.map((terms) => bareMatch(terms.filter((t) => !['what', 'is', 'the'].includes(t)), prefix, question));
      const direct = timeBare((i) => plain.all(matches[i]), matches.length, REQUESTS);
      rows.push({ n, name, kind, viaHttp, alone, direct, target: TARGETS[n]?.[kind], hits, modes: [...modes].join('/') });
    }
    // The same page size without a query: what any answer of 50 records costs over HTTP, the floor
    // under the searches above (and most of a rare word's search).
    const newest = [`/api/captures?workspaceId=${ws}&excludeArchived=1&limit=50`];
    const floor = await timeOverHttp(server.port, newest, { requests: REQUESTS, concurrency: CONCURRENCY, agent: freshAgent() });
    const floorAlone = await timeOverHttp(server.port, newest, { requests: REQUESTS, concurrency: 1, agent: freshAgent() });
    rows.push({ n, name: 'no query, 50 newest', kind: 'floor', viaHttp: floor, alone: floorAlone, modes: '-' });
  } finally {
    await server.stop();
    db.close();
  }
  return rows;
}

console.log(`data server search: ${REQUESTS} requests per scenario, ${CONCURRENCY} at once, ${os.cpus().length} cores`);
console.log(
  `${'captures'.padEnd(9)} ${'scenario'.padEnd(22)} ${'mode'.padEnd(9)} ${'hits'.padStart(5)} ${'http p50'.padStart(8)} ${'http p95'.padStart(8)} ${'1-at p95'.padStart(8)} ${'fts5 p50'.padStart(8)} ${'fts5 p95'.padStart(8)} ${'ratio'.padStart(6)}  target p95 (4 at once)`,
);
let missed = 0;
for (const n of SIZES) {
  for (const row of await measure(n)) {
    const ok = row.target === undefined || row.viaHttp.p95 <= row.target;
    // A typo's bare query finds nothing, so a ratio to it says nothing; the floor has no query.
    const ratio = row.kind === 'fts' ? row.alone.p95 / Math.max(row.direct.p95, 0.001) : NaN;
    if (!ok) missed += 1;
    if (ratio > RATIO_TARGET) missed += 1;
    const hits = row.hits === undefined ? '-' : `${Math.round((row.hits / 40) * 100)}%`;
    const bare = row.direct ? `${fmt(row.direct.p50)} ${fmt(row.direct.p95)}` : `${'-'.padStart(8)} ${'-'.padStart(8)}`;
    console.log(
      `${String(row.n).padEnd(9)} ${row.name.padEnd(22)} ${row.modes.padEnd(9)} ${hits.padStart(5)} ${fmt(row.viaHttp.p50)} ${fmt(row.viaHttp.p95)} ${fmt(row.alone.p95)} ${bare} ${Number.isNaN(ratio) ? '    - ' : `${ratio.toFixed(1).padStart(5)}x`}  ${row.target === undefined ? '-' : `≤ ${row.target} ms ${ok ? 'ok' : 'MISSED'}`}${ratio > RATIO_TARGET ? ` (ratio above ${RATIO_TARGET}x: MISSED)` : ''}`,
    );
  }
}
agent.destroy();
console.log(missed === 0 ? 'all targets held' : `${missed} target(s) missed`);
