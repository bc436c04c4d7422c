// Link previews and content resolution against pages served by a loopback site of our own.
import Sqlite from 'better-sqlite3';
import path from 'node:path';
import zlib from 'node:zlib';
import { fileURLToPath } from 'node:url';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { Limiter } from '../../src/net/limiter.js';
import { openUpstream, readBody } from '../../src/net/safe-fetch.js';
import { inlineParsing, workerParsing, WORKER_FILE } from '../../src/net/worker.js';
import { DIST } from '../harness.js';
import { page, startInProcess, startRemoteSite, stubResolver, TEST_POLICY, type InProcess, type RemoteSite } from '../fixtures/remote-site.js';

let site: RemoteSite;
let server: InProcess;
const at = (p: string) => `http://site.example:${site.port}${p}`;
const previews = async (urls: unknown) => server.request('POST', '/api/link-previews', { body: { urls } });
const previewOf = async (p: string) => (await previews([at(p)])).json.previews[at(p)];

const latin1 = (html: string) => Buffer.from(html, 'latin1');
const OVERSIZED =
  '<html><head><meta property="og:title" content="Huge page">' +
  `<style>${'x'.repeat(3 * 1024 * 1024)}</style>` +
  '<meta property="og:description" content="Past the limit"></head><body></body></html>';

beforeAll(async () => {
  site = await startRemoteSite();
  site.route('/og', page(`<html><head>
    <meta property="og:title" content="An &amp; OG title">
    <meta property="og:description" content="  What the page is   about. ">
    <meta property="og:image" content="https://cdn.example/cover.jpg">
    <meta property="og:image:width" content="1200"><meta property="og:image:height" content="630">
    <meta property="og:site_name" content="Example Site">
    <meta property="og:video" content="https://cdn.example/clip.mp4">
    <link rel="icon" href="/favicon.png"><title>Ignored title</title></head><body></body></html>`));
  site.route('/twitter', page(`<head><meta name="twitter:card" content="summary_large_image">
    <meta name="twitter:title" content="Card title"><meta name="twitter:description" content="Card text">
    <meta name="twitter:image" content="https://cdn.example/card.png"></head>`));
  site.route('/title-only', page('<html><head><title>\n  Just   a title </title></head><body><svg><title>icon</title></svg></body></html>'));
  site.route('/moved', (_req, res) => {
    res.writeHead(301, { Location: '/posts/one' });
    res.end();
  });
  site.route('/posts/one', page(`<head><title>Relative</title><meta property="og:image" content="../img/cover.jpg">
    <link rel="apple-touch-icon" href="javascript:alert(1)"><link rel="apple-touch-icon" sizes="180x180" href="touch.png"></head>`));
  site.route('/meta-charset', (_req, res) => {
    res.setHeader('Content-Type', 'text/html');
    res.end(latin1('<head><meta charset="windows-1252"><title>Caf\xe9 \x93quoted\x94</title></head>'));
  });
  site.route('/header-charset', (_req, res) => {
    res.setHeader('Content-Type', 'text/html; charset=ISO-8859-1');
    res.end(latin1('<head><meta charset="utf-8"><title>Na\xefve</title></head>'));
  });
  site.route('/oversized', page(OVERSIZED));
  site.route('/with-oembed', page(`<head><title>Has oEmbed</title>
    <link rel="alternate" type="application/json+oembed" href="/oembed.json?u=1">
    <script type="application/ld+json">{"@graph":[{"@type":"Article","author":{"name":"Ada Writer"}}]}</script></head>`));
  site.route('/oembed.json', page(JSON.stringify({ thumbnail_url: '/thumbs/1.jpg', author_name: 'Embed Author', provider_name: 'Embedder' }), 'application/json'));
  site.route('/picture.png', page('\x89PNG\r\n\x1a\n0000', 'image/png'));
  site.route('/empty', page('<html><body>nothing here</body></html>'));
  site.route('/article', page(`<html><head><title>Long read | Example</title><meta property="og:title" content="Long read"></head>
    <body><nav>Menu Home About</nav><article><h1>Long read</h1>
    ${'<p>Quokkas are small marsupials that live on islands off the coast of Western Australia. They are known for their friendly faces and curious nature.</p>'.repeat(8)}
    </article><footer>Copyright</footer></body></html>`));
  site.route('/yt-oembed', page(JSON.stringify({ title: 'A video', author_name: 'A channel', thumbnail_url: 'https://i.ytimg.com/vi/dQw4w9WgXcQ/hq.jpg' }), 'application/json'));
  site.route('/x-oembed', page(JSON.stringify({ author_name: 'Ada', html: '<blockquote><p>Hello &amp; welcome<br>to X</p></blockquote>' }), 'application/json'));
  site.route('/x-post', (req, res) => {
    const id = new URL(req.url ?? '/', 'http://x').searchParams.get('id');
    if (id !== '20') {
      res.statusCode = 404;
      res.end();
      return;
    }
    res.setHeader('Content-Type', 'application/json');
    res.end(JSON.stringify({
      text: 'Post text',
      user: { name: 'Ada L', profile_image_url_https: 'https://pbs.twimg.com/profile_images/1/a.jpg' },
      mediaDetails: [{
        media_url_https: 'https://pbs.twimg.com/media/x.jpg', original_info: { width: 640, height: 360 },
        video_info: { variants: [
          { content_type: 'video/mp4', bitrate: 100, url: 'https://video.twimg.com/low.mp4' },
          { content_type: 'video/mp4', bitrate: 900, url: 'https://video.twimg.com/high.mp4' },
          { content_type: 'application/x-mpegURL', url: 'https://video.twimg.com/pl.m3u8' },
        ] },
      }],
    }));
  });
  server = await startInProcess({
    netPolicy: TEST_POLICY,
    resolver: stubResolver({ 'site.example': '127.0.0.1' }),
    sites: { youtubeOembed: at('/yt-oembed'), xOembed: at('/x-oembed'), xSyndication: at('/x-post') },
  });
});
afterAll(async () => {
  await server.close();
  await site.close();
});

