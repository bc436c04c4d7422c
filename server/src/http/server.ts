// The node:http server: timeouts, request id, the guard, routing and the error boundary.
import { randomBytes } from 'node:crypto';
import http, { type IncomingMessage, type ServerResponse } from 'node:http';
import { pipeline } from 'node:stream';
import { BODY_STALL_MS, HEADERS_TIMEOUT_MS, KEEP_ALIVE_TIMEOUT_MS, QUERY_STRING_LIMIT, REQUEST_TIMEOUT_MS } from '../config.js';
import type { Logger } from '../log.js';
import { readJsonObject } from './body.js';
import { HttpError, badRequest, toHttpError } from './errors.js';
import { applyCors, checkFetchSite, checkHost, checkOrigin, preflightHeaders, requireJsonContentType } from './guard.js';
import { checkPathIds, type FileBody, type Reply, type Router } from './router.js';

/** How long a slow client may take; tests shorten them. */
export interface ClientTimeouts {
  /** From the connection's first byte to the end of a request's headers. */
  headersMs: number;
  /** The longest pause inside a request body. */
  bodyStallMs: number;
}

export const CLIENT_TIMEOUTS: ClientTimeouts = { headersMs: HEADERS_TIMEOUT_MS, bodyStallMs: BODY_STALL_MS };

export interface ServerOptions {
  router: Router;
  origins: ReadonlySet<string>;
  log: Logger;
  timeouts?: ClientTimeouts;
}

const BODY_METHODS = new Set(['POST', 'PUT', 'PATCH']);

function send(req: IncomingMessage, res: ServerResponse, reply: Reply): void {
  if (res.headersSent) {
    void reply.file?.handle.close().catch(() => {});
    reply.stream?.destroy();
    reply.sent?.();
    return;
  }
  for (const [name, value] of Object.entries(reply.headers ?? {})) res.setHeader(name, value);
  if (!res.hasHeader('Cache-Control')) res.setHeader('Cache-Control', 'no-store');
  res.setHeader('X-Content-Type-Options', 'nosniff');
  if (reply.file) {
    sendFile(req, res, reply.status, reply.file);
    return;
  }
  if (reply.bytes) {
    res.statusCode = reply.status;
    if (reply.sent) releaseWhenDone(req, res, reply.sent);
    res.end(reply.bytes);
    return;
  }
  if (reply.stream) {
    res.statusCode = reply.status;
    // pipeline waits on the client's pace and tears the source down when either side fails.
    pipeline(reply.stream, res, () => {});
    return;
  }
  if (reply.body === undefined || reply.status === 204 || reply.status === 304) {
    res.statusCode = reply.status;
    res.end();
    return;
  }
  const payload = Buffer.from(JSON.stringify(reply.body), 'utf8');
  res.statusCode = reply.status;
  res.setHeader('Content-Type', 'application/json; charset=utf-8');
  res.setHeader('Content-Length', String(payload.length));
  res.end(payload);
}

/**
 * Calls `release` once, when the response is done with its bytes: every byte is with the kernel,
 * or the connection went. A response whose client left before the answer was ready has closed
 * already; a pipelined answer still waiting its turn never closes itself when its connection goes,
 * so the socket is watched too.
 */
function releaseWhenDone(req: IncomingMessage, res: ServerResponse, release: () => void): void {
  const socket = req.socket;
  if (res.destroyed || socket.destroyed) {
    release();
    return;
  }
  let released = false;
  const done = () => {
    if (released) return;
    released = true;
    socket.off('close', done);
    release();
  };
  res.once('close', done);
  socket.once('close', done);
}

function sendFile(req: IncomingMessage, res: ServerResponse, status: number, file: FileBody): void {
  const length = Math.max(0, file.end - file.start + 1);
  res.statusCode = status;
  res.setHeader('Content-Length', String(length));
  if (req.method === 'HEAD' || length === 0) {
    res.end();
    void file.handle.close().catch(() => {});
    return;
  }
  const stream = file.handle.createReadStream({ start: file.start, end: file.end, autoClose: true });
  stream.on('error', () => res.destroy());
  res.on('close', () => stream.destroy());
  stream.pipe(res);
}

/** The machine code of a refusal, so a log line says which rule turned the request away. */
function errorCodeOf(reply: Reply): string | undefined {
  const code = (reply.body as { code?: unknown } | undefined)?.code;
  return typeof code === 'string' ? code : undefined;
}

function errorReply(error: HttpError): Reply {
  return { status: error.status, body: { error: error.message, code: error.code }, headers: error.headers };
}

