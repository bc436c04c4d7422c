// Method + path table. Path parameters are ids; a malformed one is a 404 of that route.
import type { IncomingMessage } from 'node:http';
import { ID_PATTERN } from '../config.js';
import type { Logger } from '../log.js';
import { HttpError, notFound } from './errors.js';

export type Method = 'GET' | 'HEAD' | 'POST' | 'PUT' | 'PATCH' | 'DELETE';

export interface Reply {
  status: number;
  body?: unknown;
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

export const UNSAVED_TEXT = "This item hasn't been saved yet.";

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
      if (route.segments.length !== parts.length) continue;
      const params: Record<string, string> = {};
      let fits = true;
      for (let i = 0; i < parts.length && fits; i++) {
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
  for (const value of Object.values(match.params)) {
    if (value.startsWith('temp-') || value.startsWith('pending-')) return notFound(UNSAVED_TEXT, 'unsaved');
    if (!ID_PATTERN.test(value)) return notFound(match.route.notFoundText ?? 'Not found.');
  }
  return null;
}