describe('extraction', () => {
  it.each([
    ['/og', {
      title: 'An & OG title', description: 'What the page is about.', imageUrl: 'https://cdn.example/cover.jpg', imageWidth: 1200,
      imageHeight: 630, siteName: 'Example Site', faviconUrl: 'http://site.example:PORT/favicon.png', hostname: 'site.example',
      videoUrl: 'https://cdn.example/clip.mp4',
    }],
    ['/twitter', { title: 'Card title', description: 'Card text', imageUrl: 'https://cdn.example/card.png', hostname: 'site.example' }],
    ['/title-only', { title: 'Just a title', hostname: 'site.example' }],
    ['/moved', { title: 'Relative', imageUrl: 'http://site.example:PORT/img/cover.jpg', faviconUrl: 'http://site.example:PORT/posts/touch.png', hostname: 'site.example' }],
    ['/meta-charset', { title: 'Café “quoted”', hostname: 'site.example' }],
    ['/header-charset', { title: 'Naïve', hostname: 'site.example' }],
    ['/oversized', { title: 'Huge page', hostname: 'site.example' }],
    ['/with-oembed', {
      title: 'Has oEmbed', imageUrl: 'http://site.example:PORT/thumbs/1.jpg', authorName: 'Ada Writer', siteName: 'Embedder', hostname: 'site.example',
    }],
    ['/picture.png', { imageUrl: 'http://site.example:PORT/picture.png', title: 'picture.png', hostname: 'site.example' }],
    ['/empty', null],
  ])('%s', async (p, expected) => {
    const want = expected && JSON.parse(JSON.stringify(expected).replaceAll('PORT', String(site.port)));
    expect(await previewOf(p)).toEqual(want);
  });
});

describe('sites known by their embed data', () => {
  const one = async (url: string) => (await previews([url])).json.previews[url];

  it('reads YouTube from its oEmbed, without loading the page', async () => {
    expect(await one('https://www.youtube.com/watch?v=dQw4w9WgXcQ&t=5')).toEqual({
      title: 'A video', authorName: 'A channel', imageUrl: 'https://i.ytimg.com/vi/dQw4w9WgXcQ/hq.jpg', siteName: 'YouTube',
      hostname: 'youtube.com', videoUrl: 'https://www.youtube.com/embed/dQw4w9WgXcQ',
    });
    expect((await one('https://youtu.be/dQw4w9WgXcQ')).videoUrl).toBe('https://www.youtube.com/embed/dQw4w9WgXcQ');
  });

  it('reads an X post from oEmbed and the embed data, and keeps a poor one only briefly', async () => {
    expect(await one('https://x.com/ada/status/20')).toEqual({
      title: 'Ada L on X', description: 'Post text', siteName: 'X', hostname: 'x.com', authorName: 'Ada L',
      authorAvatarUrl: 'https://pbs.twimg.com/profile_images/1/a.jpg', imageUrl: 'https://pbs.twimg.com/media/x.jpg',
      imageWidth: 640, imageHeight: 360, videoUrl: 'https://video.twimg.com/high.mp4',
    });
    // Without the embed data, oEmbed still gives the text.
    expect(await one('https://twitter.com/ada/status/21')).toMatchObject({ description: 'Hello & welcome to X', authorName: 'Ada' });

    site.route('/x-oembed', page(JSON.stringify({ author_name: 'Ada' }), 'application/json'));
    const poor = 'https://x.com/ada/status/22';
    expect(await one(poor)).toEqual({ title: 'Ada on X', siteName: 'X', hostname: 'x.com', authorName: 'Ada' });
    const db = new Sqlite(path.join(server.dataDir, 'infra.db'), { readonly: true });
    const row = db.prepare('SELECT fetched_at, expires_at FROM link_preview_cache WHERE url = ?').get(poor) as { fetched_at: string; expires_at: string };
    db.close();
    expect(Date.parse(row.expires_at) - Date.parse(row.fetched_at)).toBe(10 * 60 * 1000);
  });
});

