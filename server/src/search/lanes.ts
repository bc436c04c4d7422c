// The lexical lanes as SQL. Each lane first finds its ranked rowids with its own limit (the
// filters join `captures` in the same statement), and only then are the few hits described:
// per-column scores for `matchedOn` and a snippet. Everything user-given is a bound parameter.
// The full-text index is two tables, the short fields and the long text: a match in the short
// fields is looked for first, then one in the long text, and a capture whose words are spread
// over both is found by looking its other words up in the long text.
import type { Database } from '../db/database.js';
import type { CaptureSource, CaptureStatus } from '../domain/records.js';
import {
  FTS_COLUMNS,
  FTS_WEIGHTS,
  FUZZY_MIN,
  LONG_FTS,
  LONG_FTS_COLUMNS,
  SHORT_FTS,
  SHORT_FTS_COLUMNS,
  TRIGRAM_COLUMNS,
  bestColumn,
  Closeness,
  excerptAround,
  excerptOf,
  scoreBand,
  snippetFor,
  wordsOf,
  type FtsColumn,
  type FtsTable,
  type Lane,
  type SearchHit,
  type TrigramColumn,
} from './hits.js';
import {
  allTermsMatch,
  anyTermMatch,
  lastTermAsPrefixOnly,
  phraseMatch,
  substringMatch,
  termExpressions,
  titleIsQuery,
  titleStartMatch,
  trigramCandidatesMatch,
  type ParsedQuery,
} from './query.js';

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

const COLUMNS_OF: Record<FtsTable, readonly FtsColumn[]> = { [SHORT_FTS]: SHORT_FTS_COLUMNS, [LONG_FTS]: LONG_FTS_COLUMNS };
const tableOf = (column: FtsColumn): FtsTable => (SHORT_FTS_COLUMNS.includes(column as never) ? SHORT_FTS : LONG_FTS);

// One bm25 per column of a table, each with only that column's weight: non-zero exactly where it
// matched. Computed in the ranking statement itself, where the table's statistics are at hand; the
// other table's columns score 0.
function columnScores(table: FtsTable): string {
  const own = COLUMNS_OF[table];
  const weightsFor = (column: FtsColumn) => own.map((c) => (c === column ? FTS_WEIGHTS[c] : 0)).join(', ');
  return FTS_COLUMNS.map((c) => (own.includes(c) ? `bm25(f.${table}, ${weightsFor(c)}) AS "${c}"` : `0 AS "${c}"`)).join(', ');
}
const COLUMN_SCORES: Record<FtsTable, string> = { [SHORT_FTS]: columnScores(SHORT_FTS), [LONG_FTS]: columnScores(LONG_FTS) };

/**
 * How many matches one statement ranks at most: the newest that pass the filters. A bm25 score
 * costs a read of the match's positions and lengths, and a common word has tens of thousands of
 * matches in a large library, so ranking them all was most of a search's time. Past this many,
 * the newest are the ones ranked: a common word's best scores differ by little, and a recent
 * capture is the likelier one to be looked for. Fewer matches are all ranked, as before.
 */
const RANKED_MATCHES_MAX = 2000;

/**
 * Below this share of the library, a scope (a project) is read as the list of its captures
 * before the matches are: each match is then checked against that list, which SQLite holds in
 * memory behind a Bloom filter. Joining each match to the index of the filters instead looks up
 * the capture of every match of a common word, nearly all outside the scope: at 100,000 captures
 * a common word's 80,000 matches cost 35 ms a statement that way, 5 ms checked against the list.
 * Above it the list costs more to read than the lookups the bound above lets the join stop after.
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

/**
 * The captures joined to each match, for its filters (and title): through the index that holds
 * them, as the row itself has them past the long notes. Named, because the planner goes for the
 * row by its key unless statistics tell it the index is smaller. CROSS JOIN keeps the full-text
 * table as the outer loop: it yields few rows, the filters many.
 */
const SCOPE_JOIN = ' CROSS JOIN captures c INDEXED BY captures_search_scope ON c.seq = f.rowid';

