import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { ALLOWED_ORIGIN, DEV_PAGE_ORIGIN, rawRequest, startServer, type Running } from '../harness.js';

let server: Running;
beforeAll(async () => {
  server = await startServer();
});
afterAll(() => server.kill());

const workspaceCount = async () => (await server.ok('GET', '/api/workspaces')).workspaces.length;

describe('Host check', () => {
  it.each([
    ['127.0.0.1:P', (p: number) => `127.0.0.1:${p}`, 200],
    ['localhost:P', (p: number) => `localhost:${p}`, 200],
    ['LOCALHOST:P', (p: number) => `LOCALHOST:${p}`, 200],
    ['a rebinding name', (p: number) => `attacker.example:${p}`, 421],
    ['our address on another port', (p: number) => `127.0.0.1:${p + 1}`, 421],
    ['our address without a port', () => '127.0.0.1', 421],
    ['another loopback address', (p: number) => `127.0.0.2:${p}`, 421],
  ])('%s', async (_name, host, status) => {
    const answer = await server.request('GET', '/api/workspaces', { host: host(server.port) });
    expect(answer.status).toBe(status);
    if (status === 421) expect(answer.json).toMatchObject({ error: 'Request refused.' });
  });

  it('refuses a request without Host', async () => {
    const reply = (await rawRequest(server.port, 'GET /api/workspaces HTTP/1.0\r\n\r\n')).toString();
    expect(reply.startsWith('HTTP/1.1 400')).toBe(true);
  });

  it.each([
    ['ours twice', (p: number) => [`127.0.0.1:${p}`, `127.0.0.1:${p}`]],
    ['ours, then a rebinding name', (p: number) => [`127.0.0.1:${p}`, `attacker.example:${p}`]],
  ])('refuses two Host headers (%s) with 400', async (_name, hosts) => {
    const lines = hosts(server.port).map((host) => `Host: ${host}\r\n`).join('');
    const reply = (await rawRequest(server.port, `GET /api/workspaces HTTP/1.1\r\n${lines}Connection: close\r\n\r\n`)).toString();
    expect(reply.slice(0, 12)).toBe('HTTP/1.1 400');
  });

  it('refuses a rebinding Host before any change', async () => {
    const before = await workspaceCount();
    const answer = await server.request('POST', '/api/workspaces', { host: `evil.test:${server.port}`, body: { name: 'x' } });
    expect(answer.status).toBe(421);
    expect(await workspaceCount()).toBe(before);
  });
});

describe('Origin and CORS', () => {
  it.each([
    ['the asset scheme', ALLOWED_ORIGIN],
    ['an origin the shell passed', DEV_PAGE_ORIGIN],
  ])('echoes %s with Vary: Origin', async (_name, origin) => {
    const answer = await server.request('GET', '/api/workspaces', { headers: { Origin: origin } });
    expect(answer.status).toBe(200);
    expect(answer.headers['access-control-allow-origin']).toBe(origin);
    expect(answer.headers['vary']).toBe('Origin');
    expect(answer.headers['access-control-allow-credentials']).toBeUndefined();
    expect(answer.headers['access-control-expose-headers']).toContain('Retry-After');
  });

  it('lets a request without Origin through, with no CORS grant', async () => {
    const answer = await server.request('GET', '/api/workspaces');
    expect(answer.status).toBe(200);
    expect(answer.headers['access-control-allow-origin']).toBeUndefined();
  });

  it.each([
    ['GET', 'a foreign site', 'https://evil.example'],
    ['GET', 'the null origin', 'null'],
    ['POST', 'a foreign site', 'https://evil.example'],
    ['POST', 'the null origin', 'null'],
    ['POST', 'a look-alike of ours', 'halvi-app://localhost.evil.example'],
    ['GET', 'the dev server when not in development', 'http://localhost:5173'],
  ])('refuses %s from %s with 403 and changes nothing', async (method, _name, origin) => {
    const before = await workspaceCount();
    const answer = await server.request(method, '/api/workspaces', {
      headers: { Origin: origin },
      ...(method === 'POST' ? { body: { name: 'Sneaky' } } : {}),
    });
    expect(answer.status).toBe(403);
    expect(answer.json.error).toBe("This page isn't allowed to use Halvi's local service.");
    expect(answer.headers['access-control-allow-origin']).toBeUndefined();
    expect(await workspaceCount()).toBe(before);
  });

  it('answers a preflight from an allowed origin', async () => {
    const answer = await server.request('OPTIONS', '/api/projects/abc', {
      headers: {
        Origin: ALLOWED_ORIGIN,
        'Access-Control-Request-Method': 'PATCH',
        'Access-Control-Request-Headers': 'content-type',
        'Access-Control-Request-Private-Network': 'true',
      },
    });
    expect(answer.status).toBe(204);
    expect(answer.headers).toMatchObject({
      'access-control-allow-origin': ALLOWED_ORIGIN,
      'access-control-allow-methods': 'GET, HEAD, POST, PUT, PATCH, DELETE',
      'access-control-allow-headers': 'content-type',
      'access-control-max-age': '600',
      'access-control-allow-private-network': 'true',
    });
  });

  it('refuses a preflight from a foreign origin', async () => {
    const answer = await server.request('OPTIONS', '/api/workspaces', {
      headers: { Origin: 'https://evil.example', 'Access-Control-Request-Method': 'POST' },
    });
    expect(answer.status).toBe(403);
    expect(answer.headers['access-control-allow-methods']).toBeUndefined();
  });
});

