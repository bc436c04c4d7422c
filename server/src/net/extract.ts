// What a page says about itself: OpenGraph and Twitter Card tags, <title>, the meta description,
// icons, JSON-LD authors and an oEmbed link. Pure functions over text, so they run in a worker.
import { Parser } from 'htmlparser2';
import { absoluteUrl, cleanText, hostnameOf, type LinkPreview } from './page-text.js';

export interface PageFacts {
  preview: LinkPreview;
  /** The page's own oEmbed endpoint (JSON), when it names one. */
  oembedUrl: string | null;
}

const TITLE_MAX = 500;
const DESCRIPTION_MAX = 1000;
const SHORT_MAX = 200;

function positiveInt(value: string | undefined): number | undefined {
  if (value === undefined || !/^\s*\d{1,6}\s*$/.test(value)) return undefined;
  const n = Number(value);
  return n > 0 ? n : undefined;
}

function firstOf(metas: Map<string, string>, ...keys: string[]): string | undefined {
  for (const key of keys) {
    const value = metas.get(key);
    if (value !== undefined && value.trim() !== '') return value;
  }
  return undefined;
}

function authorFromJsonLd(scripts: string[]): string | undefined {
  const nameOf = (author: unknown): string | undefined => {
    if (typeof author === 'string') return author;
    if (Array.isArray(author)) return nameOf(author[0]);
    if (author && typeof author === 'object' && typeof (author as { name?: unknown }).name === 'string') {
      return (author as { name: string }).name;
    }
    return undefined;
  };
  const visit = (node: unknown, depth: number): string | undefined => {
    if (!node || typeof node !== 'object' || depth > 4) return undefined;
    if (Array.isArray(node)) {
      for (const item of node) {
        const found = visit(item, depth + 1);
        if (found) return found;
      }
      return undefined;
    }
    const record = node as Record<string, unknown>;
    return nameOf(record.author) ?? nameOf(record.creator) ?? visit(record['@graph'], depth + 1);
  };
  for (const text of scripts) {
    try {
      const found = visit(JSON.parse(text), 0);
      if (found) return found;
    } catch {
      // a page's broken JSON-LD is its own business
    }
  }
  return undefined;
}

interface Icon {
  rel: string;
  href: string;
  size: number;
}

/** Reads the facts of an HTML text fetched from `pageUrl` (the last hop, after redirects). */
export function extractPage(html: string, pageUrl: URL): PageFacts {
  const metas = new Map<string, string>();
  const icons: Icon[] = [];
  const jsonLd: string[] = [];
  let title = '';
  let inTitle = false;
  let titleDone = false;
  let svgDepth = 0;
  let inJsonLd = false;
  let jsonText = '';
  let base: string | undefined;
  let oembed: string | undefined;

  const parser = new Parser(
    {
      onopentag(name, attrs) {
        if (name === 'svg') svgDepth += 1;
        if (name === 'title' && svgDepth === 0 && !titleDone) inTitle = true;
        if (name === 'base' && base === undefined && attrs.href) base = attrs.href;
        if (name === 'meta') {
          const key = (attrs.property ?? attrs.name ?? attrs.itemprop ?? '').trim().toLowerCase();
          const content = attrs.content;
          if (key !== '' && content !== undefined && !metas.has(key)) metas.set(key, content);
        }
        if (name === 'link' && attrs.href) {
          const rel = (attrs.rel ?? '').toLowerCase().split(/\s+/);
          if (rel.includes('icon') || rel.includes('apple-touch-icon') || rel.includes('apple-touch-icon-precomposed')) {
            const size = Number(/^(\d+)x\d+/.exec(attrs.sizes ?? '')?.[1] ?? 0);
            icons.push({ rel: rel.includes('icon') ? 'icon' : 'apple-touch-icon', href: attrs.href, size });
          }
          if (rel.includes('alternate') && (attrs.type ?? '').toLowerCase() === 'application/json+oembed' && oembed === undefined) {
            oembed = attrs.href;
          }
        }
        if (name === 'script' && (attrs.type ?? '').toLowerCase() === 'application/ld+json') {
          inJsonLd = true;
          jsonText = '';
        }
      },
      ontext(text) {
        if (inTitle) title += text;
        if (inJsonLd) jsonText += text;
      },
      onclosetag(name) {
        if (name === 'svg' && svgDepth > 0) svgDepth -= 1;
        if (name === 'title' && inTitle) {
          inTitle = false;
          titleDone = true;
        }
        if (name === 'script' && inJsonLd) {
          inJsonLd = false;
          if (jsonLd.length < 10) jsonLd.push(jsonText);
        }
      },
    },
    { decodeEntities: true, lowerCaseTags: true, lowerCaseAttributeNames: true },
  );
  parser.write(html);
  parser.end();

  const baseUrl = (base && absoluteUrl(base, pageUrl)) ? new URL(absoluteUrl(base, pageUrl)!) : pageUrl;
  const resolve = (value: string | undefined) => absoluteUrl(value, baseUrl);

  const preview: LinkPreview = {};
  const set = <K extends keyof LinkPreview>(key: K, value: LinkPreview[K] | undefined) => {
    if (value !== undefined) preview[key] = value;
  };
  set('title', cleanText(firstOf(metas, 'og:title', 'twitter:title') ?? title, TITLE_MAX));
  set('description', cleanText(firstOf(metas, 'og:description', 'twitter:description', 'description'), DESCRIPTION_MAX));
  const image = resolve(firstOf(metas, 'og:image:secure_url', 'og:image', 'og:image:url', 'twitter:image', 'twitter:image:src'));
  set('imageUrl', image);
  if (image) {
    set('imageWidth', positiveInt(metas.get('og:image:width')));
    set('imageHeight', positiveInt(metas.get('og:image:height')));
  }
  set('siteName', cleanText(firstOf(metas, 'og:site_name', 'application-name'), SHORT_MAX));
  const icon = icons.find((i) => i.rel === 'icon') ?? icons.sort((a, b) => b.size - a.size)[0];
  set('faviconUrl', resolve(icon?.href));
  set('hostname', hostnameOf(pageUrl));
  set('videoUrl', resolve(firstOf(metas, 'og:video:secure_url', 'og:video:url', 'og:video')));
  const articleAuthor = metas.get('article:author');
  const namedAuthor = articleAuthor && !/^https?:/i.test(articleAuthor) ? articleAuthor : undefined;
  set('authorName', cleanText(firstOf(metas, 'author') ?? namedAuthor ?? authorFromJsonLd(jsonLd) ?? metas.get('twitter:creator'), SHORT_MAX));
  return { preview, oembedUrl: resolve(oembed) ?? null };
}
