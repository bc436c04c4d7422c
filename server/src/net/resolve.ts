// Content resolution for the detail view: the page's preview, its reader title, and its readable
// text kept in page_texts so searches find captures by what their pages say.
import type { DomainContext } from '../domain/context.js';
import { reindexLongFields } from '../search/indexer.js';
import type { LinkPreview } from './page-text.js';
import { cachePreview, fetchPage, fetchPreview, previewOfPage, storedPreview, xStatusId, youtubeId, type Fetched, type PreviewDeps } from './previews.js';
import { OutboundError } from './safe-fetch.js';

export interface ContentResolution {
  preview: LinkPreview | null;
  reader: { title: string } | null;
  note: string | null;
}

export const NOTES = {
  refused: "Halvi doesn't open addresses on your own computer or local network.",
  timeout: 'This page took too long to answer.',
  unreachable: "This page couldn't be reached.",
  none: "This page doesn't share a preview.",
} as const;

function noteFor(fetched: Fetched): string {
  switch (fetched.failure) {
    case 'refused':
    case 'invalid':
      return NOTES.refused;
    case 'timeout':
      return NOTES.timeout;
    case undefined:
      return NOTES.none;
    default:
      return NOTES.unreachable;
  }
}

/** Stores a page's text and brings the search rows of every capture with that URL up to date. */
export function storePageText(ctx: DomainContext, url: string, title: string | null, text: string): void {
  ctx.db.transaction(() => {
    ctx.db.run(
      `INSERT INTO page_texts (url, title, text, fetched_at) VALUES (?, ?, ?, ?)
       ON CONFLICT(url) DO UPDATE SET title = excluded.title, text = excluded.text, fetched_at = excluded.fetched_at`,
      [url, title, text, ctx.now()],
    );
    for (const row of ctx.db.all<{ seq: number }>('SELECT seq FROM captures WHERE url = ?', [url])) reindexLongFields(ctx, row.seq);
  });
}

export async function resolveContent(deps: PreviewDeps, ctx: DomainContext, url: URL, asSent: string): Promise<ContentResolution> {
  // Sites known by their embed data have no page worth reading; their preview is the answer.
  if (youtubeId(url) || xStatusId(url)) {
    const fetched = await fetchPreview(deps, url);
    cachePreview(deps, asSent, fetched);
    const preview = fetched.outcome === 'ok' ? fetched.preview : storedPreview(deps, asSent);
    return { preview, reader: null, note: preview ? null : noteFor(fetched) };
  }

  let fetched: Fetched;
  let reader: ContentResolution['reader'] = null;
  const started = Date.now();
  try {
    const page = await fetchPage(deps, url, true);
    fetched = await previewOfPage(deps, page);
    if (page.html !== null && page.status >= 200 && page.status < 300) {
      const readable = await deps.parsing.readable(page.html, page.url.href).catch(() => null);
      if (readable) {
        if (readable.title) reader = { title: readable.title };
        if (readable.text !== '') storePageText(ctx, asSent, readable.title, readable.text);
      }
    }
  } catch (error) {
    if (error instanceof OutboundError && error.kind === 'queue-full') throw error;
    const reason = error instanceof OutboundError ? error.kind : 'parse';
    deps.log.warn('resolve.fetch-failed', { host: url.hostname, reason, ms: Date.now() - started });
    if (!(error instanceof OutboundError)) fetched = { outcome: 'error', preview: null };
    else fetched = { outcome: error.kind === 'refused' || error.kind === 'invalid' ? 'none' : 'error', preview: null, failure: error.kind };
  }
  cachePreview(deps, asSent, fetched);
  const preview = fetched.outcome === 'ok' ? fetched.preview : null;
  return { preview, reader, note: preview ? null : noteFor(fetched) };
}