/**
 * The SQL that keeps a statement's matches (`f`) to the filters: for a small scope a check of
 * each match against the list of the scope's captures, else the filters on the joined index (`c`).
 * The unary plus keeps SQLite from handing the list to the full-text table as rowids to look up
 * one by one, each a fresh start of the MATCH.
 */
function scopeFilter(db: Database, filters: SearchFilters): { join: boolean; sql: string; params: unknown[] } {
  const { conditions, params } = filterConditions(filters);
  if (conditions.length === 0) return { join: false, sql: '', params };
  if (scopeShare(db, filters) < SMALL_SCOPE) {
    return { join: false, sql: ` AND +f.rowid IN (SELECT seq FROM captures WHERE ${conditions.join(' AND ')})`, params };
  }
  return { join: true, ...filterSql(filters) };
}

/** The FROM and WHERE of a MATCH over `table` within the filters, leaving out those already found. */
function matchesInScope(db: Database, table: FtsTable | 'captures_trigram', match: string, filters: SearchFilters, exclude: readonly number[]) {
  const filter = scopeFilter(db, filters);
  const where =
    `FROM ${table} f${filter.join ? SCOPE_JOIN : ''} WHERE f.${table} MATCH ?${filter.sql}` +
    (exclude.length > 0 ? ' AND f.rowid NOT IN (SELECT value FROM json_each(?))' : '');
  const params: unknown[] = [match, ...filter.params, ...(exclude.length > 0 ? [JSON.stringify(exclude)] : [])];
  return { where, params };
}

/**
 * Ranked rows of a MATCH over `table`, filtered, leaving out those already found. The full-text
 * table yields its matches newest first without sorting, so the inner statement stops after the
 * bound (the filters are checked there, so the bound counts only matches in scope); only those
 * are scored and sorted, ties in rank going to the older capture as in the full-text table's own
 * order. Ordering the matches by rank instead would have the full-text table score every match,
 * in scope or not, before any filter is checked.
 */
function ranked<T extends { seq: number }>(
  db: Database,
  table: FtsTable | 'captures_trigram',
  match: string,
  filters: SearchFilters,
  exclude: readonly number[],
  limit: number,
): T[] {
  if (limit <= 0) return [];
  const scores = table === 'captures_trigram' ? '' : `, ${COLUMN_SCORES[table]}`;
  const { where, params } = matchesInScope(db, table, match, filters, exclude);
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
      const text = db.first<{ text: string | null }>(`SELECT "${matchedOn}" AS text FROM ${tableOf(matchedOn)} WHERE rowid = ?`, [scores.seq])?.text ?? '';
      snippet = excerptOf(text, terms);
    }
    return { seq: scores.seq, hit: { matchedOn, scoreBand: scoreBand(lane, matchedOn), snippet: snippet.trim() }, score: -rank };
  });
}

/**
 * A word still being typed is looked for in the long text as the start of longer words only from
 * this many characters on; shorter, it is looked for there whole. The long text keeps no index of
 * 2- and 3-character word starts (they doubled the cost of every notes write), and such a start
 * gathers most of a library's words. The short fields match it from 2 characters.
 */
export const LONG_TEXT_PREFIX_MIN = 4;

/** The query as the long text is searched for it: its last word whole while it is too short a start. */
export function longTextForm(q: ParsedQuery): ParsedQuery {
  const last = q.terms.at(-1);
  return q.prefix && last !== undefined && Array.from(last).length < LONG_TEXT_PREFIX_MIN ? { ...q, prefix: false } : q;
}

/** What a statement of a lane looks for. */
interface LaneMatch {
  match: string;
  /** When every word must match: each word's own expression, to find captures with some words only in the long text. */
  words?: readonly string[];
  /** The match in the long text (built from longTextForm); null when the lane ran it there already. */
  longMatch: string | null;
  /** The words' expressions in the long text, when they differ from `words`. */
  longWords?: readonly string[];
}

/**
 * How many of the newest short-field matches of any word are checked for holding the other words
 * in their long text, and for how many words at most. A common word is in tens of thousands of
 * titles: checking them all took seconds.
 */
const SPREAD_CANDIDATES = 100;
const SPREAD_WORDS_MAX = 4;

