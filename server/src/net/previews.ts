// Link previews: a cache in infra.db first, then a preview the page stored on a capture with the
// same URL, and only then a fetch. Fetches know a few sites by their oEmbed endpoints; every other
// page is read for its OpenGraph and Twitter Card tags.
import type { Database } from '../db/database.js';
import type { Logger } from '../log.js';
import { sniffImage } from '../files/media-types.js';
import { absoluteUrl, cleanText, decodeHtml, hasContent, headCut, hostnameOf, type LinkPreview } from './page-text.js';
import type { Parsing } from './worker.js';
import { OutboundError, charsetOf, mediaTypeOf, openUpstream, parseWebUrl, readBody, type FetchOptions, type Outbound } from './safe-fetch.js';

const MINUTE = 60_000;
const HOUR = 60 * MINUTE;
const DAY = 24 * HOUR;
export const PREVIEW_TTL = { ok: 7 * DAY, none: DAY, error: HOUR, poorX: 10 * MINUTE };

export const PAGE_LIMIT = 2 * 1024 * 1024;
const HTML_LIMIT = 1024 * 1024;
const AFTER_HEAD = 256 * 1024;
const OEMBED_LIMIT = 256 * 1024;

export const PAGE_FETCH: FetchOptions = {
  accept: 'text/html,application/xhtml+xml;q=0.9,image/*;q=0.8,*/*;q=0.5',
  connectMs: 5_000,
  headersMs: 8_000,
  totalMs: 10_000,
};
const JSON_FETCH: FetchOptions = { ...PAGE_FETCH, accept: 'application/json' };

/** Where the sites we know serve their oEmbed and embed data; replaceable so tests can stand in. */
export interface SiteEndpoints {
  youtubeOembed: string;
  xOembed: string;
  xSyndication: string;
}

export const SITE_ENDPOINTS: SiteEndpoints = {
  youtubeOembed: 'https://www.youtube.com/oembed',
  xOembed: 'https://publish.twitter.com/oembed',
  xSyndication: 'https://cdn.syndication.twimg.com/tweet-result',
};

export interface PreviewDeps {
  outbound: Outbound;
  parsing: Parsing;
  infra: Database;
  halvi: Database;
  now: () => Date;
  log: Logger;
  sites: SiteEndpoints;
}

export type Outcome = 'ok' | 'none' | 'error';

export interface Fetched {
  outcome: Outcome;
  preview: LinkPreview | null;
  /** Why a fetch failed, for the content-resolve note. */
  failure?: OutboundError['kind'] | 'status';
}

// ---- sites -------------------------------------------------------------------------------

