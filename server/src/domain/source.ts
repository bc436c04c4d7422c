// Where a new capture came from, and the link it keeps. The host tests mirror the page's own, so
// a capture shows the same source before and after the server answers.
import { URL_MAX } from '../config.js';
import { invalid } from './errors.js';
import type { CaptureSource } from './records.js';

export const LINK_SCHEME_TEXT = 'Links must start with http:// or https://.';

const HAS_SCHEME = /^[a-z][a-z0-9+.-]*:\/\//i;
const LOOKS_LIKE_HOST = /^(?:[a-z0-9](?:[a-z0-9-]*[a-z0-9])?\.)+[a-z]{2,63}(?::\d{1,5})?(?:[/?#]\S*)?$/i;

/**
 * Trimmed, with "https://" in front of a bare host. The text is kept as sent otherwise: the page
 * keys link previews by the exact string. Empty means no link.
 */
export function normaliseUrl(input: string | null | undefined): string | null {
  const trimmed = (input ?? '').trim();
  if (trimmed === '') return null;
  if (trimmed.length > URL_MAX) throw invalid(`url: must be at most ${URL_MAX} characters.`);
  const candidate = !HAS_SCHEME.test(trimmed) && LOOKS_LIKE_HOST.test(trimmed) ? `https://${trimmed}` : trimmed;
  let parsed: URL;
  try {
    parsed = new URL(candidate);
  } catch {
    throw invalid(LINK_SCHEME_TEXT, 'bad_url');
  }
  if ((parsed.protocol !== 'http:' && parsed.protocol !== 'https:') || parsed.hostname === '') throw invalid(LINK_SCHEME_TEXT, 'bad_url');
  return candidate;
}

function hostOf(url: string): string | null {
  try {
    return new URL(url).hostname.toLowerCase().replace(/^www\./, '');
  } catch {
    return null;
  }
}

const onSite = (host: string, domains: readonly string[]) => domains.some((d) => host === d || host.endsWith(`.${d}`));

export function deriveSource(input: { hasFile: boolean; url: string | null }): CaptureSource {
  if (input.hasFile) return 'file';
  if (input.url === null) return 'manual';
  const host = hostOf(input.url);
  if (host === null) return 'web';
  if (onSite(host, ['youtube.com', 'youtu.be'])) return 'youtube';
  if (onSite(host, ['x.com', 'twitter.com'])) return 'x';
  if (onSite(host, ['instagram.com'])) return 'instagram';
  return 'web';
}

/** The title of a file capture without one: "q3-report_final.pdf" -> "q3 report final". */
export function titleFromFileName(name: string): string {
  const dot = name.lastIndexOf('.');
  const base = dot > 0 ? name.slice(0, dot) : name;
  const title = base.replace(/[-_]+/g, ' ').replace(/\s+/g, ' ').trim();
  return title === '' ? 'File' : title;
}

/** "html" when the notes open with an element or a doctype, else "markdown". */
export function notesFormatOf(notes: string): string {
  return /^\s*<(?:!doctype\s+html|[a-z][a-z0-9-]*)(?=[\s>/])/i.test(notes) ? 'html' : 'markdown';
}
