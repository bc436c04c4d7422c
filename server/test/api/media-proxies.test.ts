// The image proxy (images only, cached on disk) and the video proxy (X's media hosts only, Range
// passed through, streamed).
import fs from 'node:fs';
import http from 'node:http';
import path from 'node:path';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { evictRemoteCache, rewritePlaylist } from '../../src/net/proxy.js';
import { PNG } from '../harness.js';
import { page, startInProcess, startRemoteSite, stubResolver, TEST_POLICY, type InProcess, type RemoteSite } from '../fixtures/remote-site.js';

let site: RemoteSite;
let server: InProcess;
const VIDEO = Buffer.from(Array.from({ length: 4096 }, (_, i) => i % 251));

beforeAll(async () => {
  site = await startRemoteSite();
  site.route('/photo.png', (_req, res) => {
    res.setHeader('Content-Type', 'image/png');
    res.end(PNG);
  });
  site.route('/photo-untyped', (_req, res) => res.end(PNG));
  site.route('/logo.svg', page('<?xml version="1.0"?><svg xmlns="http://www.w3.org/2000/svg"><script>alert(1)</script></svg>', 'image/svg+xml'));
  site.route('/login', page('<html><body>Sign in</body></html>'));
  site.route('/html-as-image', page('<!doctype html><html><body>not an image</body></html>', 'image/png'));
  site.route('/broken', (_req, res) => {
    res.statusCode = 500;
    res.end();
  });
  site.route('/clip.mp4', (req, res) => {
    const range = /bytes=(\d+)-(\d*)/.exec(String(req.headers.range ?? ''));
    res.setHeader('Content-Type', 'video/mp4');
    res.setHeader('Accept-Ranges', 'bytes');
    if (!range) {
      res.setHeader('Content-Length', String(VIDEO.length));
      res.end(VIDEO);
      return;
    }
    const start = Number(range[1]);
    const end = range[2] ? Number(range[2]) : VIDEO.length - 1;
    res.writeHead(206, { 'Content-Range': `bytes ${start}-${end}/${VIDEO.length}`, 'Content-Length': String(end - start + 1) });
    res.end(VIDEO.subarray(start, end + 1));
  });
  site.route('/list.m3u8', page(['#EXTM3U', '#EXT-X-KEY:METHOD=AES-128,URI="https://evil.example/key"', '#EXTINF:4,', 'seg1.ts', '#EXTINF:4,', 'https://elsewhere.example/seg2.ts', ''].join('\n'), 'application/vnd.apple.mpegurl'));
  site.route('/page.html', page('<html></html>'));
  server = await startInProcess({
    netPolicy: TEST_POLICY,
    resolver: stubResolver({ 'site.example': '127.0.0.1', 'video.twimg.com': '127.0.0.1', 'pbs.twimg.com': '127.0.0.1' }),
  });
});
afterAll(async () => {
  await server.close();
  await site.close();
});

