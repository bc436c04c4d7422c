// From what the user typed to FTS5 MATCH strings. User text never reaches FTS syntax: it is cut
// into words, and every word goes in as a double-quoted string, so quotes, minus signs, colons,
// NEAR, AND and stars are only ever words to look for.

export const QUERY_CHARS_MAX = 500;
export const QUERY_TERMS_MAX = 32;

// English words that carry no meaning on their own; dropped from questions of three or more words.
const STOP_WORDS = new Set(
  (
    'a about above after again all am an and any are as at be been before being below between both but by can could did do ' +
    'does doing down during each few for from further had has have having he her here hers him his how i if in into is it its ' +
    'me more most my no nor not of off on once only or other our ours out over own same she should so some such than that the ' +
    'their theirs them then there these they this those through to too under until up very was we were what when where which ' +
    'while who whom why will with would you your yours'
  ).split(' '),
);

// Endings the Porter stemmer takes off. A word still being typed may already run into one
// ("runni" of "running"), and its prefix then no longer matches the stem the index holds.
export const SUFFIXES = [
  'ing', 'ings', 'ed', 'es', 'ies', 'ied', 'ly', 'ness', 'ment', 'ments', 'ation', 'ations', 'ational', 'ative', 'ator', 'ators',
  'ize', 'izes', 'ized', 'izing', 'ization', 'ise', 'ises', 'ised', 'ising', 'isation', 'ful', 'fulness', 'ity', 'ities', 'ive',
  'ively', 'iveness', 'ous', 'ously', 'ousness', 'ance', 'ances', 'ence', 'ences', 'able', 'ible', 'er', 'ers', 'ism', 'isms',
  'ist', 'ists', 'al', 'ally', 'ement', 'ements', 'ant', 'ent', 'ency', 'ancy', 'ic', 'ical',
];
const COMPLETIONS_MAX = 6;

export interface ParsedQuery {
  /** The words looked for, lower-cased, in order, without repeats. */
  terms: string[];
  /** Every word as typed, lower-cased and in order, stop words and repeats included: the phrase. */
  words?: string[];
  /** The last word is still being typed, so it matches as a prefix too. */
  prefix: boolean;
}

/** A text's words as a query sees them: lower-cased, split at anything but letters and digits. */
export function queryWords(text: string): string[] {
  return text
    .normalize('NFKC')
    .toLowerCase()
    .split(/[^\p{L}\p{N}\p{M}]+/u)
    .filter((t) => t !== '');
}

export function parseQuery(text: string): ParsedQuery {
  const normal = text.normalize('NFKC');
  const endsInBlank = /\s$/u.test(normal);
  const cutText = Array.from(normal.replace(/\s+/gu, ' ').trim()).slice(0, QUERY_CHARS_MAX).join('');
  const words = queryWords(cutText).slice(0, QUERY_TERMS_MAX);
  let terms = [...new Set(words)];
  if (terms.length >= 3) {
    const kept = terms.filter((t) => !STOP_WORDS.has(t));
    if (kept.length > 0) terms = kept;
  }
  const last = terms[terms.length - 1];
  const lastIsTyped = last !== undefined && cutText.toLowerCase().endsWith(last);
  return { terms, words, prefix: last !== undefined && Array.from(last).length >= 2 && !endsInBlank && lastIsTyped };
}

/** The words as typed, next to each other: a phrase match, null for a single word. */
export function phraseMatch(q: ParsedQuery): string | null {
  const words = q.words ?? q.terms;
  if (words.length < 2) return null;
  return `${quoted(words.join(' '))}${q.prefix ? ' *' : ''}`;
}

/** Titles that begin with the words as typed; which of them are the whole query is checked after. */
export function titleStartMatch(q: ParsedQuery): string | null {
  const words = q.words ?? q.terms;
  return words.length === 0 ? null : `{title} : ^${quoted(words.join(' '))}`;
}

/** A title that is exactly the query, whatever its case and punctuation ("Git" for "git"). */
export function titleIsQuery(title: string, q: ParsedQuery): boolean {
  const words = q.words ?? q.terms;
  const titleWords = queryWords(title);
  return titleWords.length === words.length && titleWords.every((w, i) => w === words[i]);
}

/** An FTS5 string: the only syntax user text ever takes part in. */
export const quoted = (term: string) => `"${term.replace(/"/g, '""')}"`;

/** Whole words that a partly typed word may be the start of, where the stemmer cut into its ending. */
export function completions(term: string): string[] {
  const out: string[] = [];
  if (!/^[a-z]+$/.test(term)) return out;
  for (let split = term.length - 1; split >= 2 && out.length < COMPLETIONS_MAX; split--) {
    const rest = term.slice(split);
    if (rest.length > 5) break;
    for (const suffix of SUFFIXES) {
      if (suffix.length > rest.length && suffix.startsWith(rest)) {
        out.push(term.slice(0, split) + suffix);
        if (out.length >= COMPLETIONS_MAX) break;
      }
    }
  }
  return [...new Set(out)];
}

function termExpression(term: string, asPrefix: boolean): string {
  if (!asPrefix) return quoted(term);
  const alternatives = [`${quoted(term)}*`, ...completions(term).map(quoted)];
  return alternatives.length === 1 ? alternatives[0]! : `(${alternatives.join(' OR ')})`;
}

/** Each word's own expression, the last as a prefix while it is being typed. */
export function termExpressions(q: ParsedQuery): string[] {
  return q.terms.map((term, i) => termExpression(term, q.prefix && i === q.terms.length - 1));
}

/** Every word must match (the first lane). */
export function allTermsMatch(q: ParsedQuery): string {
  return termExpressions(q).join(' AND ');
}

/** Any word may match (the relaxed lane, for questions and near misses). */
export function anyTermMatch(q: ParsedQuery): string {
  return termExpressions(q).join(' OR ');
}

/** The longer words the last one, still being typed, is the start of, without the word itself; null when it is not a prefix. */
export function lastTermAsPrefixOnly(q: ParsedQuery): string | null {
  const last = q.terms.at(-1);
  if (!q.prefix || last === undefined) return null;
  return `${termExpression(last, true)} NOT ${quoted(last)}`;
}

/** Substring search on the trigram table: words shorter than three letters cannot take part. */
export function substringMatch(q: ParsedQuery): string | null {
  const long = q.terms.filter((t) => Array.from(t).length >= 3);
  return long.length === 0 ? null : long.map(quoted).join(' AND ');
}

/** The trigrams of a word, as the trigram tokenizer makes them. */
export function trigramsOf(word: string): string[] {
  const chars = Array.from(word);
  const out: string[] = [];
  for (let i = 0; i + 3 <= chars.length; i++) out.push(chars.slice(i, i + 3).join(''));
  return [...new Set(out)];
}

/**
 * Candidates for a typo. One slip leaves either half of a longer word intact, and a half is a
 * selective substring; a short word has no halves of three letters, so any of its trigrams will do.
 */
export function trigramCandidatesMatch(q: ParsedQuery): string | null {
  const pieces = q.terms.flatMap((term) => {
    const chars = Array.from(term);
    if (chars.length < 6) return trigramsOf(term);
    const half = Math.floor(chars.length / 2);
    return [chars.slice(0, half).join(''), chars.slice(chars.length - half).join('')];
  });
  const unique = [...new Set(pieces)];
  return unique.length === 0 ? null : unique.map(quoted).join(' OR ');
}
