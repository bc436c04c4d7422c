// The query builder against a real FTS5 table with the index's own tokenizers: whatever the user
// types, the MATCH strings parse, and the words are only ever searched for as words.
import Sqlite from 'better-sqlite3';
import { describe, expect, it } from 'vitest';
import { notesToText, urlWords } from '../../src/search/document.js';
import { closestWord, excerptOf, FUZZY_MIN } from '../../src/search/hits.js';
import { allTermsMatch, anyTermMatch, parseQuery, substringMatch, trigramCandidatesMatch } from '../../src/search/query.js';

const db = new Sqlite(':memory:');
db.exec(`CREATE VIRTUAL TABLE t USING fts5(title, body, tokenize = 'porter unicode61 remove_diacritics 2', prefix = '2 3');
  CREATE VIRTUAL TABLE g USING fts5(title, tokenize = 'trigram remove_diacritics 1');
  INSERT INTO t (title, body) VALUES ('NEAR AND OR NOT', 'title colon words'), ('running late', 'a b c');
  INSERT INTO g (title) VALUES ('NEAR AND OR NOT'), ('running late');`);
const matches = (table: string, match: string) => db.prepare(`SELECT rowid FROM ${table} WHERE ${table} MATCH ?`).all(match).length;

// Quoted terms, stars after a quote, OR/AND between, parentheses around alternatives: nothing else.
const BUILT = /^(?:\(?"(?:[^"]|"")*"\*?\)?|AND|OR)(?: (?:\(?"(?:[^"]|"")*"\*?\)?|AND|OR))*$/u;

describe('match strings', () => {
  const hostile = [
    '"', '"a', 'a"b', '-x', 'a:b', 'title:near', 'NEAR(', 'NEAR(a b, 2)', 'near', 'AND', 'or not', '*', 'x*', '^x', '(a OR b)',
    '{title body}: x', "'; DROP TABLE t; --", '\u0000a\u0001', '\u202e', 'é', 'ＮＥＡＲ', 'x'.repeat(600), 'w '.repeat(100), 'a b c d e f',
  ];
  it.each(hostile.map((q) => [JSON.stringify(q.slice(0, 30)), q]))('%s always parses', (_name, text) => {
    const q = parseQuery(text);
    expect(q.terms.length).toBeLessThanOrEqual(32);
    expect(q.terms.join(' ').length).toBeLessThanOrEqual(500);
    if (q.terms.length === 0) return;
    for (const match of [allTermsMatch(q), anyTermMatch(q)]) {
      expect(match).toMatch(BUILT);
      expect(() => matches('t', match)).not.toThrow();
    }
    for (const match of [substringMatch(q), trigramCandidatesMatch(q)]) if (match !== null) expect(() => matches('g', match)).not.toThrow();
  });

  it('searches operator words as words, and stems and prefixes the word being typed', () => {
    const cases: [string, number][] = [
      ['near and', 1],
      ['title:colon', 1],
      ['run', 1],
      ['runni', 1],
      ['runnin', 1],
      ['late ', 1],
      ['lat', 1],
      ['lat ', 0], // a finished word is not a prefix
      ['latex', 0],
    ];
    for (const [text, expected] of cases) expect(matches('t', allTermsMatch(parseQuery(text))), text).toBe(expected);
  });

  it('drops stop words from questions only', () => {
    expect(parseQuery('What is the best way to store coffee?').terms).toEqual(['best', 'way', 'store', 'coffee']);
    expect(parseQuery('the who').terms).toEqual(['the', 'who']);
    expect(parseQuery('to be or not').terms).toEqual(['to', 'be', 'or', 'not']);
  });
});

describe('document text', () => {
  it('keeps what a reader sees of notes', () => {
    const cases: [string, string | null, string][] = [
      ['# Title\n\nSome **bold** and [a link](https://x.example/secret-path)', 'markdown', 'Title Some bold and a link'],
      ['> [!note] Callout text', 'markdown', '[!note] Callout text'],
      // as the editor writes typed signs: found and shown as typed
      ['5 \\* 3 \\* 2, snake\\_case, \\[ \\] and back\\\\slash', 'markdown', '5 * 3 * 2, snake_case, [ ] and back\\slash'],
      ['a &lt; b &amp; Type &amp;lt;script&amp;gt;alert(1)&amp;lt;/script&amp;gt; to test', 'markdown', 'a < b & Type &lt;script&gt;alert(1)&lt;/script&gt; to test'],
      ['![alt words](data:image/png;base64,AAAA) after', 'markdown', 'alt words after'],
      ['<p>One &amp; two</p><script>evil()</script><style>p{}</style><div>three</div>', 'html', 'One & two\nthree'],
      ['<img src="data:image/png;base64,QUJD"> caption', 'html', 'caption'],
    ];
    for (const [notes, format, text] of cases) expect(notesToText(notes, format)).toBe(text);
    expect(notesToText('x'.repeat(300 * 1024), 'markdown').length).toBe(200 * 1024);
  });

  it('turns a link into host and path words', () => {
    expect(urlWords('https://www.example.com/blog/search-tips?q=secret')).toBe('example com blog search tips');
    expect(urlWords('not a url')).toBe('');
  });
});

describe('typo closeness', () => {
  it('accepts one slip and refuses different words', () => {
    const close = ['photosynthsis:photosynthesis', 'recieve:receive', 'lighthuose:lighthouse', 'garden:gardn', 'colour:color'];
    const far = ['cat:dog', 'kitchen:chicken', 'ocean:oven'];
    for (const pair of close) {
      const [a, b] = pair.split(':') as [string, string];
      expect(closestWord(a, [b]), pair).toBeGreaterThanOrEqual(FUZZY_MIN);
    }
    for (const pair of far) {
      const [a, b] = pair.split(':') as [string, string];
      expect(closestWord(a, [b]), pair).toBeLessThan(FUZZY_MIN);
    }
  });
});

describe('excerpts of long text', () => {
  const filler = (n: number) => Array.from({ length: n }, (_, i) => `word${i}`).join(' ');
  it.each([
    // text, terms, excerpt
    [`${filler(5000)} the fermenting jars ${filler(5000)}`, ['fermentation'], /^….*fermenting jars.*…$/],
    ['Owls hunt at night.', ['owls'], /^Owls hunt at night\.$/],
    [`${filler(30)}`, ['absent'], /^word0 word1 .* word15…$/],
    ['日本語のテキスト'.repeat(100) + ' kimchi', ['kimchi'], /kimchi$/],
  ])('%#', (text, terms, expected) => {
    const excerpt = excerptOf(text, terms);
    expect(excerpt).toMatch(expected);
    expect(excerpt.length).toBeLessThan(400);
  });
});