describe('the preview endpoint', () => {
  it('answers each URL as sent, with null for the ones that cannot have a preview', async () => {
    const urls = [at('/title-only'), 'not a link', 'ftp://site.example/x', 'http://localhost/', at('/missing'), at('/title-only')];
    const answer = await previews(urls);
    expect(answer.status).toBe(200);
    expect(Object.keys(answer.json.previews)).toEqual([at('/title-only'), 'not a link', 'ftp://site.example/x', 'http://localhost/', at('/missing')]);
    expect(answer.json.previews[at('/title-only')].title).toBe('Just a title');
    expect(Object.values(answer.json.previews).slice(1)).toEqual([null, null, null, null]);
  });

  it('refuses malformed bodies as a whole', async () => {
    for (const urls of ['x', [1], Array.from({ length: 21 }, (_, i) => at(`/${i}`))]) {
      expect((await previews(urls)).status).toBe(400);
    }
  });

  it('answers from its cache, and from a preview stored on a capture, without fetching', async () => {
    site.route('/counted', page('<title>Counted</title>'));
    await previewOf('/counted');
    await previewOf('/counted');
    await previewOf('/missing-twice');
    await previewOf('/missing-twice');
    expect(site.hits.get('/counted')).toBe(1);
    expect(site.hits.get('/missing-twice')).toBe(1);

    const capture = (await server.request('POST', '/api/captures', { body: { title: 'Stored', url: at('/never-fetched') } })).json.capture;
    const stored = { title: 'Stored by the page', imageUrl: 'https://cdn.example/s.jpg', hostname: 'site.example' };
    expect((await server.request('PUT', `/api/captures/${capture.id}/link-preview`, { body: stored })).status).toBe(204);
    expect(await previewOf('/never-fetched')).toEqual(stored);
    expect(site.hits.get('/never-fetched')).toBeUndefined();

    // Opening the capture resolves its page; that page being unreachable keeps the stored preview.
    const failing = (await server.request('POST', '/api/captures', { body: { title: 'Offline', url: at('/offline') } })).json.capture;
    const kept = { title: 'Kept by the page', description: 'Read before it went away.' };
    await server.request('PUT', `/api/captures/${failing.id}/link-preview`, { body: kept });
    expect((await server.request('GET', `/api/content-resolve?url=${encodeURIComponent(at('/offline'))}`)).json.resolution.preview).toBeNull();
    expect(await previewOf('/offline')).toEqual(kept);
    expect(site.hits.get('/offline')).toBe(1);
  });
});

describe('content resolution', () => {
  const resolve = async (url: string) => server.request('GET', `/api/content-resolve?url=${encodeURIComponent(url)}`);

  it('gives the preview and the reader title, and keeps the readable text for search', async () => {
    const answer = await resolve(at('/article'));
    expect(answer.status).toBe(200);
    expect(answer.json.resolution).toMatchObject({ preview: { title: 'Long read', hostname: 'site.example' }, reader: { title: 'Long read' }, note: null });
    const db = new Sqlite(path.join(server.dataDir, 'halvi.db'), { readonly: true });
    const row = db.prepare('SELECT title, text FROM page_texts WHERE url = ?').get(at('/article')) as { title: string; text: string };
    db.close();
    expect(row.text).toContain('Quokkas are small marsupials');
    expect(row.text).not.toContain('Copyright');
  });

  it.each([
    ['a page without a preview', () => at('/empty'), "This page doesn't share a preview."],
    ['a name that does not resolve', () => 'http://gone.example/', "This page couldn't be reached."],
    ['a site that is down', () => at('/down').replace(`:${site.port}`, ':1'), "This page couldn't be reached."],
    ['a missing page', () => at('/nope'), "This page couldn't be reached."],
    ['the local network', () => 'http://192.168.1.4/', "Halvi doesn't open addresses on your own computer or local network."],
  ])('answers %s with a note', async (_name, url, note) => {
    const answer = await resolve(url());
    expect(answer.status).toBe(200);
    expect(answer.json.resolution).toEqual({ preview: null, reader: null, note });
  });

  it('needs a web link', async () => {
    for (const url of ['', 'mailto:a@b.c', 'javascript:alert(1)']) {
      const answer = await resolve(url);
      expect(answer.status).toBe(400);
      expect(answer.json.error).toBe('A web link (http or https) is needed.');
    }
  });
});