export function youtubeId(url: URL): string | null {
  const host = url.hostname.toLowerCase().replace(/^(www\.|m\.|music\.)/, '');
  let id: string | null = null;
  if (host === 'youtu.be') id = url.pathname.split('/')[1] ?? null;
  else if (host === 'youtube.com' || host === 'youtube-nocookie.com') {
    if (url.pathname === '/watch') id = url.searchParams.get('v');
    else id = /^\/(?:shorts|embed|live|v)\/([^/?#]+)/.exec(url.pathname)?.[1] ?? null;
  }
  return id && /^[A-Za-z0-9_-]{6,20}$/.test(id) ? id : null;
}

export function xStatusId(url: URL): string | null {
  const host = url.hostname.toLowerCase().replace(/^(www\.|mobile\.)/, '');
  if (host !== 'x.com' && host !== 'twitter.com') return null;
  return /^\/[^/]+\/status(?:es)?\/(\d{1,25})/.exec(url.pathname)?.[1] ?? null;
}

/** An X preview without an image, video or text; the page fetches such a preview once more. */
export function isPoorXPreview(url: URL, preview: LinkPreview | null): boolean {
  return xStatusId(url) !== null && !!preview && !preview.imageUrl && !preview.videoUrl && !preview.description;
}

function pruned(preview: LinkPreview): LinkPreview {
  return Object.fromEntries(Object.entries(preview).filter(([, v]) => v !== undefined && v !== '')) as LinkPreview;
}

async function fetchJson(deps: PreviewDeps, url: URL): Promise<Record<string, unknown> | null> {
  try {
    const upstream = await openUpstream(deps.outbound, url, JSON_FETCH);
    if (upstream.status < 200 || upstream.status >= 300) {
      upstream.close();
      return null;
    }
    const { bytes } = await readBody(upstream, OEMBED_LIMIT, 'fail');
    const value: unknown = JSON.parse(bytes.toString('utf8'));
    return value && typeof value === 'object' && !Array.isArray(value) ? (value as Record<string, unknown>) : null;
  } catch (error) {
    if (error instanceof OutboundError && error.kind === 'queue-full') throw error;
    return null;
  }
}

const str = (value: unknown) => (typeof value === 'string' ? value : undefined);
const num = (value: unknown) => (typeof value === 'number' && value > 0 && Number.isFinite(value) ? Math.round(value) : undefined);

function fromOembed(data: Record<string, unknown>, base: URL): LinkPreview {
  return pruned({
    title: cleanText(str(data.title), 500),
    authorName: cleanText(str(data.author_name), 200),
    siteName: cleanText(str(data.provider_name), 200),
    imageUrl: absoluteUrl(str(data.thumbnail_url), base),
    imageWidth: num(data.thumbnail_width),
    imageHeight: num(data.thumbnail_height),
  });
}

async function youtubePreview(deps: PreviewDeps, url: URL, id: string): Promise<Fetched> {
  const endpoint = new URL(deps.sites.youtubeOembed);
  endpoint.searchParams.set('format', 'json');
  endpoint.searchParams.set('url', url.href);
  const data = await fetchJson(deps, endpoint);
  const preview: LinkPreview = {
    ...(data ? fromOembed(data, url) : {}),
    hostname: hostnameOf(url),
    videoUrl: `https://www.youtube.com/embed/${id}`,
  };
  if (!preview.imageUrl) preview.imageUrl = `https://i.ytimg.com/vi/${id}/hqdefault.jpg`;
  if (!preview.siteName) preview.siteName = 'YouTube';
  return { outcome: 'ok', preview: pruned(preview) };
}

/** The token the embed endpoint wants: derived from the post id, as its own widget does. */
function syndicationToken(id: string): string {
  return ((Number(id) / 1e15) * Math.PI).toString(36).replace(/(0+|\.)/g, '');
}

function xMedia(data: Record<string, unknown>, base: URL): Pick<LinkPreview, 'imageUrl' | 'videoUrl' | 'imageWidth' | 'imageHeight'> {
  const details = Array.isArray(data.mediaDetails) ? (data.mediaDetails as Record<string, unknown>[]) : [];
  const first = details[0];
  const out: Pick<LinkPreview, 'imageUrl' | 'videoUrl' | 'imageWidth' | 'imageHeight'> = {};
  if (first) {
    out.imageUrl = absoluteUrl(str(first.media_url_https), base);
    const size = (first.original_info ?? {}) as Record<string, unknown>;
    out.imageWidth = num(size.width);
    out.imageHeight = num(size.height);
    const variants = ((first.video_info as Record<string, unknown> | undefined)?.variants ?? []) as Record<string, unknown>[];
    const mp4 = variants
      .filter((v) => str(v.content_type) === 'video/mp4' && str(v.url))
      .sort((a, b) => (num(b.bitrate) ?? 0) - (num(a.bitrate) ?? 0))[0];
    out.videoUrl = absoluteUrl(str(mp4?.url), base);
  }
  if (!out.imageUrl && Array.isArray(data.photos)) out.imageUrl = absoluteUrl(str((data.photos[0] as Record<string, unknown>)?.url), base);
  return out;
}

async function xPreview(deps: PreviewDeps, url: URL, id: string): Promise<Fetched> {
  const oembedUrl = new URL(deps.sites.xOembed);
  oembedUrl.searchParams.set('url', url.href);
  oembedUrl.searchParams.set('omit_script', '1');
  oembedUrl.searchParams.set('dnt', 'true');
  const syndicationUrl = new URL(deps.sites.xSyndication);
  syndicationUrl.searchParams.set('id', id);
  syndicationUrl.searchParams.set('token', syndicationToken(id));
  // The embed endpoint is undocumented; oEmbed alone still gives the text and the author.
  const [oembed, post] = await Promise.all([fetchJson(deps, oembedUrl), fetchJson(deps, syndicationUrl)]);
  if (!oembed && !post) return { outcome: 'error', preview: null, failure: 'unreachable' };
  const user = (post?.user ?? {}) as Record<string, unknown>;
  const textFromHtml = str(oembed?.html)
    ?.match(/<p[^>]*>([\s\S]*?)<\/p>/)?.[1]
    ?.replace(/<br\s*\/?>/gi, ' ')
    .replace(/<[^>]+>/g, '')
    .replace(/&amp;/g, '&')
    .replace(/&lt;/g, '<')
    .replace(/&gt;/g, '>')
    .replace(/&quot;/g, '"')
    .replace(/&#39;/g, "'");
  const authorName = cleanText(str(user.name) ?? str(oembed?.author_name), 200);
  const description = cleanText(str(post?.text) ?? textFromHtml, 1000);
  const preview = pruned({
    title: authorName ? `${authorName} on X` : 'Post on X',
    description,
    siteName: 'X',
    hostname: hostnameOf(url),
    authorName,
    authorAvatarUrl: absoluteUrl(str(user.profile_image_url_https), url),
    ...(post ? xMedia(post, url) : {}),
  });
  return { outcome: 'ok', preview };
}

// ---- generic pages -----------------------------------------------------------------------

export interface Page {
  url: URL;
  status: number;
  type: string;
  html: string | null;
  /** For a non-HTML answer, its first bytes. */
  head: Buffer;
}

/** Fetches a page's text within the limits; for previews only its head (plus a little) is read. */
export async function fetchPage(deps: PreviewDeps, url: URL, whole: boolean): Promise<Page> {
  const upstream = await openUpstream(deps.outbound, url, PAGE_FETCH);
  const type = mediaTypeOf(upstream.headers);
  const isHtml = type === 'text/html' || type === 'application/xhtml+xml' || type === '';
  if (upstream.status < 200 || upstream.status >= 300 || !isHtml) {
    const sample = upstream.status >= 200 && upstream.status < 300 ? await readBody(upstream, 64, 'cut') : null;
    upstream.close();
    return { url: upstream.url, status: upstream.status, type, html: null, head: sample?.bytes ?? Buffer.alloc(0) };
  }
  const read = whole
    ? await readBody(upstream, PAGE_LIMIT, 'cut')
    : await readBody(upstream, HTML_LIMIT, 'cut', (received) => headCut(received, AFTER_HEAD));
  // An answer without a type is read as HTML unless its bytes say it is an image.
  if (type === '' && sniffImage(read.bytes)) return { url: upstream.url, status: upstream.status, type, html: null, head: read.bytes.subarray(0, 64) };
  return { url: upstream.url, status: upstream.status, type, html: decodeHtml(read.bytes, charsetOf(upstream.headers)), head: Buffer.alloc(0) };
}

function fileNameOf(url: URL): string {
  const last = url.pathname.split('/').filter(Boolean).pop() ?? '';
  try {
    return decodeURIComponent(last) || url.hostname;
  } catch {
    return last || url.hostname;
  }
}

/** The preview of a fetched page, with the page's own oEmbed filling what its tags leave out. */
export async function previewOfPage(deps: PreviewDeps, page: Page): Promise<Fetched> {
  if (page.status >= 500 || page.status === 429) return { outcome: 'error', preview: null, failure: 'status' };
  if (page.status < 200 || page.status >= 300) return { outcome: 'none', preview: null, failure: 'status' };
  if (page.html === null) {
    if (page.type.startsWith('image/') || sniffImage(page.head)) {
      return { outcome: 'ok', preview: { imageUrl: page.url.href, hostname: hostnameOf(page.url), title: fileNameOf(page.url) } };
    }
    if (page.type === 'application/pdf') return { outcome: 'ok', preview: { title: fileNameOf(page.url), hostname: hostnameOf(page.url) } };
    return { outcome: 'none', preview: null };
  }
  const facts = await deps.parsing.extract(page.html, page.url.href);
  let preview = facts.preview;
  if (facts.oembedUrl && (!preview.imageUrl || !preview.title || !preview.authorName)) {
    const target = parseWebUrl(facts.oembedUrl);
    const data = target ? await fetchJson(deps, target) : null;
    if (data) preview = { ...fromOembed(data, page.url), ...preview };
  }
  return hasContent(preview) ? { outcome: 'ok', preview: pruned(preview) } : { outcome: 'none', preview: null };
}

/** One fetch of one URL. Failures are outcomes, except a full queue, which the caller answers. */
export async function fetchPreview(deps: PreviewDeps, url: URL): Promise<Fetched> {
  const started = Date.now();
  try {
    const yt = youtubeId(url);
    if (yt) return await youtubePreview(deps, url, yt);
    const x = xStatusId(url);
    if (x) return await xPreview(deps, url, x);
    return await previewOfPage(deps, await fetchPage(deps, url, false));
  } catch (error) {
    if (!(error instanceof OutboundError)) throw error;
    if (error.kind === 'queue-full') throw error;
    deps.log.warn('preview.fetch-failed', { host: url.hostname, reason: error.kind, ms: Date.now() - started });
    const outcome: Outcome = error.kind === 'refused' || error.kind === 'invalid' ? 'none' : 'error';
    return { outcome, preview: null, failure: error.kind };
  }
}

// ---- cache -------------------------------------------------------------------------------

interface CacheRow {
  preview: string | null;
  outcome: Outcome;
  expires_at: string;
}

function parsePreview(text: string | null): LinkPreview | null {
  if (!text) return null;
  try {
    const value: unknown = JSON.parse(text);
    return value && typeof value === 'object' && !Array.isArray(value) ? (value as LinkPreview) : null;
  } catch {
    return null;
  }
}

export function cachedPreview(deps: PreviewDeps, url: string): { preview: LinkPreview | null } | null {
  const row = deps.infra.first<CacheRow>('SELECT preview, outcome, expires_at FROM link_preview_cache WHERE url = ?', [url]);
  if (!row || row.expires_at <= deps.now().toISOString()) return null;
  return { preview: row.outcome === 'ok' ? parsePreview(row.preview) : null };
}

/** A preview the page stored on a capture with this URL (PUT /api/captures/<id>/link-preview). */
export function storedPreview(deps: PreviewDeps, url: string): LinkPreview | null {
  const row = deps.halvi.first<{ link_preview: string }>(
    'SELECT link_preview FROM captures WHERE url = ? AND link_preview IS NOT NULL ORDER BY updated_at DESC LIMIT 1',
    [url],
  );
  const preview = parsePreview(row?.link_preview ?? null);
  return hasContent(preview) ? preview : null;
}

export function cachePreview(deps: PreviewDeps, url: string, fetched: Fetched): void {
  const now = deps.now();
  const parsed = parseWebUrl(url);
  const ttl =
    fetched.outcome === 'ok' && parsed && isPoorXPreview(parsed, fetched.preview) ? PREVIEW_TTL.poorX : PREVIEW_TTL[fetched.outcome];
  deps.infra.run(
    `INSERT INTO link_preview_cache (url, preview, outcome, note, fetched_at, expires_at) VALUES (?, ?, ?, ?, ?, ?)
     ON CONFLICT(url) DO UPDATE SET preview = excluded.preview, outcome = excluded.outcome, note = excluded.note,
       fetched_at = excluded.fetched_at, expires_at = excluded.expires_at`,
    [
      url,
      fetched.preview ? JSON.stringify(fetched.preview) : null,
      fetched.outcome,
      fetched.failure ?? null,
      now.toISOString(),
      new Date(now.getTime() + ttl).toISOString(),
    ],
  );
}

/** The preview of one URL as sent, by the lookup order above. */
export async function previewFor(deps: PreviewDeps, text: string): Promise<LinkPreview | null> {
  const cached = cachedPreview(deps, text);
  if (cached?.preview) return cached.preview;
  // A failed fetch is remembered so it is not tried again, but never hides what a capture stored.
  const stored = storedPreview(deps, text);
  if (stored) return stored;
  if (cached) return null;
  const url = parseWebUrl(text);
  if (!url) return null;
  const fetched = await fetchPreview(deps, url);
  cachePreview(deps, text, fetched);
  return fetched.outcome === 'ok' ? fetched.preview : null;
}

/** Drops expired cache rows; run by the background jobs' timer. */
export function purgeExpiredPreviews(deps: Pick<PreviewDeps, 'infra' | 'now'>): number {
  return deps.infra.run('DELETE FROM link_preview_cache WHERE expires_at <= ?', [deps.now().toISOString()]).changes;
}