async function handle(req: IncomingMessage, res: ServerResponse, options: ServerOptions, requestId: string): Promise<Reply> {
  const { router, origins, log } = options;
  const refused = checkHost(req) ?? checkOrigin(req, origins);
  if (refused) return errorReply(refused);

  const target = req.url ?? '/';
  const mark = target.indexOf('?');
  const path = mark === -1 ? target : target.slice(0, mark);
  const rawQuery = mark === -1 ? '' : target.slice(mark + 1);
  if (rawQuery.length > QUERY_STRING_LIMIT) return errorReply(badRequest('This address is too long.', 'query_too_long'));

  const method = req.method ?? 'GET';
  const { match, allow } = router.resolve(method, path);
  if (!allow) return errorReply(new HttpError(404, 'Not found.', 'not_found'));
  if (method === 'OPTIONS') return { status: 204, headers: { Allow: allow.join(', '), ...preflightHeaders(req) } };
  if (!match) {
    return { ...errorReply(new HttpError(405, "That action isn't supported here.", 'method_not_allowed')), headers: { Allow: allow.join(', ') } };
  }
  const notForThisCaller = checkFetchSite(req, match.route.crossSite) ?? checkPathIds(match);
  if (notForThisCaller) return errorReply(notForThisCaller);

  let body: Record<string, unknown> = {};
  if (match.route.stream) {
    // the handler reads (or drains) the body itself
  } else if (match.route.json && BODY_METHODS.has(method)) {
    const wrongType = requireJsonContentType(req);
    if (wrongType) {
      req.resume();
      return errorReply(wrongType);
    }
    body = await readJsonObject(req, match.route.json.limit);
  } else {
    req.resume();
  }
  return await match.route.handler({
    req,
    requestId,
    path,
    query: new URLSearchParams(rawQuery),
    params: match.params,
    body,
    log,
  });
}

const hasBody = (req: IncomingMessage) => req.headers['transfer-encoding'] !== undefined || Number(req.headers['content-length'] ?? 0) > 0;

/**
 * Drops a request whose body stops arriving: a stalled upload would hold its temp file and its
 * connection until the overall request limit. Nothing is applied, since the body never completes.
 */
function dropStalledBody(req: IncomingMessage, res: ServerResponse, stallMs: number): void {
  if (!hasBody(req)) return;
  // The socket's idle timer only reaches the request while its body is incomplete.
  req.setTimeout(stallMs, () => {
    // Node no longer closes a request once its answer is out, so the readers waiting on its body
    // (and their temp files) learn of the drop only from this destroy.
    const drop = () => {
      req.destroy();
      req.socket?.destroy();
    };
    if (res.headersSent) return drop();
    const payload = JSON.stringify({ error: 'The request stopped arriving. Try again.', code: 'body_stalled' });
    res.writeHead(408, { Connection: 'close', 'Content-Type': 'application/json; charset=utf-8', 'Cache-Control': 'no-store' });
    res.end(payload, drop);
  });
  // Once the body is in, the timer is Node's again (keep-alive), or off while we answer.
  req.once('end', () => {
    if (!res.writableFinished) req.socket?.setTimeout(0);
  });
}

export function createHttpServer(options: ServerOptions): http.Server {
  const { log } = options;
  const timeouts = options.timeouts ?? CLIENT_TIMEOUTS;
  const server = http.createServer(
    {
      headersTimeout: timeouts.headersMs,
      requestTimeout: Math.max(REQUEST_TIMEOUT_MS, timeouts.headersMs),
      keepAliveTimeout: KEEP_ALIVE_TIMEOUT_MS,
      // How often Node looks for connections past the headers limit (30 s unless told).
      connectionsCheckingInterval: Math.min(1000, Math.ceil(timeouts.headersMs / 4)),
    },
    (req, res) => {
      const requestId = randomBytes(6).toString('hex');
      const started = performance.now();
      res.setHeader('X-Request-Id', requestId);
      dropStalledBody(req, res, timeouts.bodyStallMs);
      applyCors(req, res, options.origins);
      handle(req, res, options, requestId)
        .catch((error: unknown) => {
          const mapped = toHttpError(error);
          if (mapped.status >= 500) {
            log.error('request.failed', { requestId, method: req.method, path: (req.url ?? '').split('?')[0], error });
          }
          return errorReply(mapped);
        })
        .then((reply) => {
          send(req, res, reply);
          if (reply.status >= 400) {
            const fields = {
              requestId,
              method: req.method,
              path: (req.url ?? '').split('?')[0],
              status: reply.status,
              code: errorCodeOf(reply),
              ms: Math.round(performance.now() - started),
            };
            if (reply.status >= 500) log.error('request.answered', fields);
            else log.info('request.refused', fields);
          }
        })
        .catch((error: unknown) => {
          log.error('response.failed', { requestId, error });
          res.destroy();
        });
    },
  );
  server.on('clientError', (error: NodeJS.ErrnoException, socket) => {
    if (!socket.writable) return socket.destroy();
    const status =
      error.code === 'HPE_HEADER_OVERFLOW'
        ? '431 Request Header Fields Too Large'
        : error.code === 'ERR_HTTP_REQUEST_TIMEOUT'
          ? '408 Request Timeout'
          : '400 Bad Request';
    socket.end(`HTTP/1.1 ${status}\r\nConnection: close\r\nContent-Length: 0\r\n\r\n`);
  });
  return server;
}
