// The image proxy (remote images for cards, cached on disk) and the video proxy (X's media hosts
// only, streamed with Range passed through). Both go out through the safe fetcher.
import { createHash } from 'node:crypto';
import fs from 'node:fs';
import fsp from 'node:fs/promises';
import path from 'node:path';
import { Readable } from 'node:stream';
import { FILE_CSP } from '../config.js';
import type { Database } from '../db/database.js';
import { sniffImage } from '../files/media-types.js';
import { HttpError } from '../http/errors.js';
import type { Reply } from '../http/router.js';
import type { Logger } from '../log.js';
import { OutboundError, mediaTypeOf, openUpstream, readBody, type FetchOptions, type Outbound } from './safe-fetch.js';

export const IMAGE_LIMIT = 15 * 1024 * 1024;
export const REMOTE_CACHE_MAX = 512 * 1024 * 1024;
const IMAGE_CACHE_TTL_MS = 7 * 24 * 60 * 60 * 1000;
const PLAYLIST_LIMIT = 1024 * 1024;

export const IMAGE_TEXTS = {
  invalid: "That image link isn't valid.",
  refused: "Halvi doesn't load images from your own computer or local network.",
  notImage: "That link isn't an image.",
  tooLarge: 'That image is too large to show.',
  failed: "The image couldn't be loaded.",
  timeout: 'The image took too long to load.',
};

export const VIDEO_TEXTS = {
  invalid: "That video link isn't valid.",
  refused: 'Only videos from supported sites can be played here.',
  failed: "The video couldn't be loaded.",
  timeout: 'The video took too long to load.',
  notVideo: "That link isn't a video.",
};

export const BUSY_TEXT = 'Halvi is fetching a lot right now. Try again in a moment.';

export function busy(): HttpError {
  return new HttpError(429, BUSY_TEXT, 'outbound_busy', { 'Retry-After': '2' });
}

const IMAGE_FETCH: FetchOptions = {
  accept: 'image/avif,image/webp,image/png,image/svg+xml,image/*;q=0.8',
  connectMs: 5_000,
  headersMs: 8_000,
  totalMs: 10_000,
};

export interface ProxyDeps {
  outbound: Outbound;
  /** A separate, smaller pool: streams are long and must not starve previews. */
  videoOutbound: Outbound;
  infra: Database;
  dataDir: string;
  now: () => Date;
  log: Logger;
}

function fail(error: unknown, texts: { refused: string; failed: string; timeout: string; tooLarge?: string }): never {
  if (!(error instanceof OutboundError)) throw error;
  switch (error.kind) {
    case 'queue-full':
      throw busy();
    case 'refused':
    case 'invalid':
      throw new HttpError(403, texts.refused, 'address_refused');
    case 'timeout':
      throw new HttpError(504, texts.timeout, 'upstream_timeout');
    case 'too-large':
      throw new HttpError(413, texts.tooLarge ?? texts.failed, 'upstream_too_large');
    default:
      throw new HttpError(502, texts.failed, 'upstream_failed');
  }
}

// ---- images ------------------------------------------------------------------------------

const SERVED_IMAGE_TYPES = new Set([
  'image/jpeg', 'image/png', 'image/gif', 'image/webp', 'image/avif', 'image/bmp', 'image/svg+xml', 'image/x-icon',
  'image/vnd.microsoft.icon', 'image/tiff', 'image/heic',
]);

/** The type an answer is served under, from its bytes first; null when it is no image at all. */
export function imageTypeOf(declared: string, bytes: Buffer): string | null {
  const sniffed = sniffImage(bytes);
  if (sniffed) return sniffed.mime;
  if (bytes.length >= 4 && bytes.readUInt32BE(0) === 0x00000100) return 'image/x-icon';
  const start = bytes.subarray(0, 1024).toString('utf8').replace(/^\uFEFF/, '').trimStart().toLowerCase();
  // SVG is text; it is served under the sandbox policy, so scripts in it never run.
  if ((declared === 'image/svg+xml' || declared === '' || declared.startsWith('text/xml') || declared === 'application/xml')
    && (start.startsWith('<svg') || (start.startsWith('<?xml') && start.includes('<svg')))) return 'image/svg+xml';
  return null;
}

function imageHeaders(type: string, bytes: number): Record<string, string> {
  return {
    'Content-Type': type,
    'Content-Length': String(bytes),
    'Cache-Control': 'private, max-age=86400',
    'Content-Security-Policy': FILE_CSP,
  };
}

function cacheFolder(deps: ProxyDeps): string {
  return path.join(deps.dataDir, 'derived-assets', 'remote');
}

interface RemoteRow {
  file: string;
  content_type: string;
  bytes: number;
  expires_at: string;
}

