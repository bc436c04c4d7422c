// The one way out to the network. Every hop of a request is checked the same way: http(s) only, no
// user-info, a web port, no local names, and every address the name resolves to public; the
// connection is then pinned to exactly those addresses, so DNS cannot change between the check
// and the connect. Redirects are followed by hand so each hop is checked again.
import dns from 'node:dns';
import http, { type IncomingHttpHeaders, type IncomingMessage } from 'node:http';
import { createRequire } from 'node:module';
import type { LookupFunction } from 'node:net';
import { PassThrough, type Readable } from 'node:stream';
import { URL_MAX, VERSION } from '../config.js';
import { isLocalName, type NetPolicy } from './ip-policy.js';
import type { Limiter } from './limiter.js';
import { OutboundError } from './outbound-error.js';

export { OutboundError, type OutboundFailure } from './outbound-error.js';

export interface ResolvedAddress {
  address: string;
  family: number;
}

export type Resolver = (hostname: string) => Promise<ResolvedAddress[]>;

// TLS and decompression are required with the first outbound request, not imported: loading them
// took several milliseconds of every start, before the first health answer.
const requireHere = createRequire(import.meta.url);
const https = () => requireHere('node:https') as typeof import('node:https');
const zlib = () => requireHere('node:zlib') as typeof import('node:zlib');

export const systemResolver: Resolver = (hostname) => dns.promises.lookup(hostname, { all: true, verbatim: true });

export interface Outbound {
  policy: NetPolicy;
  resolve: Resolver;
  limiter: Limiter;
}

const REDIRECTS = new Set([301, 302, 303, 307, 308]);
const MAX_REDIRECTS = 5;
export const USER_AGENT = `Halvi/${VERSION} (+link previews)`;

/** Parses a URL the page sent; only http(s) without user-info and within the length limit. */
export function parseWebUrl(text: string): URL | null {
  if (text.length > URL_MAX) return null;
  let url: URL;
  try {
    url = new URL(text.trim());
  } catch {
    return null;
  }
  if (url.protocol !== 'http:' && url.protocol !== 'https:') return null;
  return url;
}

const bareHost = (url: URL) => url.hostname.replace(/^\[(.*)\]$/, '$1');
const isIpLiteral = (host: string) => /^[0-9.]+$/.test(host) || host.includes(':');

/** Steps before any connection: the URL's form, then the addresses its name stands for. */
export async function checkTarget(url: URL, outbound: Outbound): Promise<ResolvedAddress[]> {
  if (url.protocol !== 'http:' && url.protocol !== 'https:') throw new OutboundError('invalid', 'not a web link');
  if (url.username !== '' || url.password !== '') throw new OutboundError('refused', 'user-info in link');
  if (url.href.length > URL_MAX) throw new OutboundError('invalid', 'link too long');
  const port = url.port === '' ? (url.protocol === 'https:' ? 443 : 80) : Number(url.port);
  if (!outbound.policy.allowsPort(port)) throw new OutboundError('refused', 'port not allowed');
  const host = bareHost(url);
  // The URL parser has already turned decimal, hex and octal IPv4 forms into dotted quads.
  if (isIpLiteral(host)) {
    if (!outbound.policy.allowsAddress(host)) throw new OutboundError('refused', 'private address');
    return [{ address: host, family: host.includes(':') ? 6 : 4 }];
  }
  if (isLocalName(host)) throw new OutboundError('refused', 'local name');
  let addresses: ResolvedAddress[];
  try {
    addresses = await outbound.resolve(host);
  } catch {
    throw new OutboundError('unreachable', 'name did not resolve');
  }
  if (addresses.length === 0) throw new OutboundError('unreachable', 'name did not resolve');
  if (!addresses.every((a) => outbound.policy.allowsAddress(a.address))) throw new OutboundError('refused', 'private address');
  return addresses;
}

function pinnedLookup(addresses: ResolvedAddress[]): LookupFunction {
  return ((_hostname: string, options: { all?: boolean }, callback: (...args: unknown[]) => void) => {
    if (options?.all) callback(null, addresses.map((a) => ({ address: a.address, family: a.family })));
    else callback(null, addresses[0]!.address, addresses[0]!.family);
  }) as unknown as LookupFunction;
}

