import type { AppState } from '../app-state.js';
import { JSON_BODY_LIMIT } from '../config.js';
import { badRequest } from '../http/errors.js';
import type { Route } from '../http/router.js';
import { lazySchema, parseBody } from '../domain/validate.js';
import * as z from 'zod';
import type { NetPolicy } from '../net/ip-policy.js';
import { Limiter } from '../net/limiter.js';
import { previewFor, purgeExpiredPreviews, type PreviewDeps, type SiteEndpoints } from '../net/previews.js';
import { busy, IMAGE_TEXTS, proxyImage, proxyVideo, VIDEO_TEXTS, type ProxyDeps } from '../net/proxy.js';
import { resolveContent } from '../net/resolve.js';
import { OutboundError, parseWebUrl, type Outbound, type Resolver } from '../net/safe-fetch.js';
import type { Parsing } from '../net/worker.js';
import { sentUrl } from './query.js';

export interface OutboundOptions {
  policy: NetPolicy;
  resolve: Resolver;
  sites: SiteEndpoints;
  parsing: Parsing;
}

export const WEB_LINK_TEXT = 'A web link (http or https) is needed.';
const URLS_MAX = 20;
const PURGE_EVERY_MS = 60 * 60 * 1000;

const previewsBody = lazySchema(() =>
  z.object({
    urls: z
      .array(z.string({ error: 'urls: every entry must be a link.' }), { error: 'urls: must be a list of links.' })
      .max(URLS_MAX, { error: `urls: at most ${URLS_MAX} links at once.` }),
  }),
);

function queueFull(error: unknown): never {
  if (error instanceof OutboundError && error.kind === 'queue-full') throw busy();
  throw error;
}

export function outboundRoutes(state: AppState, options: OutboundOptions): Route[] {
  const { ctx, store } = state;
  const now = () => new Date(ctx.now());
  const outbound: Outbound = { policy: options.policy, resolve: options.resolve, limiter: new Limiter({ total: 8, perHost: 2, queue: 200 }) };
  const videoOutbound: Outbound = { ...outbound, limiter: new Limiter({ total: 4, perHost: 4, queue: 8 }) };
  const previews: PreviewDeps = {
    outbound,
    parsing: options.parsing,
    infra: store.infra,
    halvi: ctx.db,
    now,
    log: ctx.log,
    sites: options.sites,
  };
  const proxies: ProxyDeps = { outbound, videoOutbound, infra: store.infra, dataDir: ctx.dataDir, now, log: ctx.log };
  let purgedAt = 0;
  const purgeNow = () => {
    if (Date.now() - purgedAt < PURGE_EVERY_MS) return;
    purgedAt = Date.now();
    purgeExpiredPreviews(previews);
  };

  return [
    {
      method: 'POST',
      pattern: '/api/link-previews',
      crossSite: 'refuse',
      json: { limit: JSON_BODY_LIMIT },
      async handler(r) {
        const { urls } = parseBody(previewsBody(), r.body, 'POST /api/link-previews', r.log);
        purgeNow();
        const distinct = [...new Set(urls)];
        const one = (url: string) =>
          previewFor(previews, url).catch((error: unknown) => {
            if (error instanceof OutboundError && error.kind === 'queue-full') throw error;
            r.log.warn('preview.failed', { error });
            return null;
          });
        const answers = await Promise.all(distinct.map(one)).catch(queueFull);
        const out: Record<string, unknown> = {};
        distinct.forEach((url, i) => (out[url] = answers[i] ?? null));
        return { status: 200, body: { previews: out } };
      },
    },
    {
      method: 'GET',
      pattern: '/api/content-resolve',
      crossSite: 'refuse',
      async handler(r) {
        const sent = sentUrl(r.query);
        const url = parseWebUrl(sent);
        if (!url) throw badRequest(WEB_LINK_TEXT, 'invalid_url');
        const resolution = await resolveContent(previews, ctx, url, sent.trim()).catch(queueFull);
        return { status: 200, body: { resolution } };
      },
    },
    {
      method: 'GET',
      pattern: '/api/image-proxy',
      crossSite: 'media',
      handler(r) {
        const url = parseWebUrl(sentUrl(r.query));
        if (!url) throw badRequest(IMAGE_TEXTS.invalid, 'invalid_url');
        return proxyImage(proxies, url);
      },
    },
    {
      method: 'GET',
      pattern: '/api/video-proxy',
      crossSite: 'media',
      handler(r) {
        const url = parseWebUrl(sentUrl(r.query));
        if (!url) throw badRequest(VIDEO_TEXTS.invalid, 'invalid_url');
        const range = r.req.headers.range;
        return proxyVideo(proxies, url, typeof range === 'string' ? range : undefined, r.req.method === 'HEAD');
      },
    },
  ];
}

