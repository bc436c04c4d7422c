// The lexical lanes as SQL. Each lane first finds its ranked rowids with its own limit (the
// filters join `captures` in the same statement), and only then are the few hits described:
// per-column scores for `matchedOn` and a snippet. Everything user-given is a bound parameter.
import type { Database } from '../db/database.js';
import type { CaptureSource, CaptureStatus } from '../domain/records.js';
import {
  FTS_COLUMNS,
  FTS_WEIGHTS,
  FUZZY_MIN,
  TRIGRAM_COLUMNS,
  bestColumn,
  Closeness,
  excerptAround,
  excerptOf,
  scoreBand,
  snippetFor,
  wordsOf,
  type FtsColumn,
  type Lane,
  type SearchHit,
  type TrigramColumn,
} from './hits.js';
import { allTermsMatch, anyTermMatch, phraseMatch, substringMatch, titleIsQuery, titleStartMatch, trigramCandidatesMatch, type ParsedQuery } from './query.js';

export interface SearchFilters {
  workspaceId: string | null;
  projectId: string | null;
  status: CaptureStatus | null;
  source: CaptureSource | null;
  excludeArchived: boolean;
}

export interface LaneHit {
  seq: number;
  hit: SearchHit;
  /** Higher is better, comparable within one lane only. */
  score: number;
}

/** Typo candidates the fuzzy lane re-ranks in JS. */
const TYPO_CANDIDATES = 200;

/**
 * The filters as SQL conditions with their bound values, in the order the capture indexes serve
 * them; `alias` names the captures table where a statement joins it.
 */
export function filterConditions(filters: SearchFilters, alias = ''): { conditions: string[]; params: unknown[] } {
  const conditions: string[] = [];
  const params: unknown[] = [];
  const column = (name: string) => (alias === '' ? name : `${alias}.${name}`);
  if (filters.workspaceId !== null) {
    conditions.push(`${column('workspace_id')} = ?`);
    params.push(filters.workspaceId);
  }
  if (filters.projectId !== null) {
    conditions.push(`${column('project_id')} = ?`);
    params.push(filters.projectId);
  }
  if (filters.status !== null) {
    conditions.push(`${column('status')} = ?`);
    params.push(filters.status);
  } else if (filters.excludeArchived) {
    conditions.push(`${column('status')} != 'archived'`);
  }
  if (filters.source !== null) {
    conditions.push(`${column('source')} = ?`);
    params.push(filters.source);
  }
  return { conditions, params };
}

function filterSql(filters: SearchFilters): { sql: string; params: unknown[] } {
  const { conditions, params } = filterConditions(filters, 'c');
  return { sql: conditions.map((p) => ` AND ${p}`).join(''), params };
}

type Scored = Record<FtsColumn, number> & { seq: number };

const weightsFor = (column: FtsColumn) => FTS_COLUMNS.map((c) => (c === column ? FTS_WEIGHTS[c] : 0)).join(', ');
// One bm25 per column, each with only that column's weight: non-zero exactly where it matched.
// Computed in the ranking statement itself, where the collection statistics are already at hand.
const COLUMN_SCORES = FTS_COLUMNS.map((c) => `bm25(f.captures_fts, ${weightsFor(c)}) AS "${c}"`).join(', ');

/**
 * How many matches one statement ranks at most: the newest that pass the filters. A bm25 score
 * costs a read of the match's positions and lengths, and a common word has tens of thousands of
 * matches in a large library, so ranking them all was most of a search's time. Past this many,
 * the newest are the ones ranked: a common word's best scores differ by little, and a recent
 * capture is the likelier one to be looked for. Fewer matches are all ranked, as before.
 */
const RANKED_MATCHES_MAX = 2000;

/**
 * Below this share of the library, a scope is searched by ranking every match and filtering them
 * in rank order: to find its newest matches instead, the statement would look up the capture of
 * nearly every match of a common word, which costs more than scoring them all.
 */
const SMALL_SCOPE = 0.05;