describe('requests without Origin from another site', () => {
  const refused = "This page isn't allowed to use Halvi's local service.";
  // Private targets keep every admitted request on this machine: they are answered without a fetch.
  const here = encodeURIComponent('http://127.0.0.1:1/a.png');
  const DRIVEN = [
    ['GET', () => `/api/content-resolve?url=${here}`],
    ['GET', () => '/api/export'],
    ['POST', () => '/api/link-previews'],
  ] as const;
  const MEDIA = [
    ['GET', () => '/api/uploads/bg-0000.png'],
    ['GET', () => '/api/library/missing.mp4'],
    ['GET', () => `/api/image-proxy?url=${here}`],
    ['GET', () => `/api/video-proxy?url=${here}`],
  ] as const;
  const send = (method: string, target: string, headers: Record<string, string>) =>
    server.request(method, target, { headers, ...(method === 'POST' ? { body: { urls: [] } } : {}) });
  const codeOf = (answer: { json?: { code?: string } }) => answer.json?.code;

  it.each([
    ['a no-cors fetch from a foreign site', { 'Sec-Fetch-Site': 'cross-site', 'Sec-Fetch-Dest': 'empty' }],
    ['a link or frame from a foreign site', { 'Sec-Fetch-Site': 'cross-site', 'Sec-Fetch-Dest': 'document' }],
    ['an image tag on another loopback port', { 'Sec-Fetch-Site': 'same-site', 'Sec-Fetch-Dest': 'image' }],
  ])('refuse %s where the server would fetch or hand out data', async (_name, headers) => {
    for (const [method, target] of DRIVEN) {
      const answer = await send(method, target(), headers);
      expect([target(), answer.status, answer.json?.error]).toEqual([target(), 403, refused]);
    }
  });

  it.each([
    ['the page itself', { Origin: ALLOWED_ORIGIN, 'Sec-Fetch-Site': 'cross-site', 'Sec-Fetch-Dest': 'empty' }],
    ['an address typed by the user', { 'Sec-Fetch-Site': 'none', 'Sec-Fetch-Dest': 'document' }],
    ['a client that names no site', {}],
  ])('admit %s', async (_name, headers) => {
    for (const [method, target] of [...DRIVEN, ...MEDIA]) {
      const answer = await send(method, target(), headers);
      expect([target(), codeOf(answer)]).not.toEqual([target(), 'cross_site_refused']);
      expect(answer.status).toBeLessThan(500);
    }
  });

  it.each(['image', 'video', 'audio'])('admit the page\'s own %s loads of files and proxies, and nothing else there', async (destination) => {
    for (const [method, target] of MEDIA) {
      const media = await send(method, target(), { 'Sec-Fetch-Site': 'cross-site', 'Sec-Fetch-Dest': destination });
      expect([target(), codeOf(media)]).not.toEqual([target(), 'cross_site_refused']);
      const fetched = await send(method, target(), { 'Sec-Fetch-Site': 'cross-site', 'Sec-Fetch-Dest': 'empty' });
      expect([target(), codeOf(fetched)]).toEqual([target(), 'cross_site_refused']);
    }
    for (const [method, target] of DRIVEN) {
      const answer = await send(method, target(), { 'Sec-Fetch-Site': 'cross-site', 'Sec-Fetch-Dest': destination });
      expect([target(), codeOf(answer)]).toEqual([target(), 'cross_site_refused']);
    }
  });
});

describe('content types and methods', () => {
  it.each([
    ['text/plain', 'text/plain'],
    ['a form', 'application/x-www-form-urlencoded'],
    ['multipart', 'multipart/form-data; boundary=x'],
    ['no content type', null],
  ])('refuses a JSON body sent as %s with 415', async (_name, contentType) => {
    const before = await workspaceCount();
    const answer = await server.request('POST', '/api/workspaces', { raw: '{"name":"Plain"}', contentType });
    expect(answer.status).toBe(415);
    expect(typeof answer.json.error).toBe('string');
    expect(await workspaceCount()).toBe(before);
  });

  it('accepts JSON with a charset parameter', async () => {
    const answer = await server.request('POST', '/api/workspaces', {
      raw: '{"name":"Charset"}',
      contentType: 'application/json; charset=utf-8',
    });
    expect(answer.status).toBe(201);
  });

  it.each([
    ['PUT', '/api/workspaces', 'GET, HEAD, POST, OPTIONS'],
    ['POST', '/api/health', 'GET, HEAD, OPTIONS'],
    ['GET', '/api/workspaces/abc', 'PATCH, DELETE, OPTIONS'],
  ])('answers %s %s with 405 and Allow', async (method, target, allow) => {
    const answer = await server.request(method, target, method === 'GET' ? {} : { body: {} });
    expect(answer.status).toBe(405);
    expect(answer.headers['allow']).toBe(allow);
  });

  it('answers an unknown path with 404 JSON', async () => {
    const answer = await server.request('GET', '/api/nothing-here');
    expect(answer.status).toBe(404);
    expect(answer.json).toMatchObject({ error: 'Not found.' });
  });

  it('refuses a body over the limit with 413 before reading it', async () => {
    // Only the head and a sliver of the body are sent: the answer must come from the declared length.
    // Writing the whole body would race the server's close and fail the client with EPIPE.
    const declared = 1024 * 1024 + 10;
    const head =
      `POST /api/workspaces HTTP/1.1\r\nHost: 127.0.0.1:${server.port}\r\nContent-Type: application/json\r\n` +
      `Content-Length: ${declared}\r\nConnection: close\r\n\r\n{"name":"xxxx`;
    const reply = (await rawRequest(server.port, head)).toString();
    expect(reply.slice(0, 12)).toBe('HTTP/1.1 413');
  });

  it('refuses an overlong query string', async () => {
    const answer = await server.request('GET', `/api/projects?workspaceId=${'a'.repeat(9000)}`);
    expect(answer.status).toBe(400);
  });
});
