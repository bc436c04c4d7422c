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
import { Sqlite, bareRanking, indexReady, fmt, keepAliveAgent, prng, sizesFromArgs, startServer, timeBare, timeOverHttp } from './lib/server.mjs';
import { queries, seed } from './lib/search-seed.mjs';

const SIZES = sizesFromArgs();
const REQUESTS = 400;
const CONCURRENCY = 4;
const TARGETS = { 10_000: { fts: 40, fuzzy: 60 }, 100_000: { fts: 150, fuzzy: 250 } };
const RATIO_TARGET = 3;

// A fresh pool per phase: sockets left idle past the server's keep-alive time are closed by it.
let agent = keepAliveAgent(CONCURRENCY);
const freshAgent = () => {
  agent.destroy();
  agent = keepAliveAgent(CONCURRENCY);
  return agent;
};

// ---- measuring -------------------------------------------------------------------------------

const quote = (t) => `"${t}"`;
/** The plain FTS5 form of the same words: all of them, the last as a prefix when typed. */
const bareMatch = (terms, prefix, any) =>
  terms.map((t, i) => (prefix && i === terms.length - 1 ? `${quote(t)}*` : quote(t))).join(any ? ' OR ' : ' AND ');

async function measure(n) {
  const { dataDir, libraryDir } = await seed(n);
  const db = new Sqlite(path.join(dataDir, 'halvi.db'), { readonly: true });
  const ws = db.prepare('SELECT id FROM workspaces WHERE is_default = 1').get().id;
  const rand = prng(7);
  const server = await startServer(dataDir, libraryDir);
  const rows = [];
  try {
    // The server brings an older seed's index up to date first, so its tables are read after.
    await indexReady(server.port);
    const plain = bareRanking(db);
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