/** Roughly the share of the library the workspace and project filters leave, from the sidebar's counts. */
function scopeShare(db: Database, filters: SearchFilters): number {
  if (filters.workspaceId === null && filters.projectId === null) return 1;
  const conditions: string[] = [];
  const params: unknown[] = [];
  if (filters.workspaceId !== null) {
    conditions.push('workspace_id = ?');
    params.push(filters.workspaceId);
  }
  if (filters.projectId !== null) {
    conditions.push('project_key = ?');
    params.push(filters.projectId);
  }
  const counts = db.first<{ scope: number; total: number }>(
    `SELECT (SELECT ifnull(sum(n), 0) FROM capture_counts WHERE ${conditions.join(' AND ')}) AS scope, ` +
      '(SELECT ifnull(sum(n), 0) FROM capture_counts) AS total',
    params,
  );
  return counts && counts.total > 0 ? counts.scope / counts.total : 1;
}

/** The FROM and WHERE of a MATCH over `table` within the filters, leaving out those already found. */
function matchesInScope(table: 'captures_fts' | 'captures_trigram', match: string, filters: SearchFilters, exclude: readonly number[]) {
  const filter = filterSql(filters);
  // CROSS JOIN keeps the full-text table as the outer loop: it yields few rows, the filters many.
  const join = filter.sql === '' ? '' : ' CROSS JOIN captures c ON c.seq = f.rowid';
  const where =
    `FROM ${table} f${join} WHERE f.${table} MATCH ?${filter.sql}` +
    (exclude.length > 0 ? ' AND f.rowid NOT IN (SELECT value FROM json_each(?))' : '');
  const params: unknown[] = [match, ...filter.params, ...(exclude.length > 0 ? [JSON.stringify(exclude)] : [])];
  return { where, params };
}

/**
 * Ranked rows of a MATCH over `table`, filtered, leaving out those already found. The full-text
 * table yields its matches newest first without sorting, so the inner statement stops after the
 * bound (the filters join `captures` there, so the bound counts only matches in scope); only those
 * are scored and sorted, ties in rank going to the older capture as in the full-text table's own
 * order. A small scope is ranked whole instead, the full-text table sorting its matches by rank
 * and the join stopping at the limit.
 */
function ranked<T extends { seq: number }>(
  db: Database,
  table: 'captures_fts' | 'captures_trigram',
  match: string,
  filters: SearchFilters,
  exclude: readonly number[],
  limit: number,
): T[] {
  if (limit <= 0) return [];
  const scores = table === 'captures_fts' ? `, ${COLUMN_SCORES}` : '';
  const { where, params } = matchesInScope(table, match, filters, exclude);
  if (scopeShare(db, filters) < SMALL_SCOPE) {
    // Ordered by rank alone, so the full-text table sorts the matches itself and the join stops at the limit.
    return db.all<T>(`SELECT f.rowid AS seq${scores} ${where} ORDER BY f.rank LIMIT ?`, [...params, limit]);
  }
  const sql = `SELECT * FROM (SELECT f.rowid AS seq, f.rank AS score${scores} ${where} ORDER BY f.rowid DESC LIMIT ?) ORDER BY score, seq LIMIT ?`;
  return db.all<T>(sql, [...params, RANKED_MATCHES_MAX, limit]);
}

const rankedSeqs = (db: Database, match: string, filters: SearchFilters, exclude: readonly number[], limit: number) =>
  ranked<{ seq: number }>(db, 'captures_trigram', match, filters, exclude, limit).map((r) => r.seq);

/** Describes full-text hits: the best weighted column, and an excerpt of it (one row at a time: a rowid seek). */
function describeFts(db: Database, lane: Lane, terms: readonly string[], rows: readonly Scored[]): LaneHit[] {
  return rows.map((scores, rank) => {
    const matchedOn = bestColumn(scores);
    let snippet = '';
    if (snippetFor(matchedOn, 'x') !== '') {
      // The column's name comes from the fixed list of the table's columns, never from the query.
      const text = db.first<{ text: string | null }>(`SELECT "${matchedOn}" AS text FROM captures_fts WHERE rowid = ?`, [scores.seq])?.text ?? '';
      snippet = excerptOf(text, terms);
    }
    return { seq: scores.seq, hit: { matchedOn, scoreBand: scoreBand(lane, matchedOn), snippet: snippet.trim() }, score: -rank };
  });
}