async function serveCached(deps: ProxyDeps, key: string): Promise<Reply | null> {
  const row = deps.infra.first<RemoteRow>('SELECT file, content_type, bytes, expires_at FROM remote_cache WHERE key = ?', [key]);
  if (!row || row.expires_at <= deps.now().toISOString() || !SERVED_IMAGE_TYPES.has(row.content_type)) return null;
  let handle: fsp.FileHandle;
  try {
    handle = await fsp.open(path.join(cacheFolder(deps), path.basename(row.file)), 'r');
  } catch {
    deps.infra.run('DELETE FROM remote_cache WHERE key = ?', [key]);
    return null;
  }
  const size = (await handle.stat()).size;
  deps.infra.run('UPDATE remote_cache SET last_used_at = ? WHERE key = ?', [deps.now().toISOString(), key]);
  return { status: 200, headers: imageHeaders(row.content_type, size), file: { handle, start: 0, end: size - 1 } };
}

/** Keeps the cache within its cap, dropping the least recently used images first. */
export function evictRemoteCache(deps: Pick<ProxyDeps, 'infra' | 'dataDir'>, cap = REMOTE_CACHE_MAX): number {
  const total = deps.infra.first<{ n: number | null }>('SELECT sum(bytes) AS n FROM remote_cache')?.n ?? 0;
  let excess = total - cap;
  let removed = 0;
  if (excess <= 0) return 0;
  for (const row of deps.infra.all<{ key: string; file: string; bytes: number }>('SELECT key, file, bytes FROM remote_cache ORDER BY last_used_at, key')) {
    if (excess <= 0) break;
    fs.rmSync(path.join(deps.dataDir, 'derived-assets', 'remote', path.basename(row.file)), { force: true });
    deps.infra.run('DELETE FROM remote_cache WHERE key = ?', [row.key]);
    excess -= row.bytes;
    removed += 1;
  }
  return removed;
}

async function storeImage(deps: ProxyDeps, key: string, url: string, type: string, bytes: Buffer): Promise<void> {
  const folder = cacheFolder(deps);
  await fsp.mkdir(folder, { recursive: true, mode: 0o700 });
  const tmp = path.join(folder, `.${key}.${process.pid}.tmp`);
  await fsp.writeFile(tmp, bytes, { mode: 0o600 });
  await fsp.rename(tmp, path.join(folder, key));
  const now = deps.now();
  deps.infra.run(
    `INSERT INTO remote_cache (key, url, content_type, bytes, file, last_used_at, expires_at) VALUES (?, ?, ?, ?, ?, ?, ?)
     ON CONFLICT(key) DO UPDATE SET url = excluded.url, content_type = excluded.content_type, bytes = excluded.bytes,
       file = excluded.file, last_used_at = excluded.last_used_at, expires_at = excluded.expires_at`,
    [key, url, type, bytes.length, key, now.toISOString(), new Date(now.getTime() + IMAGE_CACHE_TTL_MS).toISOString()],
  );
  evictRemoteCache(deps);
}

export async function proxyImage(deps: ProxyDeps, url: URL): Promise<Reply> {
  const key = createHash('sha256').update(url.href).digest('hex');
  const cached = await serveCached(deps, key);
  if (cached) return cached;

  let bytes: Buffer;
  let declared: string;
  try {
    const upstream = await openUpstream(deps.outbound, url, IMAGE_FETCH);
    if (upstream.status < 200 || upstream.status >= 300) {
      upstream.close();
      throw new OutboundError('unreachable', `status ${upstream.status}`);
    }
    declared = mediaTypeOf(upstream.headers);
    if (declared === 'text/html' || declared === 'application/xhtml+xml') {
      upstream.close();
      throw new HttpError(415, IMAGE_TEXTS.notImage, 'not_an_image');
    }
    const length = Number(upstream.headers['content-length']);
    if (!upstream.headers['content-encoding'] && Number.isFinite(length) && length > IMAGE_LIMIT) {
      upstream.close();
      throw new OutboundError('too-large', 'declared too large');
    }
    ({ bytes } = await readBody(upstream, IMAGE_LIMIT, 'fail'));
  } catch (error) {
    if (error instanceof OutboundError) deps.log.warn('image-proxy.fetch-failed', { host: url.hostname, reason: error.kind });
    fail(error, IMAGE_TEXTS);
  }
  const type = imageTypeOf(declared, bytes);
  if (!type || !SERVED_IMAGE_TYPES.has(type)) throw new HttpError(415, IMAGE_TEXTS.notImage, 'not_an_image');
  try {
    await storeImage(deps, key, url.href, type, bytes);
  } catch (error) {
    // A full disk costs the cache, not the answer.
    deps.log.warn('image-proxy.cache-failed', { error });
  }
  return { status: 200, headers: imageHeaders(type, bytes.length), stream: Readable.from([bytes]) };
}

