// Who may talk to the local API: only requests addressed to our own loopback Host (no DNS
// rebinding), from no Origin or an allow-listed one, and JSON routes only with a JSON body.
import type { IncomingMessage, ServerResponse } from 'node:http';
import { HttpError } from './errors.js';

export const ALLOWED_METHODS = 'GET, HEAD, POST, PUT, PATCH, DELETE';
const EXPOSED_HEADERS = 'Retry-After, X-Request-Id, Content-Range, Accept-Ranges, Content-Disposition, Content-Length';

export function checkHost(req: IncomingMessage): HttpError | null {
  const host = req.headers.host;
  if (host === undefined || host === '') return new HttpError(400, 'Request refused.', 'missing_host');
  const port = req.socket.localPort;
  const wanted = host.trim().toLowerCase();
  if (wanted === `127.0.0.1:${port}` || wanted === `localhost:${port}`) return null;
  return new HttpError(421, 'Request refused.', 'wrong_host');
}

export function checkOrigin(req: IncomingMessage, allowed: ReadonlySet<string>): HttpError | null {
  const origin = req.headers.origin;
  if (origin === undefined) return null;
  if (origin !== 'null' && allowed.has(origin)) return null;
  return new HttpError(403, "This page isn't allowed to use Halvi's local service.", 'origin_refused');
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
