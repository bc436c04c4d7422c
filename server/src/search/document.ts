// The text a capture is found by: one document per capture, built from its row, its stored link
// preview and the page text kept for its URL. Markup is stripped here because the index must hold
// what the user reads, not tags, and data-URL images would fill it with base64 noise.
import { createRequire } from 'node:module';
import { markdownToPlainText } from '../../../wire/markdown-text.js';
import type { CaptureRow } from '../domain/records.js';

// The HTML parser is needed only for notes written as HTML, and indexing is synchronous, so it is
// required (not imported) on first use: a start never compiles it. The bundle names its own copy.
declare const __HALVI_HTML_PARSER__: string | undefined;
const HTML_PARSER = typeof __HALVI_HTML_PARSER__ === 'string' ? __HALVI_HTML_PARSER__ : 'htmlparser2';
const requireHere = createRequire(import.meta.url);
let htmlParser: typeof import('htmlparser2') | null = null;
const loadHtmlParser = () => (htmlParser ??= requireHere(HTML_PARSER) as typeof import('htmlparser2'));

/** Notes and page text beyond this are not indexed: a search of 200 KB of text is plenty. */
export const INDEXED_TEXT_MAX = 200 * 1024;

export interface SearchDocument {
  title: string;
  tags: string;
  summary: string;
  footnote: string;
  notes: string;
  preview: string;
  body: string;
  ocr: string;
}

/** The capture columns a document is built from, and the capture's stored link preview. */
export type DocumentSource = Pick<
  CaptureRow,
  'title' | 'url' | 'notes' | 'notes_format' | 'footnote' | 'summary' | 'tags' | 'auto_summary' | 'auto_tags'
> & { link_preview: string | null };

const DATA_URL = /data:[a-z0-9.+-]+\/[a-z0-9.+-]+(?:;[a-z0-9=._+-]+)*,[^\s)"'<>]*/gi;
const SKIPPED_ELEMENTS = new Set(['script', 'style', 'template', 'noscript', 'svg', 'head']);
const BLOCK_ELEMENTS = /^(?:p|div|br|li|ul|ol|h[1-6]|tr|td|th|table|blockquote|pre|section|article|header|footer|hr|dd|dt)$/;

function cut(text: string, max = INDEXED_TEXT_MAX): string {
  return text.length <= max ? text : text.slice(0, max);
}

// Runs of spaces become one space, and runs of white space around a line break one line break.
// The patterns skip what is already so (a lone space, a lone line break): replacing each of the
// thousands of those in a long note with itself was most of the time the conversion took.
const squeeze = (text: string) =>
  text
    .replace(/[\t\f\v\u00a0][ \t\f\v\u00a0]*| [ \t\f\v\u00a0]+/g, ' ')
    .replace(/[^\S\n]+\n\s*|\n\s+/g, '\n')
    .trim();

export function htmlToText(html: string): string {
  const parts: string[] = [];
  let skipping = 0;
  const parser = new (loadHtmlParser().Parser)(
    {
      onopentagname(name) {
        if (SKIPPED_ELEMENTS.has(name)) skipping += 1;
        else if (BLOCK_ELEMENTS.test(name)) parts.push('\n');
      },
      onclosetag(name) {
        if (SKIPPED_ELEMENTS.has(name)) skipping = Math.max(0, skipping - 1);
        else if (BLOCK_ELEMENTS.test(name)) parts.push('\n');
      },
      ontext(text) {
        if (skipping === 0) parts.push(text);
      },
    },
    { decodeEntities: true, lowerCaseTags: true },
  );
  parser.write(html);
  parser.end();
  return squeeze(parts.join(''));
}

/**
 * Markdown to the words it shows, read as the page reads it for excerpts, so a note is found by
 * what it shows; images count by their alternative text.
 */
export function markdownToText(markdown: string): string {
  return squeeze(markdownToPlainText(markdown, { imageAlt: true }));
}

/** The notes as plain text, whatever their format, without embedded images, at most 200 KB. */
export function notesToText(notes: string, format: string | null): string {
  if (notes === '') return '';
  // Strip data URLs before parsing: a pasted screenshot can be megabytes of base64.
  const light = notes.replace(DATA_URL, ' ');
  return cut(format === 'html' ? htmlToText(light) : markdownToText(light));
}

function jsonList(text: string): string[] {
  try {
    const value: unknown = JSON.parse(text);
    return Array.isArray(value) ? value.filter((v): v is string => typeof v === 'string') : [];
  } catch {
    return [];
  }
}

/** Host and path words of a link: "https://www.example.com/blog/search-tips" -> "example com blog search tips". */
export function urlWords(url: string | null): string {
  if (url === null) return '';
  try {
    const parsed = new URL(url);
    const host = parsed.hostname.replace(/^www\./, '');
    let pathname = parsed.pathname;
    try {
      pathname = decodeURIComponent(pathname);
    } catch {
      // a malformed escape: index the path as it stands
    }
    return `${host} ${pathname}`.replace(/[^\p{L}\p{N}]+/gu, ' ').trim();
  } catch {
    return '';
  }
}

function previewText(preview: string | null, url: string | null): string {
  const parts: string[] = [];
  if (preview !== null) {
    try {
      const value = JSON.parse(preview) as Record<string, unknown>;
      for (const key of ['title', 'description', 'siteName', 'authorName']) {
        const field = value[key];
        if (typeof field === 'string' && field.trim() !== '') parts.push(field.trim());
      }
    } catch {
      // a preview that does not parse adds nothing
    }
  }
  const words = urlWords(url);
  if (words !== '') parts.push(words);
  return cut(parts.join('\n'), 64 * 1024);
}

const joined = (...values: (string | null)[]) => values.filter((v): v is string => v !== null && v.trim() !== '').join('\n');

export type ShortFields = Pick<SearchDocument, 'title' | 'tags' | 'summary' | 'footnote'>;
export type LongFields = Pick<SearchDocument, 'notes' | 'preview' | 'body' | 'ocr'>;

/** The fields built from a capture's short columns alone. */
export function buildShortFields(row: DocumentSource): ShortFields {
  return {
    title: row.title,
    tags: [...new Set([...jsonList(row.tags), ...jsonList(row.auto_tags)])].join('\n'),
    summary: joined(row.summary, row.auto_summary),
    footnote: row.footnote,
  };
}

/** The fields built from the notes, the link preview and the page text kept for the capture's URL. */
export function buildLongFields(row: DocumentSource, pageText: string | null): LongFields {
  return {
    notes: notesToText(row.notes, row.notes_format),
    preview: previewText(row.link_preview, row.url),
    body: pageText === null ? '' : cut(pageText),
    ocr: '',
  };
}

export function buildDocument(row: DocumentSource, pageText: string | null): SearchDocument {
  return { ...buildShortFields(row), ...buildLongFields(row, pageText) };
}
