// The readable text of a page (what a reader view would keep), for the reader title and search.
import { Readability } from '@mozilla/readability';
import { parseHTML } from 'linkedom';

export interface ReadableText {
  title: string | null;
  text: string;
}

export const PAGE_TEXT_MAX = 200 * 1024;

/** Cuts text to at most `max` UTF-8 bytes without splitting a character. */
export function cutUtf8(text: string, max: number): string {
  const bytes = Buffer.from(text, 'utf8');
  if (bytes.length <= max) return text;
  return new TextDecoder('utf-8').decode(bytes.subarray(0, max)).replace(/\uFFFD+$/, '');
}

export function readableText(html: string): ReadableText | null {
  const { document } = parseHTML(html);
  // Readability edits the tree it reads; this document is ours alone.
  const article = new Readability(document as unknown as ConstructorParameters<typeof Readability>[0], { charThreshold: 200 }).parse();
  if (!article) return null;
  const text = (article.textContent ?? '').replace(/[ \t\f\v\r]+/g, ' ').replace(/\n\s*\n+/g, '\n\n').trim();
  const title = (article.title ?? '').replace(/\s+/g, ' ').trim();
  if (text === '' && title === '') return null;
  return { title: title === '' ? null : title, text: cutUtf8(text, PAGE_TEXT_MAX) };
}