/**
 * Captures in scope holding some of the words in their short fields and each of the rest in their
 * long text, best short-field match first, among the newest short-field matches of any word.
 * Each word's captures are read once per table over the candidates' span of rowids, which a
 * full-text table walks in order: a lookup of each word in each table for each candidate cost a
 * fresh start of the MATCH, hundreds per search.
 */
function spreadRows(
  db: Database,
  words: readonly string[],
  longWords: readonly string[],
  filters: SearchFilters,
  exclude: readonly number[],
  limit: number,
): Scored[] {
  if (limit <= 0 || words.length < 2 || words.length > SPREAD_WORDS_MAX) return [];
  const { where, params } = matchesInScope(db, SHORT_FTS, words.join(' OR '), filters, exclude);
  const candidates = db.all<Scored & { score: number }>(
    `SELECT f.rowid AS seq, f.rank AS score, ${COLUMN_SCORES[SHORT_FTS]} ${where} ORDER BY f.rowid DESC LIMIT ?`,
    [...params, SPREAD_CANDIDATES],
  );
  // Which of the rows, newest first, hold the word in the table. The span bounds the walk; the
  // list keeps only the rows themselves, as a small scope's candidates span most of the library.
  const holding = (table: FtsTable, word: string, rows: readonly Scored[]) => {
    if (rows.length === 0) return new Set<number>();
    const span = [rows.at(-1)!.seq, rows[0]!.seq];
    const sql = `SELECT rowid AS seq FROM ${table} WHERE ${table} MATCH ? AND rowid BETWEEN ? AND ? AND +rowid IN (SELECT value FROM json_each(?))`;
    return new Set(db.all<{ seq: number }>(sql, [word, ...span, JSON.stringify(rows.map((r) => r.seq))]).map((r) => r.seq));
  };
  let spread = candidates;
  for (const [i, word] of words.entries()) {
    // The long text is read only over the span of the candidates whose short fields lack the word.
    const inShort = holding(SHORT_FTS, word, spread);
    const inLong = holding(LONG_FTS, longWords[i]!, spread.filter((r) => !inShort.has(r.seq)));
    spread = spread.filter((r) => inShort.has(r.seq) || inLong.has(r.seq));
    if (spread.length === 0) return [];
  }
  return spread.sort((a, b) => a.score - b.score || a.seq - b.seq).slice(0, limit);
}

/**
 * Ranked rows of a lane: matches in the short, heavily weighted fields first, then captures with
 * the words spread over short fields and long text, then matches in the long text alone. A common
 * word is in most notes, and ranking every one of them by bm25 is the cost of a search; its first
 * page usually fills from titles and tags alone, and those outrank a notes match anyway.
 */
function laneRows(db: Database, lane: LaneMatch, filters: SearchFilters, exclude: readonly number[], limit: number): Scored[] {
  if (limit <= 0) return [];
  const rows = ranked<Scored>(db, SHORT_FTS, lane.match, filters, exclude, limit);
  const found = () => [...exclude, ...rows.map((r) => r.seq)];
  if (lane.words) rows.push(...spreadRows(db, lane.words, lane.longWords ?? lane.words, filters, found(), limit - rows.length));
  if (lane.longMatch !== null) rows.push(...ranked<Scored>(db, LONG_FTS, lane.longMatch, filters, found(), limit - rows.length));
  return rows;
}

/** How many titles beginning with the query are checked for being exactly the query. */
const TITLE_CANDIDATES = 20;

/**
 * Whether any title the ranking below would look at is exactly the query: the titles of the same
 * matches, read without scoring them. Most queries are no capture's whole title, and this spares
 * them the ranking of up to two thousand titles that merely begin with the words.
 */
function anyTitleIsQuery(db: Database, match: string, q: ParsedQuery, filters: SearchFilters): boolean {
  const filter = scopeFilter(db, filters);
  const titles = db.all<{ title: string }>(
    `SELECT c.title FROM ${SHORT_FTS} f${SCOPE_JOIN} WHERE f.${SHORT_FTS} MATCH ?${filter.sql} ORDER BY f.rowid DESC LIMIT ?`,
    [match, ...filter.params, RANKED_MATCHES_MAX],
  );
  return titles.some((r) => titleIsQuery(r.title, q));
}

