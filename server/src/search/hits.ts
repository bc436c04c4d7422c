// What a hit tells the page: where it matched (`matchedOn`), how strongly (`scoreBand`), and a
// snippet of the matching text. Bands follow from which lane and which column matched, never
// from tuned thresholds on bm25 scores, so they can be explained and tested.
import { SUFFIXES } from './query.js';

/**
 * The full-text index is two tables, one row per capture in each: the short fields, which a rename
 * or new tags change, and the long text, so that neither change rewrites the other's row.
 */
export const SHORT_FTS = 'captures_short_fts';
export const LONG_FTS = 'captures_long_fts';
export type FtsTable = typeof SHORT_FTS | typeof LONG_FTS;
export const SHORT_FTS_COLUMNS = ['title', 'tags', 'summary', 'footnote'] as const;
export const LONG_FTS_COLUMNS = ['notes', 'preview', 'body', 'ocr'] as const;
export const FTS_COLUMNS = [...SHORT_FTS_COLUMNS, ...LONG_FTS_COLUMNS] as const;
export type FtsColumn = (typeof FTS_COLUMNS)[number];
export const FTS_WEIGHTS: Record<FtsColumn, number> = { title: 10, tags: 6, summary: 4, footnote: 4, notes: 2, preview: 2, body: 1, ocr: 1 };

export const TRIGRAM_COLUMNS = ['title', 'tags', 'footnote', 'summary'] as const;
export type TrigramColumn = (typeof TRIGRAM_COLUMNS)[number];

export type MatchedOn = FtsColumn | 'semantic';
export type ScoreBand = 'strong' | 'good' | 'weak';

export interface SearchHit {
  matchedOn: MatchedOn;
  scoreBand: ScoreBand;
  snippet: string;
}

const STRONG_COLUMNS = new Set<MatchedOn>(SHORT_FTS_COLUMNS);
/** A vector-only hit at least this close counts as a good one. */
export const GOOD_COSINE = 0.75;

/**
 * The column whose weighted score is best. bm25 is negative and lower is better; a column that
 * did not match scores 0. Ties go to the earlier column, which is the order of the table.
 */
export function bestColumn(scores: Record<FtsColumn, number>): FtsColumn {
  let best: FtsColumn = 'title';
  let bestScore = 0;
  for (const column of FTS_COLUMNS) {
    const score = scores[column];
    if (score < bestScore) {
      best = column;
      bestScore = score;
    }
  }
  return best;
}

export type Lane = 'all' | 'any' | 'fuzzy' | 'vector';

export function scoreBand(lane: Lane, matchedOn: MatchedOn, cosine = 0): ScoreBand {
  if (lane === 'all') return STRONG_COLUMNS.has(matchedOn) ? 'strong' : 'good';
  if (lane === 'vector') return cosine >= GOOD_COSINE ? 'good' : 'weak';
  return 'weak';
}

/** Title and tags are on the card already; the page shows its own description for them. */
export const snippetFor = (matchedOn: MatchedOn, snippet: string) => (matchedOn === 'title' || matchedOn === 'tags' ? '' : snippet);

// ---- typo tolerance ----------------------------------------------------------------------------

/** Trigrams of a word padded as "  word " so short words and word starts weigh in. */
function paddedTrigrams(word: string): Set<string> {
  const chars = Array.from(`  ${word} `);
  const out = new Set<string>();
  for (let i = 0; i + 3 <= chars.length; i++) out.add(chars.slice(i, i + 3).join(''));
  return out;
}

export function trigramSimilarity(a: string, b: string, left = paddedTrigrams(a)): number {
  const right = paddedTrigrams(b);
  let shared = 0;
  for (const gram of left) if (right.has(gram)) shared += 1;
  const union = left.size + right.size - shared;
  return union === 0 ? 0 : shared / union;
}

/** At most one insertion, deletion, substitution or swap of neighbours apart. */
export function withinOneEdit(a: string, b: string): boolean {
  if (a === b) return true;
  const x = Array.from(a);
  const y = Array.from(b);
  if (Math.abs(x.length - y.length) > 1) return false;
  let i = 0;
  while (i < x.length && i < y.length && x[i] === y[i]) i++;
  if (x.length === y.length) {
    if (x.slice(i + 1).join('') === y.slice(i + 1).join('')) return true; // substitution
    return x[i] === y[i + 1] && x[i + 1] === y[i] && x.slice(i + 2).join('') === y.slice(i + 2).join(''); // swap
  }
  const [longer, shorter] = x.length > y.length ? [x, y] : [y, x];
  return longer.slice(i + 1).join('') === shorter.slice(i).join('');
}

