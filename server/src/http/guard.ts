// Who may talk to the local API: only requests addressed to our own loopback Host (no DNS
// rebinding), from no Origin or an allow-listed one, and JSON routes only with a JSON body.
import type { IncomingMessage, ServerResponse } from 'node:http';
import { HttpError } from './errors.js';

export const ALLOWED_METHODS = 'GET, HEAD, POST, PUT, PATCH, DELETE';
const EXPOSED_HEADERS = 'Retry-After, X-Request-Id, Content-Range, Accept-Ranges, Content-Disposition, Content-Length';

export function checkHost(req: IncomingMessage): HttpError | null {
  const host = req.headers.host;
  if (host === undefined || host === '') return new HttpError(400, 'Request refused.', 'missing_host');
  // Node keeps the first of several Host headers; a proxy in between may read another one.
  if (hostHeaderCount(req) > 1) return new HttpError(400, 'Request refused.', 'duplicate_host');
  const port = req.socket.localPort;
  const wanted = host.trim().toLowerCase();
  if (wanted === `127.0.0.1:${port}` || wanted === `localhost:${port}`) return null;
  return new HttpError(421, 'Request refused.', 'wrong_host');
}

function hostHeaderCount(req: IncomingMessage): number {
  let count = 0;
  for (let i = 0; i < req.rawHeaders.length; i += 2) if (req.rawHeaders[i]!.toLowerCase() === 'host') count++;
  return count;
}

export function checkOrigin(req: IncomingMessage, allowed: ReadonlySet<string>): HttpError | null {
  const origin = req.headers.origin;
  if (origin === undefined) return null;
  if (origin !== 'null' && allowed.has(origin)) return null;
  return new HttpError(403, "This page isn't allowed to use Halvi's local service.", 'origin_refused');
}

/**
 * A route that fetches from outside or hands out the library: what a request without `Origin`
 * from another site may do there. `refuse`: nothing; `media`: load it as an image, video or audio.
 */
export type CrossSiteRule = 'refuse' | 'media';

const MEDIA_DESTINATIONS = new Set(['image', 'video', 'audio']);

/**
 * A page elsewhere can make a browser send requests without `Origin` (no-cors fetches, links,
 * frames). The browser's `Sec-Fetch-Site` tells them apart from the page's own media loads, which
 * are cross-site from the app's scheme and carry no `Origin` either. Another loopback port is the
 * same site as we are, so it is refused alike.
 */
export function checkFetchSite(req: IncomingMessage, rule: CrossSiteRule | undefined): HttpError | null {
  if (rule === undefined || req.headers.origin !== undefined) return null;
  const site = String(req.headers['sec-fetch-site'] ?? '').toLowerCase();
  if (site !== 'cross-site' && site !== 'same-site') return null;
  const destination = String(req.headers['sec-fetch-dest'] ?? '').toLowerCase();
  if (rule === 'media' && MEDIA_DESTINATIONS.has(destination)) return null;
  return new HttpError(403, "This page isn't allowed to use Halvi's local service.", 'cross_site_refused');
}

/** CORS headers for every answer: an allow-listed origin is echoed, never `*`, never credentials. */
export function applyCors(req: IncomingMessage, res: ServerResponse, allowed: ReadonlySet<string>): void {
  res.setHeader('Vary', 'Origin');
  const origin = req.headers.origin;
  if (origin !== undefined && origin !== 'null' && allowed.has(origin)) {
    res.setHeader('Access-Control-Allow-Origin', origin);
    res.setHeader('Access-Control-Expose-Headers', EXPOSED_HEADERS);
  }
}

export function preflightHeaders(req: IncomingMessage): Record<string, string> {
  const headers: Record<string, string> = {
    'Access-Control-Allow-Methods': ALLOWED_METHODS,
    'Access-Control-Allow-Headers': 'content-type',
    'Access-Control-Max-Age': '600',
  };
  if (String(req.headers['access-control-request-private-network'] ?? '').toLowerCase() === 'true') {
    headers['Access-Control-Allow-Private-Network'] = 'true';
  }
  return headers;
}

export function mediaType(req: IncomingMessage): string {
  return String(req.headers['content-type'] ?? '').split(';')[0]!.trim().toLowerCase();
}

export function requireJsonContentType(req: IncomingMessage): HttpError | null {
  if (mediaType(req) === 'application/json') return null;
  return new HttpError(415, 'Send this request as JSON (application/json).', 'unsupported_media_type');
}
