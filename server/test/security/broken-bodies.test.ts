// Bodies that end early or make no sense, sent byte for byte to the real bundled server: each gets
// a 400, nothing is stored, no temp file stays behind, and the server goes on answering.
import Sqlite from 'better-sqlite3';
import path from 'node:path';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { PNG, eventually, filesUnder, rawRequest, startServer, type Running } from '../harness.js';

let server: Running;
let workspaceId: string;
beforeAll(async () => {
  server = await startServer();
  workspaceId = (await server.ok('GET', '/api/workspaces')).workspaces[0].id;
});
afterAll(() => server.kill());

const BOUNDARY = 'halvi-test-boundary';
const field = (name: string, value: string) => `--${BOUNDARY}\r\nContent-Disposition: form-data; name="${name}"\r\n\r\n${value}\r\n`;
const filePart = (bytes: string) =>
  `--${BOUNDARY}\r\nContent-Disposition: form-data; name="image"; filename="a.png"\r\nContent-Type: image/png\r\n\r\n${bytes}`;

/** The HTTP body arrives whole (a closing chunk), so only the form inside it is broken. */
function chunkedPost(target: string, body: string | Buffer, contentType = `multipart/form-data; boundary=${BOUNDARY}`): string | Buffer {
  const bytes = Buffer.from(body);
  const head = `POST ${target} HTTP/1.1\r\nHost: 127.0.0.1:${server.port}\r\nContent-Type: ${contentType}\r\nTransfer-Encoding: chunked\r\nConnection: close\r\n\r\n`;
  return Buffer.concat([Buffer.from(`${head}${bytes.length.toString(16)}\r\n`), bytes, Buffer.from('\r\n0\r\n\r\n')]);
}

const png = PNG.toString('latin1');
const BROKEN_FORMS: [string, (ws: string) => string, string?][] = [
  ['ending inside the file part', (ws) => field('workspaceId', ws) + filePart(png)],
  ['ending inside a text field', (ws) => field('workspaceId', ws) + `--${BOUNDARY}\r\nContent-Disposition: form-data; name="title"\r\n\r\nhal`],
  ['ending inside a part head', (ws) => field('workspaceId', ws) + `--${BOUNDARY}\r\nContent-Disposition: form-da`],
  ['with no boundary at all', () => 'just some bytes, not a form'],
  ['without a boundary parameter', (ws) => field('workspaceId', ws), 'multipart/form-data'],
];

const storedCount = () => {
  const db = new Sqlite(path.join(server.dataDir, 'halvi.db'), { readonly: true });
  try {
    return (db.prepare('SELECT count(*) AS n FROM captures').get() as { n: number }).n;
  } finally {
    db.close();
  }
};

describe('a broken multipart body', () => {
  it.each(['/api/captures', '/api/settings/board-bg'])('to %s gets 400 each time and the server goes on', async (target) => {
    for (const [name, body, contentType] of BROKEN_FORMS) {
      const reply = (await rawRequest(server.port, chunkedPost(target, body(workspaceId), contentType))).toString('latin1');
      expect(reply.slice(0, 12), name).toBe('HTTP/1.1 400');
      expect(reply, name).toContain('"error"');
    }
    expect(server.child.exitCode).toBeNull();
    expect((await server.request('GET', '/api/health')).status).toBe(200);
    expect(storedCount()).toBe(0);
    expect(filesUnder(path.join(server.dataDir, 'uploads'))).toEqual([]);
  });

  it('whose connection closes half-way leaves nothing behind and the server goes on', async () => {
    const body = field('workspaceId', workspaceId) + filePart(png.repeat(50));
    const head =
      `POST /api/captures HTTP/1.1\r\nHost: 127.0.0.1:${server.port}\r\nContent-Type: multipart/form-data; boundary=${BOUNDARY}\r\n` +
      `Content-Length: ${Buffer.byteLength(body, 'latin1') + 5000}\r\n\r\n`;
    await rawRequest(server.port, Buffer.from(head + body, 'latin1'), 300);
    // The temp file goes once the server has seen the connection close.
    expect(await eventually(() => filesUnder(path.join(server.dataDir, 'uploads')), (files) => files.length === 0)).toEqual([]);
    expect(server.child.exitCode).toBeNull();
    expect((await server.request('GET', '/api/health')).status).toBe(200);
    expect(storedCount()).toBe(0);
  });
});