/** Captures titled exactly what was typed ("git" for the query git, not "git-log"), best ranked first. */
function exactTitleRows(db: Database, q: ParsedQuery, filters: SearchFilters, limit: number): Scored[] {
  const match = titleStartMatch(q);
  if (match === null || !anyTitleIsQuery(db, match, q, filters)) return [];
  const starts = ranked<Scored>(db, SHORT_FTS, match, filters, [], TITLE_CANDIDATES);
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
 * Whether the query with its last word as a prefix may match a capture in scope that the whole
 * word does not. The prefix form is looked for only after the whole word found less than a page,
 * which is then every match of the whole word; so when nothing else can match, its statements (a
 * phrase and the words, in each table) are skipped for one unscored look per table. Such a capture
 * lacks the whole word and holds a longer one it begins, in one table or the other. Asked only
 * when the whole word found something: a word still being typed usually has no match whole.
 */
function prefixAddsMatches(db: Database, typed: ParsedQuery, filters: SearchFilters): boolean {
  return ([SHORT_FTS, LONG_FTS] as const).some((table) => {
    const match = lastTermAsPrefixOnly(table === LONG_FTS ? longTextForm(typed) : typed);
    if (match === null) return false;
    const { where, params } = matchesInScope(db, table, match, filters, []);
    return db.first(`SELECT 1 ${where} LIMIT 1`, params) !== undefined;
  });
}

/**
 * The long text's match of a lane for `form`, built from longTextForm; null when that is the
 * whole-word form the lane already ran (wholeWordsFirst).
 */
function longMatch(form: ParsedQuery, build: (q: ParsedQuery) => string | null): string | null {
  const long = longTextForm(form);
  return form.prefix && !long.prefix ? null : build(long);
}

/**
 * Every term in the document (the first lane). A title that is exactly the query comes first,
 * then the words as a phrase, then the words anywhere; each by weighted bm25, which already keeps
 * a long document from winning by its length.
 */
export function allTermsLane(db: Database, q: ParsedQuery, filters: SearchFilters, limit: number): LaneHit[] {
  const rows = exactTitleRows(db, q, filters, limit);
  for (const form of wholeWordsFirst(q)) {
    if (rows.length >= limit || (form.prefix && rows.length > 0 && !prefixAddsMatches(db, form, filters))) break;
    const phrase = phraseMatch(form);
    if (phrase !== null) {
      const lane = { match: phrase, longMatch: longMatch(form, phraseMatch) };
      rows.push(...laneRows(db, lane, filters, rows.map((r) => r.seq), limit - rows.length));
    }
    const lane = {
      match: allTermsMatch(form),
      words: termExpressions(form),
      longMatch: longMatch(form, allTermsMatch),
      longWords: termExpressions(longTextForm(form)),
    };
    if (rows.length < limit) rows.push(...laneRows(db, lane, filters, rows.map((r) => r.seq), limit - rows.length));
  }
  return describeFts(db, 'all', q.terms, rows);
}

/** Any term in the document, for what the first lane did not find. */
export function anyTermLane(db: Database, q: ParsedQuery, filters: SearchFilters, exclude: readonly number[], limit: number): LaneHit[] {
  const rows: Scored[] = [];
  for (const form of wholeWordsFirst(q)) {
    if (rows.length >= limit || (form.prefix && rows.length > 0 && !prefixAddsMatches(db, form, filters))) break;
    const lane = { match: anyTermMatch(form), longMatch: longMatch(form, anyTermMatch) };
    rows.push(...laneRows(db, lane, filters, [...exclude, ...rows.map((r) => r.seq)], limit - rows.length));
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
    `SELECT c.seq FROM captures c INDEXED BY captures_search_scope WHERE c.seq IN (SELECT value FROM json_each(?))${filter.sql}`,
    [JSON.stringify(seqs), ...filter.params],
  );
  return new Set(rows.map((r) => r.seq));
}