describe('parsing off the event loop', () => {
  it('gives the same facts in the bundled worker as in this thread', async () => {
    const workers = workerParsing(path.join(DIST, WORKER_FILE), 1);
    try {
      const html = OVERSIZED.slice(0, 2000) + '<title>T</title><link rel="icon" href="i.png"></head><body><article>' + '<p>Some words to read here.</p>'.repeat(40) + '</article>';
      const url = 'https://site.example/a/b';
      expect(await workers.extract(html, url)).toEqual(await inlineParsing.extract(html, url));
      expect(await workers.readable(html, url)).toEqual(await inlineParsing.readable(html, url));
    } finally {
      await workers.close();
    }
  });

  it('gives each page its own time limit: one that spins or crashes its parser fails alone', async () => {
    const pool = workerParsing(fileURLToPath(new URL('../fixtures/spinning-parser.mjs', import.meta.url)), 1, 2000);
    try {
      const pages = ['spin', 'a', 'crash', 'bb', 'ccc'];
      const answers = pages.map((html) => pool.extract(html, 'https://site.example/').then((facts) => facts as unknown, (error: Error) => error.message));
      expect(await Promise.all(answers)).toEqual(['parse timed out', 1, 'parser stopped', 2, 3]);
    } finally {
      await pool.close();
    }
  });
});

describe('outbound concurrency', () => {
  it('queues within its bound and refuses past it', async () => {
    const limiter = new Limiter({ total: 2, perHost: 1, queue: 1 });
    const first = await limiter.acquire('a.example');
    const other = await limiter.acquire('b.example');
    let granted = false;
    const queued = limiter.acquire('A.example').then((release) => ((granted = true), release));
    await expect(limiter.acquire('c.example')).rejects.toMatchObject({ kind: 'queue-full' });
    other();
    await new Promise((r) => setTimeout(r, 0));
    expect(granted).toBe(false);
    first();
    (await queued)();
    expect(granted).toBe(true);
  });
});

describe('limits of the fetcher', () => {
  const outbound = () => ({ policy: TEST_POLICY, resolve: stubResolver({ 'site.example': '127.0.0.1' }), limiter: new Limiter({ total: 8, perHost: 2, queue: 200 }) });

  it.each([
    ['headers that never come', '/silent', { headersMs: 200 }, 'timeout'],
    ['a body that trickles past the total time', '/trickle', { totalMs: 300 }, 'timeout'],
    ['a body past its size limit', '/big', {}, 'too-large'],
  ])('stops %s', async (_name, p, limits, kind) => {
    site.route('/silent', () => {});
    site.route('/trickle', (_req, res) => {
      res.write('a');
      const timer = setInterval(() => res.write('a'), 50);
      res.on('close', () => clearInterval(timer));
    });
    site.route('/big', page('x'.repeat(64 * 1024)));
    const started = Date.now();
    const attempt = openUpstream(outbound(), new URL(at(p)), { accept: '*/*', ...limits }).then((up) => readBody(up, 1024, 'fail'));
    await expect(attempt).rejects.toMatchObject({ kind });
    expect(Date.now() - started).toBeLessThan(5000);
  });

  it.each([
    ['gzip', zlib.gzipSync],
    ['deflate', zlib.deflateSync],
    ['br', zlib.brotliCompressSync],
  ] as const)('reads a body sent with %s encoding as its text', async (encoding, compress) => {
    const text = '<title>Packed</title>'.repeat(50);
    site.route(`/packed-${encoding}`, (_req, res) => {
      res.setHeader('Content-Encoding', encoding);
      res.end(compress(Buffer.from(text)));
    });
    const upstream = await openUpstream(outbound(), new URL(at(`/packed-${encoding}`)), { accept: '*/*' });
    expect((await readBody(upstream, 64 * 1024, 'fail')).bytes.toString()).toBe(text);
  });
});