const image = (p: string) => server.request('GET', `/api/image-proxy?url=${encodeURIComponent(`http://site.example:${site.port}${p}`)}`);
const video = (link: string, headers: Record<string, string> = {}) =>
  server.request('GET', `/api/video-proxy?url=${encodeURIComponent(link.replace('PORT', String(site.port)))}`, { headers });

describe('image proxy', () => {
  it.each([
    ['/photo.png', 200, 'image/png'],
    ['/photo-untyped', 200, 'image/png'],
    ['/logo.svg', 200, 'image/svg+xml'],
    ['/login', 415, "That link isn't an image."],
    ['/html-as-image', 415, "That link isn't an image."],
    ['/broken', 502, "The image couldn't be loaded."],
  ])('%s answers %i', async (p, status, detail) => {
    const answer = await image(p);
    expect(answer.status).toBe(status);
    if (status === 200) {
      expect(answer.headers['content-type']).toBe(detail);
      expect(answer.headers['x-content-type-options']).toBe('nosniff');
      expect(answer.headers['content-security-policy']).toMatch(/^sandbox/);
      expect(answer.headers['cache-control']).toBe('private, max-age=86400');
    } else {
      expect(answer.json.error).toBe(detail);
    }
  });

  it('serves a second request from its disk cache', async () => {
    const before = site.hits.get('/photo.png') ?? 0;
    const first = await image('/photo.png');
    const second = await image('/photo.png');
    expect(first.status).toBe(200);
    expect(second.text).toBe(first.text);
    expect(second.headers['content-length']).toBe(String(PNG.length));
    expect(site.hits.get('/photo.png')).toBe(Math.max(before, 1));
    expect(fs.readdirSync(path.join(server.dataDir, 'derived-assets', 'remote')).length).toBeGreaterThan(0);
  });

  it('keeps its cache within the cap, dropping the least recently used first', async () => {
    for (const p of ['/photo-untyped', '/logo.svg', '/photo.png']) {
      expect((await image(p)).status).toBe(200);
      await new Promise((r) => setTimeout(r, 5)); // distinct last-use times
    }
    const infra = server.app.store.infra;
    const rows = () => infra.all<{ url: string; bytes: number }>('SELECT url, bytes FROM remote_cache ORDER BY url');
    const kept = rows().find((r) => r.url.endsWith('/photo.png'))!;
    evictRemoteCache({ infra, dataDir: server.dataDir }, kept.bytes);
    expect(rows().map((r) => r.url)).toEqual([`http://site.example:${site.port}/photo.png`]);
    expect(fs.readdirSync(path.join(server.dataDir, 'derived-assets', 'remote'))).toHaveLength(1);
  });
});

describe('video proxy', () => {
  it('plays only from X media hosts', async () => {
    for (const link of ['http://site.example:PORT/clip.mp4', 'http://twimg.com.site.example:PORT/clip.mp4']) {
      const answer = await video(link);
      expect(answer.status).toBe(403);
      expect(answer.json.error).toBe('Only videos from supported sites can be played here.');
    }
    expect(site.hits.get('/clip.mp4')).toBeUndefined();
  });

  it('passes Range upstream and the range headers back', async () => {
    const answer = await new Promise<{ status: number; headers: http.IncomingHttpHeaders; body: Buffer }>((resolve, reject) => {
      const target = `/api/video-proxy?url=${encodeURIComponent(`http://video.twimg.com:${site.port}/clip.mp4`)}`;
      http
        .get({ host: '127.0.0.1', port: server.port, path: target, headers: { Host: `127.0.0.1:${server.port}`, Range: 'bytes=100-199' } }, (res) => {
          const chunks: Buffer[] = [];
          res.on('data', (c: Buffer) => chunks.push(c));
          res.on('end', () => resolve({ status: res.statusCode ?? 0, headers: res.headers, body: Buffer.concat(chunks) }));
        })
        .on('error', reject);
    });
    expect(answer.status).toBe(206);
    expect(answer.headers).toMatchObject({ 'content-range': 'bytes 100-199/4096', 'content-length': '100', 'accept-ranges': 'bytes', 'content-type': 'video/mp4' });
    expect(answer.body).toEqual(VIDEO.subarray(100, 200));
    expect(site.headers.get('/clip.mp4')?.range).toBe('bytes=100-199');
  });

  it('sends playlists back through itself, dropping entries on other hosts', async () => {
    const answer = await video('http://video.twimg.com:PORT/list.m3u8');
    expect(answer.status).toBe(200);
    const segment = `/api/video-proxy?url=${encodeURIComponent(`http://video.twimg.com:${site.port}/seg1.ts`)}`;
    expect(answer.text.split('\n')).toEqual(['#EXTM3U', '#EXTINF:4,', segment, '#EXTINF:4,', '']);
    expect(rewritePlaylist('#EXT-X-MAP:URI="init.mp4"', new URL('https://video.twimg.com/a/b.m3u8'))).toBe(
      `#EXT-X-MAP:URI="/api/video-proxy?url=${encodeURIComponent('https://video.twimg.com/a/init.mp4')}"`,
    );
  });

  it('refuses what is not a video', async () => {
    expect((await video('http://pbs.twimg.com:PORT/page.html')).status).toBe(415);
  });
});