export interface FetchOptions {
  accept: string;
  /** Extra request headers (only Range is ever passed on). */
  headers?: Record<string, string>;
  connectMs?: number;
  headersMs?: number;
  /** Whole request, body included; cleared by `idleMs` streams. */
  totalMs?: number;
  /** For streams: the socket may be quiet this long. */
  idleMs?: number;
  /** Ask for an undecoded body (ranges of a video mean bytes of the file). */
  identity?: boolean;
  /** A further rule every hop's host must pass (the video host allowlist). */
  allowHost?: (hostname: string) => boolean;
}

export interface Upstream {
  /** The last hop's URL, against which relative links resolve. */
  url: URL;
  status: number;
  headers: IncomingHttpHeaders;
  /** Decompressed body. */
  body: Readable;
  /** Stops the transfer and frees the slot; safe to call more than once. */
  close(): void;
}

function requestOnce(url: URL, addresses: ResolvedAddress[], options: FetchOptions, abort: AbortSignal): Promise<IncomingMessage> {
  return new Promise((resolve, reject) => {
    const headers: Record<string, string> = {
      'User-Agent': USER_AGENT,
      Accept: options.accept,
      'Accept-Encoding': options.identity ? 'identity' : 'gzip, deflate, br',
      ...options.headers,
    };
    const send = url.protocol === 'https:' ? https().request : http.request;
    const req = send({
      protocol: url.protocol,
      hostname: bareHost(url),
      port: url.port === '' ? undefined : Number(url.port),
      path: `${url.pathname}${url.search}`,
      method: 'GET',
      headers,
      agent: false,
      lookup: pinnedLookup(addresses),
      signal: abort,
    });
    let connectTimer: NodeJS.Timeout | undefined;
    const headersTimer = options.headersMs
      ? setTimeout(() => req.destroy(new OutboundError('timeout', 'no answer in time')), options.headersMs)
      : undefined;
    req.on('socket', (socket) => {
      if (options.connectMs && socket.connecting) {
        connectTimer = setTimeout(() => req.destroy(new OutboundError('timeout', 'connect timed out')), options.connectMs);
        socket.once('connect', () => clearTimeout(connectTimer));
      }
      if (options.idleMs) socket.setTimeout(options.idleMs, () => req.destroy(new OutboundError('timeout', 'idle')));
    });
    req.on('response', (res) => {
      clearTimeout(connectTimer);
      clearTimeout(headersTimer);
      resolve(res);
    });
    req.on('error', (error) => {
      clearTimeout(connectTimer);
      clearTimeout(headersTimer);
      reject(error);
    });
    req.end();
  });
}

function decoded(res: IncomingMessage): Readable {
  const encoding = String(res.headers['content-encoding'] ?? '').trim().toLowerCase();
  const decoder =
    encoding === 'gzip' || encoding === 'x-gzip'
      ? zlib().createGunzip()
      : encoding === 'deflate'
        ? zlib().createInflate()
        : encoding === 'br'
          ? zlib().createBrotliDecompress()
          : null;
  if (!decoder) return res;
  res.on('error', (error) => decoder.destroy(error));
  return res.pipe(decoder);
}

function asOutboundError(error: unknown, abort: AbortSignal): OutboundError {
  if (error instanceof OutboundError) return error;
  if (abort.reason instanceof OutboundError) return abort.reason;
  return new OutboundError('unreachable', (error as Error)?.message ?? 'request failed');
}

/** A name lookup cannot be cancelled, but the request need not wait for it past its time. */
function untilAborted<T>(work: Promise<T>, signal: AbortSignal): Promise<T> {
  if (signal.aborted) return Promise.reject(signal.reason);
  return new Promise<T>((resolve, reject) => {
    const stop = () => reject(signal.reason);
    signal.addEventListener('abort', stop, { once: true });
    work.then(
      (value) => {
        signal.removeEventListener('abort', stop);
        resolve(value);
      },
      (error) => {
        signal.removeEventListener('abort', stop);
        reject(error);
      },
    );
  });
}