// ---- video -------------------------------------------------------------------------------

export const VIDEO_HOSTS = ['video.twimg.com', 'pbs.twimg.com', 'abs.twimg.com'];

export function isVideoHost(hostname: string): boolean {
  const host = hostname.toLowerCase().replace(/\.$/, '');
  return VIDEO_HOSTS.some((allowed) => host === allowed || host.endsWith(`.${allowed}`));
}

const PLAYLIST_TYPES = new Set(['application/vnd.apple.mpegurl', 'application/x-mpegurl', 'audio/mpegurl', 'audio/x-mpegurl']);

function isStreamType(type: string): boolean {
  return type.startsWith('video/') || type.startsWith('audio/') || PLAYLIST_TYPES.has(type);
}

function proxied(target: string, base: URL): string | null {
  try {
    const url = new URL(target, base);
    if ((url.protocol !== 'https:' && url.protocol !== 'http:') || !isVideoHost(url.hostname)) return null;
    return `/api/video-proxy?url=${encodeURIComponent(url.href)}`;
  } catch {
    return null;
  }
}

/** Every URI of a playlist goes back through this proxy; one for another host is dropped. */
export function rewritePlaylist(text: string, base: URL): string {
  const out: string[] = [];
  for (const line of text.split(/\r?\n/)) {
    const trimmed = line.trim();
    if (trimmed === '') {
      out.push(line);
    } else if (trimmed.startsWith('#')) {
      let dropped = false;
      const rewritten = line.replace(/URI="([^"]*)"/g, (_match, uri: string) => {
        const next = proxied(uri, base);
        if (next === null) dropped = true;
        return `URI="${next ?? ''}"`;
      });
      if (!dropped) out.push(rewritten);
    } else {
      const next = proxied(trimmed, base);
      if (next !== null) out.push(next);
    }
  }
  return out.join('\n');
}

const RANGE = /^bytes=\d*-\d*(,\s*\d*-\d*)*$/;

export async function proxyVideo(deps: ProxyDeps, url: URL, range: string | undefined, headOnly = false): Promise<Reply> {
  if (!isVideoHost(url.hostname)) throw new HttpError(403, VIDEO_TEXTS.refused, 'host_not_allowed');
  const headers: Record<string, string> = {};
  if (range !== undefined && range.length <= 200 && RANGE.test(range.trim())) headers.Range = range.trim();
  let upstream;
  try {
    upstream = await openUpstream(deps.videoOutbound, url, {
      accept: 'video/*,audio/*,application/vnd.apple.mpegurl;q=0.9,*/*;q=0.5',
      headers,
      connectMs: 5_000,
      headersMs: 10_000,
      idleMs: 30_000,
      identity: true,
      allowHost: isVideoHost,
    });
  } catch (error) {
    if (error instanceof OutboundError) deps.log.warn('video-proxy.fetch-failed', { host: url.hostname, reason: error.kind });
    fail(error, VIDEO_TEXTS);
  }
  const status = upstream.status;
  if (status === 416) {
    upstream.close();
    const out: Record<string, string> = {};
    if (upstream.headers['content-range']) out['Content-Range'] = String(upstream.headers['content-range']);
    return { status: 416, headers: out };
  }
  if (status !== 200 && status !== 206) {
    upstream.close();
    throw new HttpError(502, VIDEO_TEXTS.failed, 'upstream_failed');
  }
  const type = mediaTypeOf(upstream.headers);
  if (!isStreamType(type)) {
    upstream.close();
    throw new HttpError(415, VIDEO_TEXTS.notVideo, 'not_a_video');
  }
  const out: Record<string, string> = { 'Content-Type': type, 'Content-Security-Policy': FILE_CSP };

  if (PLAYLIST_TYPES.has(type)) {
    let text: string;
    try {
      text = (await readBody(upstream, PLAYLIST_LIMIT, 'fail')).bytes.toString('utf8');
    } catch (error) {
      fail(error, VIDEO_TEXTS);
    }
    const body = Buffer.from(rewritePlaylist(text, upstream.url), 'utf8');
    out['Content-Length'] = String(body.length);
    return { status: 200, headers: out, stream: Readable.from([body]) };
  }

  for (const [name, header] of [
    ['Content-Length', 'content-length'],
    ['Content-Range', 'content-range'],
    ['Accept-Ranges', 'accept-ranges'],
  ] as const) {
    const value = upstream.headers[header];
    if (value !== undefined) out[name] = String(value);
  }
  if (headOnly) {
    upstream.close();
    return { status, headers: out };
  }
  return { status, headers: out, stream: upstream.body };
}
