// Clients that send slowly, stop halfway or send nonsense framing: each is answered or dropped by
// its limit, and one that keeps moving is served. The limits are shortened through createApp, yet
// kept long against the pauses the clients make: client and server share one busy process, and a
// pause stretched past the limit by the machine's load would drop a client that kept moving.
import net from 'node:net';
import path from 'node:path';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import type { App } from '../../src/app.js';
import { eventually, filesUnder, listenInProcess, rawRequest } from '../harness.js';

const LIMIT_MS = 2000;
let app: App;
let port: number;
let uploads: string;
beforeAll(async () => {
  const started = await listenInProcess({ clientTimeouts: { headersMs: LIMIT_MS, bodyStallMs: LIMIT_MS } });
  ({ app, port } = started);
  uploads = path.join(started.root, 'data', 'uploads');
});
afterAll(() => app.close());

/** Writes `pieces` one after another, `gapMs` apart; resolves with what came back once the server closes. */
function trickle(pieces: (string | Buffer)[], gapMs: number, giveUpMs = 20_000): Promise<{ reply: string; ms: number; closed: boolean }> {
  return new Promise((resolve, reject) => {
    const started = Date.now();
    const chunks: Buffer[] = [];
    const socket = net.connect(port, '127.0.0.1');
    let timer: NodeJS.Timeout | undefined;
    const finish = (closed: boolean) => {
      clearTimeout(timer);
      clearTimeout(giveUp);
      socket.destroy();
      resolve({ reply: Buffer.concat(chunks).toString('latin1'), ms: Date.now() - started, closed });
    };
    const giveUp = setTimeout(() => finish(false), giveUpMs);
    socket.on('data', (chunk) => chunks.push(chunk));
    socket.on('error', (error: NodeJS.ErrnoException) => (error.code === 'ECONNRESET' ? finish(true) : reject(error)));
    socket.on('close', () => finish(true));
    const next = (i: number) => {
      if (i >= pieces.length || socket.destroyed) return;
      socket.write(pieces[i]!);
      timer = setTimeout(() => next(i + 1), gapMs);
    };
    socket.on('connect', () => next(0));
  });
}

const host = () => `Host: 127.0.0.1:${port}\r\n`;
const workspaceBody = (name: string) => JSON.stringify({ name });
const jsonHead = (length: number) =>
  `POST /api/workspaces HTTP/1.1\r\n${host()}Content-Type: application/json\r\nContent-Length: ${length}\r\nConnection: close\r\n\r\n`;

describe('a slow client', () => {
  it('whose headers never end is answered 408 and dropped at the headers limit', async () => {
    const { reply, closed } = await trickle([`GET /api/health HTTP/1.1\r\n${host()}`, 'X-Slow: 1\r\n', 'X-Slow: 2\r\n'], 150);
    expect(closed).toBe(true);
    expect(reply.slice(0, 12)).toBe('HTTP/1.1 408');
  });

  it('whose headers trickle in within the limit is served', async () => {
    const request = `GET /api/health HTTP/1.1\r\n${host()}Connection: close\r\n\r\n`;
    const { reply } = await trickle(request.match(/[\s\S]{1,12}/g)!, 20);
    expect(reply.slice(0, 12)).toBe('HTTP/1.1 200');
  });

  it('whose JSON body stops is answered 408, dropped, and changes nothing', async () => {
    const before = app.store.halvi.first<{ n: number }>('SELECT count(*) AS n FROM workspaces')!.n;
    const body = workspaceBody('Never finished');
    const { reply, closed, ms } = await trickle([jsonHead(body.length) + body.slice(0, 5)], 0);
    expect([closed, reply.slice(0, 12)]).toEqual([true, 'HTTP/1.1 408']);
    expect(ms).toBeGreaterThanOrEqual(LIMIT_MS - 50);
    expect(app.store.halvi.first<{ n: number }>('SELECT count(*) AS n FROM workspaces')!.n).toBe(before);
  });

  it('whose upload stops halfway is dropped and leaves no temp file', async () => {
    const boundary = 'slow-boundary';
    const part = `--${boundary}\r\nContent-Disposition: form-data; name="image"; filename="a.bin"\r\n\r\n${'x'.repeat(4096)}`;
    const head = `POST /api/captures HTTP/1.1\r\n${host()}Content-Type: multipart/form-data; boundary=${boundary}\r\nContent-Length: ${part.length + 100_000}\r\n\r\n`;
    const { closed } = await trickle([head + part], 0);
    expect(closed).toBe(true);
    expect(await eventually(() => filesUnder(uploads), (files) => files.length === 0)).toEqual([]);
  });

  it('whose body keeps moving is served, however long it takes in all', async () => {
    const body = workspaceBody('Slow but steady');
    const pieces = [jsonHead(body.length), ...body.match(/.{1,2}/g)!];
    const gap = LIMIT_MS / 8;
    const { reply, ms } = await trickle(pieces, gap);
    expect(reply.slice(0, 12)).toBe('HTTP/1.1 201');
    expect(ms).toBeGreaterThan(LIMIT_MS * 1.5);
  });
});

describe('a chunked body with a chunk size that is not one', () => {
  it.each([
    ['letters', 'zz'],
    ['a negative size', '-5'],
    ['a size too large for any counter', 'f'.repeat(20)],
  ])('(%s) gets 400 at once', async (_name, size) => {
    const head = `POST /api/workspaces HTTP/1.1\r\n${host()}Content-Type: application/json\r\nTransfer-Encoding: chunked\r\n\r\n`;
    const started = Date.now();
    // Waits for the server to close: a body read on past the bad size would end by the stall limit, as a 408.
    const reply = (await rawRequest(port, `${head}${size}\r\n{"name":"x"}\r\n0\r\n\r\n`, LIMIT_MS * 2)).toString('latin1');
    expect(reply.slice(0, 12)).toBe('HTTP/1.1 400');
    expect(Date.now() - started).toBeLessThan(LIMIT_MS);
  });
});
