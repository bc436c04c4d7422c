// The search benchmarks' library and queries: deterministic made-up words drawn Zipf-like into
// captures written straight into the server's schema, and the kinds of query a user types. Shared by
// bench/server-search.mjs and bench/palette-search.mjs, which measure the same searches over HTTP
// and in the command palette.
import { indexSeed, openForSeeding, placeCapture, prng, seedFolder, seedWorkspacesAndProjects, uuid7 } from './server.mjs';

const SEED_VERSION = 1;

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

export async function seed(n) {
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

/** The kinds of query, each with 20 term lists: [name, expected lane, term lists, typed as a prefix]. */
export function queries(rand, db) {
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