/** The columns that weigh most, and whose matches are the strong ones. */
const SHORT_COLUMN_NAMES: readonly FtsColumn[] = ['title', 'tags', 'summary', 'footnote'];
const SHORT_COLUMNS = `{${SHORT_COLUMN_NAMES.join(' ')}} : `;
/** bm25 with the short columns' weights alone: non-zero exactly where a phrase matched in one of them. */
const SHORT_SCORE = `bm25(f.captures_fts, ${FTS_COLUMNS.map((c) => (SHORT_COLUMN_NAMES.includes(c) ? FTS_WEIGHTS[c] : 0)).join(', ')})`;

/**
 * Ranked rows of a lane: matches in the short, heavily weighted columns first, then the rest by
 * the full ranking. A common word is in most notes, and ranking every one of them by bm25 is the
 * cost of a search; its first page usually fills from titles and tags alone, and those outrank
 * a notes match anyway.
 */
function laneRows(db: Database, match: string, filters: SearchFilters, exclude: readonly number[], limit: number): Scored[] {
  if (limit <= 0) return [];
  const strong = ranked<Scored>(db, 'captures_fts', `${SHORT_COLUMNS}(${match})`, filters, exclude, limit);
  if (strong.length >= limit) return strong;
  const rest = ranked<Scored>(db, 'captures_fts', match, filters, [...exclude, ...strong.map((r) => r.seq)], limit - strong.length);
  return [...strong, ...rest];
}

/**
 * The rows laneRows gives for a single phrase, from one statement instead of two, each reading
 * the doclists of every word of the phrase twice (for the matches, then for the phrase's idf). With
 * one phrase, a match in the short columns is one whose short columns score, and their bm25 orders
 * those matches as the statement confined to them would: the two differ only by the phrase's idf,
 * a constant factor. Exact only when the phrase has no more matches in scope than one statement
 * ranks, and the scope is not one ranked whole; null otherwise, for laneRows to answer.
 */
function phraseRows(db: Database, phrase: string, filters: SearchFilters, exclude: readonly number[], limit: number): Scored[] | null {
  if (limit <= 0 || scopeShare(db, filters) < SMALL_SCOPE) return null;
  const { where, params } = matchesInScope('captures_fts', phrase, filters, exclude);
  const newest = `SELECT f.rowid AS seq, f.rank AS score, ${SHORT_SCORE} AS short, ${COLUMN_SCORES} ${where} ORDER BY f.rowid DESC LIMIT ?`;
  const rows = db.all<Scored & { score: number; short: number; matches: number }>(
    `SELECT *, count(*) OVER () AS matches FROM (${newest}) ORDER BY short = 0, iif(short != 0, short, score), seq LIMIT ?`,
    [...params, RANKED_MATCHES_MAX + 1, limit],
  );
  if (rows.length > 0 && rows[0]!.matches > RANKED_MATCHES_MAX) return null;
  return rows.map((row) => {
    const scores = { seq: row.seq } as Scored;
    // A match in the short columns is described by them alone, as the statement confined to them would.
    for (const c of FTS_COLUMNS) scores[c] = row.short === 0 || SHORT_COLUMN_NAMES.includes(c) ? row[c] : 0;
    return scores;
  });
}

/**
 * Phrases of this many words seldom have more matches than one statement ranks, so phraseRows
 * usually answers them; a phrase of two common words often has thousands, and its statement
 * confined to the short columns alone usually fills the page.
 */
const MERGED_PHRASE_WORDS = 3;

/** How many titles beginning with the query are checked for being exactly the query. */
const TITLE_CANDIDATES = 20;

/**
 * Whether any title the ranking below would look at is exactly the query: the titles of the same
 * matches, read without scoring them. Most queries are no capture's whole title, and this spares
 * them the ranking of up to two thousand titles that merely begin with the words.
 */