/**
 * Opens a GET through the checks above, following redirects, within one slot of the limiter.
 * The caller reads `body` and calls `close()` when done (or on failure).
 */
export async function openUpstream(outbound: Outbound, start: URL, options: FetchOptions): Promise<Upstream> {
  const release = await outbound.limiter.acquire(bareHost(start));
  const controller = new AbortController();
  const total = options.totalMs
    ? setTimeout(() => controller.abort(new OutboundError('timeout', 'took too long')), options.totalMs)
    : undefined;
  let closed = false;
  const close = () => {
    if (closed) return;
    closed = true;
    clearTimeout(total);
    if (!controller.signal.aborted) controller.abort(new OutboundError('unreachable', 'closed'));
    release();
  };
  try {
    let url = start;
    for (let hop = 0; ; hop++) {
      if (options.allowHost && !options.allowHost(bareHost(url).toLowerCase())) throw new OutboundError('refused', 'host not allowed');
      const addresses = await untilAborted(checkTarget(url, outbound), controller.signal);
      const res = await requestOnce(url, addresses, options, controller.signal);
      const status = res.statusCode ?? 0;
      const location = res.headers.location;
      if (REDIRECTS.has(status) && location) {
        res.destroy();
        if (hop >= MAX_REDIRECTS) throw new OutboundError('unreachable', 'too many redirects');
        let next: URL;
        try {
          next = new URL(location, url);
        } catch {
          throw new OutboundError('unreachable', 'bad redirect');
        }
        url = next;
        continue;
      }
      const raw = decoded(res);
      // Errors after the headers (a reset, the total timer) end the body stream with our reason.
      const body = new PassThrough();
      raw.on('error', (error) => body.destroy(asOutboundError(error, controller.signal)));
      res.on('aborted', () => body.destroy(asOutboundError(null, controller.signal)));
      raw.pipe(body);
      body.on('close', close);
      return { url, status, headers: res.headers, body, close };
    }
  } catch (error) {
    const failure = asOutboundError(error, controller.signal);
    close();
    throw failure;
  }
}

export interface ReadResult {
  bytes: Buffer;
  /** The body went on past what was kept. */
  truncated: boolean;
}

/**
 * Reads a body up to `limit` bytes (after decompression). With `overLimit` "cut", the bytes read so
 * far are kept and the transfer is stopped; with "fail", a larger body is an error. `stopAt` may
 * name an earlier end once it has seen enough (the end of an HTML head, say).
 */
export async function readBody(
  upstream: Upstream,
  limit: number,
  overLimit: 'cut' | 'fail',
  stopAt?: (received: Buffer) => number | null,
): Promise<ReadResult> {
  const chunks: Buffer[] = [];
  let size = 0;
  let end = limit;
  try {
    for await (const chunk of upstream.body as AsyncIterable<Buffer>) {
      chunks.push(chunk);
      size += chunk.length;
      if (stopAt && end === limit) {
        const earlier = stopAt(Buffer.concat(chunks, size));
        if (earlier !== null) end = Math.min(limit, earlier);
      }
      if (size > end) {
        if (overLimit === 'fail' && end === limit) throw new OutboundError('too-large', 'body too large');
        return { bytes: Buffer.concat(chunks, size).subarray(0, end), truncated: true };
      }
    }
    return { bytes: Buffer.concat(chunks, size), truncated: false };
  } finally {
    upstream.close();
  }
}

/** The media type of an answer, lower-cased, without parameters. */
export function mediaTypeOf(headers: IncomingHttpHeaders): string {
  return String(headers['content-type'] ?? '').split(';')[0]!.trim().toLowerCase();
}

export function charsetOf(headers: IncomingHttpHeaders): string | null {
  const match = /;\s*charset\s*=\s*"?([^";\s]+)/i.exec(String(headers['content-type'] ?? ''));
  return match ? match[1]!.toLowerCase() : null;
}
