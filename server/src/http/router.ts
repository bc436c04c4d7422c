// Method + path table. Path parameters are ids; a malformed one is a 404 of that route.
import type { FileHandle } from 'node:fs/promises';
import type { IncomingMessage } from 'node:http';
import type { Readable } from 'node:stream';
import { ID_PATTERN } from '../config.js';
import type { Logger } from '../log.js';
import { UNSAVED_TEXT } from '../domain/errors.js';
import { HttpError, notFound } from './errors.js';
import type { CrossSiteRule } from './guard.js';

export type Method = 'GET' | 'HEAD' | 'POST' | 'PUT' | 'PATCH' | 'DELETE';

/** Bytes `start`..`end` (inclusive) of an open file; the sender closes the handle. */
export interface FileBody {
  handle: FileHandle;
  start: number;
  end: number;
}

export interface Reply {
  status: number;
  body?: unknown;
  file?: FileBody;
  /** An answer already encoded, written as it is (the read workers' JSON pages). */
  bytes?: Uint8Array;
  /** Called once `bytes` are written out or their connection closed: memory lent for the answer. */
  sent?: () => void;
  /** Bytes streamed as they come (proxied media); destroyed when the client goes away. */
  stream?: Readable;
  headers?: Record<string, string>;
}

export interface RequestContext {
  req: IncomingMessage;
  requestId: string;
  path: string;
  query: URLSearchParams;
  params: Record<string, string>;
  body: Record<string, unknown>;
  log: Logger;
}

export interface Route {
  method: Method;
  pattern: string;
  /** The route reads a JSON object body of at most `limit` bytes. */
  json?: { limit: number };
  /** The handler reads the body itself (multipart uploads). */
  stream?: boolean;
  /** Who else may drive it when a request comes without `Origin` (see checkFetchSite). */
  crossSite?: CrossSiteRule;
  /** The text of a 404 for an id that cannot exist. */
  notFoundText?: string;
  handler: (ctx: RequestContext) => Reply | Promise<Reply>;
}

interface Compiled extends Route {
  segments: string[];
}

export interface Match {
  route: Compiled;
  params: Record<string, string>;
}

export class Router {
  private readonly routes: Compiled[] = [];

  add(...routes: Route[]): this {
    for (const route of routes) this.routes.push({ ...route, segments: route.pattern.split('/') });
    return this;
  }

  /** Every route whose pattern fits the path, whatever its method. */
  private candidates(path: string): Match[] {
    const parts = path.split('/');
    const found: Match[] = [];
    for (const route of this.routes) {
      // A trailing "*" takes the rest of the path as it came, undecoded, in params["*"].
      const rest = route.segments[route.segments.length - 1] === '*';
      const fixed = rest ? route.segments.length - 1 : route.segments.length;
      if (rest ? parts.length < route.segments.length : parts.length !== fixed) continue;
      const params: Record<string, string> = {};
      if (rest) params['*'] = parts.slice(fixed).join('/');
      let fits = true;
      for (let i = 0; i < fixed && fits; i++) {
        const want = route.segments[i]!;
        const have = parts[i]!;
        if (want.startsWith(':')) {
          if (have === '') fits = false;
          else params[want.slice(1)] = have;
        } else if (want !== have) fits = false;
      }
      if (fits) found.push({ route, params });
    }
    return found;
  }

  resolve(method: string, path: string): { match?: Match; allow?: string[] } {
    const candidates = this.candidates(path);
    if (candidates.length === 0) return {};
    const wanted = method === 'HEAD' ? ['HEAD', 'GET'] : [method];
    for (const name of wanted) {
      const match = candidates.find((c) => c.route.method === name);
      if (match) return { match, allow: allowOf(candidates) };
    }
    return { allow: allowOf(candidates) };
  }
}

function allowOf(candidates: Match[]): string[] {
  const methods = new Set<string>();
  for (const { route } of candidates) {
    methods.add(route.method);
    if (route.method === 'GET') methods.add('HEAD');
  }
  methods.add('OPTIONS');
  return [...methods];
}

/** Ids in paths: the pattern, and a clear word for the page's own placeholder ids. */
export function checkPathIds(match: Match): HttpError | null {
  for (const [name, value] of Object.entries(match.params)) {
    if (name === '*') continue;
    if (value.startsWith('temp-') || value.startsWith('pending-')) return notFound(UNSAVED_TEXT, 'unsaved');
    if (!ID_PATTERN.test(value)) return notFound(match.route.notFoundText ?? 'Not found.');
  }
  return null;
}