function anyTitleIsQuery(db: Database, match: string, q: ParsedQuery, filters: SearchFilters): boolean {
  const filter = filterSql(filters);
  const bound = scopeShare(db, filters) < SMALL_SCOPE ? -1 : RANKED_MATCHES_MAX;
  const titles = db.all<{ title: string }>(
    `SELECT c.title FROM captures_fts f CROSS JOIN captures c ON c.seq = f.rowid WHERE f.captures_fts MATCH ?${filter.sql} ORDER BY f.rowid DESC LIMIT ?`,
    [match, ...filter.params, bound],
  );
  return titles.some((r) => titleIsQuery(r.title, q));
}

/** Captures titled exactly what was typed ("git" for the query git, not "git-log"), best ranked first. */
function exactTitleRows(db: Database, q: ParsedQuery, filters: SearchFilters, limit: number): Scored[] {
  const match = titleStartMatch(q);
  if (match === null || !anyTitleIsQuery(db, match, q, filters)) return [];
  const starts = ranked<Scored>(db, 'captures_fts', match, filters, [], TITLE_CANDIDATES);
  if (starts.length === 0) return [];
  const titles = new Map(
    db
      .all<{ seq: number; title: string }>('SELECT seq, title FROM captures WHERE seq IN (SELECT value FROM json_each(?))', [
        JSON.stringify(starts.map((r) => r.seq)),
      ])
      .map((r) => [r.seq, r.title]),
  );
  return starts.filter((r) => titleIsQuery(titles.get(r.seq) ?? '', q)).slice(0, limit);
}

/**
 * A query whose last word is still being typed is looked for with that word whole first, then as
 * the start of longer words: a word typed out finds its own matches before its longer forms, and
 * a whole word costs the full-text table a seek where a prefix of a common word has it gather the
 * positions of every word it begins, for each statement.
 */
const wholeWordsFirst = (q: ParsedQuery): ParsedQuery[] => (q.prefix ? [{ ...q, prefix: false }, q] : [q]);

/**
 * Whether the query with its last word as a prefix matches a capture in scope that the whole word
 * does not. The prefix form is looked for only after the whole word found less than a page, which
 * is then every match of the whole word; so when nothing else matches, its statements (a phrase
 * and all the words, each in the short columns and then anywhere) are skipped for one unscored look.
 * `broadest` is the lane's match, which every other statement of the form narrows. Asked only when
 * the whole word found something: a word still being typed usually has no match whole.
 */
function prefixAddsMatches(db: Database, typed: ParsedQuery, broadest: (q: ParsedQuery) => string, filters: SearchFilters): boolean {
  const { where, params } = matchesInScope('captures_fts', `(${broadest(typed)}) NOT (${broadest({ ...typed, prefix: false })})`, filters, []);
  return db.first(`SELECT 1 ${where} LIMIT 1`, params) !== undefined;
}

/**
 * Every term in the document (the first lane). A title that is exactly the query comes first,
 * then the words as a phrase, then the words anywhere; each by weighted bm25, which already keeps
 * a long document from winning by its length.
 */
export function allTermsLane(db: Database, q: ParsedQuery, filters: SearchFilters, limit: number): LaneHit[] {
  const rows = exactTitleRows(db, q, filters, limit);
  for (const form of wholeWordsFirst(q)) {
    if (rows.length >= limit || (form.prefix && rows.length > 0 && !prefixAddsMatches(db, form, allTermsMatch, filters))) break;
    const phrase = phraseMatch(form);
    if (phrase !== null && rows.length < limit) {
      const exclude = rows.map((r) => r.seq);
      const merged = (form.words ?? form.terms).length >= MERGED_PHRASE_WORDS ? phraseRows(db, phrase, filters, exclude, limit - rows.length) : null;
      rows.push(...(merged ?? laneRows(db, phrase, filters, exclude, limit - rows.length)));
    }
    if (rows.length < limit) rows.push(...laneRows(db, allTermsMatch(form), filters, rows.map((r) => r.seq), limit - rows.length));
  }
  return describeFts(db, 'all', q.terms, rows);
}