export const FUZZY_MIN = 0.4;
const ONE_EDIT_SCORE = 0.5;

/**
 * How close one query word comes to words of a text, from 0 to 1. Each word's closeness is kept:
 * the candidates of one typo share most of their words, so most are scored once per search.
 */
export class Closeness {
  private readonly grams: Set<string>;
  private readonly scores = new Map<string, number>();

  constructor(readonly term: string) {
    this.grams = paddedTrigrams(term);
  }

  /** The closeness of the nearest of the words. */
  closest(words: readonly string[]): number {
    let best = 0;
    for (const word of words) {
      const score = this.of(word);
      if (score === 1) return 1;
      if (score > best) best = score;
    }
    return best;
  }

  private of(word: string): number {
    let score = this.scores.get(word);
    if (score === undefined) {
      score = this.score(word);
      this.scores.set(word, score);
    }
    return score;
  }

  private score(word: string): number {
    const term = this.term;
    if (word === term) return 1;
    const holds = word.includes(term) || term.includes(word);
    // Words of very different lengths share too few trigrams to pass, unless one holds the other.
    if (Math.abs(word.length - term.length) * 2 > term.length) return holds ? FUZZY_MIN : 0;
    let score = trigramSimilarity(term, word, this.grams);
    // One slip in a word of four letters or more is a typo, however the trigrams fall.
    if (score < ONE_EDIT_SCORE && Array.from(term).length >= 4 && withinOneEdit(term, word)) score = ONE_EDIT_SCORE;
    return holds ? Math.max(score, FUZZY_MIN) : score;
  }
}

/** How close a query word comes to the nearest word of a text, from 0 to 1. */
export const closestWord = (term: string, words: readonly string[]): number => new Closeness(term).closest(words);

export const wordsOf = (text: string) =>
  text
    .normalize('NFKC')
    .toLowerCase()
    .normalize('NFD')
    .replace(/\p{M}+/gu, '')
    .split(/[^\p{L}\p{N}]+/u)
    .filter((w) => w !== '');

/** A short excerpt of the text around its first word close to one of the terms. */
export function excerptAround(text: string, terms: readonly Closeness[], words = 16): string {
  const parts = text.split(/\s+/).filter((w) => w !== '');
  if (parts.length <= words) return parts.join(' ');
  const folded = parts.map((p) => wordsOf(p).join(' '));
  let at = folded.findIndex((w) => terms.some((t) => w.includes(t.term) || t.closest(w.split(' ')) >= FUZZY_MIN));
  if (at < 0) at = 0;
  const start = Math.max(0, Math.min(at - Math.floor(words / 3), parts.length - words));
  const piece = parts.slice(start, start + words).join(' ');
  return `${start > 0 ? '…' : ''}${piece}${start + words < parts.length ? '…' : ''}`;
}

/** A word without the ending the stemmer would take off ("fermentation" -> "ferment"), at least 3 letters. */
function roughStem(term: string): string {
  const length = Array.from(term).length;
  const ending = SUFFIXES.filter((s) => term.endsWith(s) && length - s.length >= 3).sort((a, b) => b.length - a.length)[0];
  if (ending !== undefined) return term.slice(0, term.length - ending.length);
  return term.endsWith('s') && length > 3 ? term.slice(0, -1) : term;
}

/** Where a term first shows in the text as a word start, its ending left loose as the stemmer leaves it. */
function firstMention(text: string, terms: readonly string[]): number {
  const stems = terms.map(roughStem).map((stem) => stem.replace(/[.*+?^${}()|[\]\\]/g, '\\$&'));
  if (stems.length === 0) return -1;
  return text.search(new RegExp(`(?<![\\p{L}\\p{N}])(?:${stems.join('|')})`, 'iu'));
}

/**
 * About `words` words of the text around the first mention of a term. Built here from the indexed
 * text instead of by the full-text table's snippet(), which tokenizes the whole of a long note.
 */
export function excerptOf(text: string, terms: readonly string[], words = 16): string {
  const at = Math.max(0, firstMention(text, terms));
  // Back to a word start a few words before the mention, unless the text has no spaces there.
  let start = at === 0 ? 0 : text.lastIndexOf(' ', Math.max(0, at - 40)) + 1;
  if (start < at - 200) start = Math.max(0, at - 40);
  const word = /\S+/g;
  word.lastIndex = start;
  const kept: string[] = [];
  let end = start;
  for (let found = word.exec(text); found !== null && kept.length < words; found = word.exec(text)) {
    kept.push(found[0]);
    end = word.lastIndex;
  }
  return `${start > 0 ? '…' : ''}${kept.join(' ')}${text.slice(end).trim() !== '' ? '…' : ''}`;
}