/** Any term in the document, for what the first lane did not find. */
export function anyTermLane(db: Database, q: ParsedQuery, filters: SearchFilters, exclude: readonly number[], limit: number): LaneHit[] {
  const rows: Scored[] = [];
  for (const form of wholeWordsFirst(q)) {
    if (rows.length >= limit || (form.prefix && rows.length > 0 && !prefixAddsMatches(db, form, anyTermMatch, filters))) break;
    rows.push(...laneRows(db, anyTermMatch(form), filters, [...exclude, ...rows.map((r) => r.seq)], limit - rows.length));
  }
  return describeFts(db, 'any', q.terms, rows);
}

type TrigramRow = Record<TrigramColumn, string> & { seq: number };

function trigramRows(db: Database, seqs: readonly number[]): TrigramRow[] {
  if (seqs.length === 0) return [];
  return db.all<TrigramRow>(
    `SELECT rowid AS seq, ${TRIGRAM_COLUMNS.join(', ')} FROM captures_trigram WHERE rowid IN (SELECT value FROM json_each(?))`,
    [JSON.stringify(seqs)],
  );
}

/** The column a fuzzy hit matched best (ties in table order) and how close it came. */
function fuzzyColumn(row: TrigramRow, terms: readonly Closeness[]): { column: TrigramColumn; score: number } {
  // The order of the full-text table, for ties.
  const order: TrigramColumn[] = ['title', 'tags', 'summary', 'footnote'];
  let best: { column: TrigramColumn; score: number } = { column: 'title', score: 0 };
  for (const column of order) {
    const text = row[column];
    if (text === '') continue;
    const folded = wordsOf(text);
    const joined = folded.join(' ');
    const perTerm = terms.map((t) => (joined.includes(t.term) ? 1 : t.closest(folded)));
    const score = perTerm.reduce((a, b) => a + b, 0) / Math.max(1, perTerm.length);
    if (score > best.score) best = { column, score };
  }
  return best;
}

function fuzzyHit(row: TrigramRow, terms: readonly Closeness[]): LaneHit {
  const { column, score } = fuzzyColumn(row, terms);
  const snippet = column === 'title' || column === 'tags' ? '' : excerptAround(row[column], terms);
  return { seq: row.seq, hit: { matchedOn: column, scoreBand: scoreBand('fuzzy', column), snippet }, score };
}

/**
 * Typo-tolerant search over the short fields: substrings of three letters or more first, then
 * captures sharing trigrams with the words, kept when a word comes close enough to one of theirs.
 */
export function fuzzyLane(db: Database, q: ParsedQuery, filters: SearchFilters, limit: number): LaneHit[] {
  const terms = [...new Set(q.terms.flatMap(wordsOf))].filter((t) => Array.from(t).length >= 3);
  if (terms.length === 0) return [];
  const substring = substringMatch({ terms, prefix: false });
  const closeness = terms.map((t) => new Closeness(t));
  const found: LaneHit[] = [];
  if (substring !== null) {
    const seqs = rankedSeqs(db, substring, filters, [], limit);
    const rows = new Map(trigramRows(db, seqs).map((r) => [r.seq, r]));
    for (const seq of seqs) {
      const row = rows.get(seq);
      if (row) found.push(fuzzyHit(row, closeness));
    }
  }
  if (found.length >= limit) return found;
  const candidates = trigramCandidatesMatch({ terms, prefix: false });
  if (candidates === null) return found;
  const seen = found.map((h) => h.seq);
  const typos = trigramRows(db, rankedSeqs(db, candidates, filters, seen, TYPO_CANDIDATES))
    .map((row) => fuzzyHit(row, closeness))
    .filter((h) => h.score >= FUZZY_MIN)
    .sort((a, b) => b.score - a.score || a.seq - b.seq);
  return [...found, ...typos.slice(0, limit - found.length)];
}

/** Which of these captures pass the filters. */
export function filteredSeqs(db: Database, seqs: readonly number[], filters: SearchFilters): Set<number> {
  if (seqs.length === 0) return new Set();
  const filter = filterSql(filters);
  const rows = db.all<{ seq: number }>(
    `SELECT c.seq FROM captures c WHERE c.seq IN (SELECT value FROM json_each(?))${filter.sql}`,
    [JSON.stringify(seqs), ...filter.params],
  );
  return new Set(rows.map((r) => r.seq));
}
