// Files the user captures: the sourceFilePath refusals, copies that never touch the original,
// counted names, and the file addresses (hostile paths, ranges, caching, sandbox headers).
import { execFileSync } from 'node:child_process';
import { createHash } from 'node:crypto';
import fs from 'node:fs';
import path from 'node:path';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { PNG, filesUnder, formOf, postForm, startServer, tempFolder, type Running } from '../harness.js';

let server: Running;
let ws: string;
let outside: string;
beforeAll(async () => {
  server = await startServer();
  ws = (await server.ok('POST', '/api/workspaces', { name: 'Lib/Work' })).workspace.id;
  outside = tempFolder();
});
afterAll(() => server.kill());

const sha = (file: string) => createHash('sha256').update(fs.readFileSync(file)).digest('hex');
const importPath = (sourceFilePath: string, extra: Record<string, string> = {}) =>
  postForm(server.port, '/api/captures', formOf({ title: '', workspaceId: ws, sourceFilePath, ...extra }));

function sourceFile(name: string, bytes: number | Buffer): string {
  const file = path.join(outside, name);
  fs.writeFileSync(file, typeof bytes === 'number' ? Buffer.alloc(bytes, 'v') : bytes);
  return file;
}

describe('importing a file by its path', () => {
  it('copies it durably into <Workspace>/<Project or Inbox>, counting clashing names, never touching the source', async () => {
    const source = sourceFile('Quarterly_report-final.pdf', Buffer.concat([Buffer.from('%PDF-1.7\n'), Buffer.alloc(300_000, 1)]));
    const before = fs.statSync(source);
    const project = (await server.ok('POST', '/api/projects', { workspaceId: ws, name: 'Q3 .plans' })).project.id;

    const first = (await importPath(source)).json.capture;
    const second = (await importPath(source)).json.capture;
    const inProject = (await importPath(source, { projectId: project, title: 'Named' })).json.capture;
    expect(first).toMatchObject({
      title: 'Quarterly report final',
      source: 'file',
      fileName: 'Quarterly_report-final.pdf',
      fileSize: before.size,
      mimeType: 'application/pdf',
      filePath: 'Lib_Work/Inbox/Quarterly_report-final.pdf',
      imageName: null,
    });
    expect(second.filePath).toBe('Lib_Work/Inbox/Quarterly_report-final 2.pdf');
    expect(inProject).toMatchObject({ title: 'Named', filePath: 'Lib_Work/Q3 .plans/Quarterly_report-final.pdf' });
    for (const c of [first, second, inProject]) expect(sha(path.join(server.libraryDir, c.filePath))).toBe(sha(source));

    const after = fs.statSync(source);
    expect([after.size, after.mtimeMs, after.ino]).toEqual([before.size, before.mtimeMs, before.ino]);
    expect(filesUnder(server.libraryDir).filter((f) => f.includes('.halvi-partial-'))).toEqual([]);
  });

  it('copies a non-image upload into the library like a path', async () => {
    const answer = await postForm(server.port, '/api/captures', formOf({ workspaceId: ws, image: { data: 'plain words', name: 'notes.txt' } }));
    expect(answer.json.capture).toMatchObject({ imageName: null, filePath: 'Lib_Work/Inbox/notes.txt', mimeType: 'text/plain', fileSize: 11 });
    expect(fs.readFileSync(path.join(server.libraryDir, 'Lib_Work/Inbox/notes.txt'), 'utf8')).toBe('plain words');
  });

  it('stores names without the controls that reverse how they read', async () => {
    const spoofed = 'invoice\u202Efdp.exe';
    const fromPath = (await importPath(sourceFile(spoofed, 10))).json.capture;
    const uploaded = (await postForm(server.port, '/api/captures', formOf({ workspaceId: ws, image: { data: 'x', name: `\u2066${spoofed}\u2069` } }))).json
      .capture;
    for (const capture of [fromPath, uploaded]) {
      expect(capture.fileName).toBe('invoicefdp.exe');
      expect(capture.title).toBe('invoicefdp');
      expect(capture.filePath).toMatch(/^Lib_Work\/Inbox\/invoicefdp( \d)?\.exe$/);
    }
  });

  it('makes copies no more open than their sources, in folders no wider than the library folder', async () => {
    const umask = process.umask();
    fs.chmodSync(server.libraryDir, 0o750);
    const modes = await server.ok('POST', '/api/workspaces', { name: 'Modes' });
    const copies: [number, number][] = [];
    for (const mode of [0o600, 0o640, 0o755, 0o666]) {
      const source = sourceFile(`mode-${mode.toString(8)}.txt`, 10);
      fs.chmodSync(source, mode);
      const answer = await postForm(server.port, '/api/captures', formOf({ workspaceId: modes.workspace.id, sourceFilePath: source }));
      copies.push([mode, fs.statSync(path.join(server.libraryDir, answer.json.capture.filePath)).mode & 0o777]);
    }
    expect(copies).toEqual([0o600, 0o640, 0o755, 0o666].map((mode) => [mode, mode & 0o644 & ~umask]));
    for (const folder of ['Modes', 'Modes/Inbox']) {
      expect([folder, fs.statSync(path.join(server.libraryDir, folder)).mode & 0o777]).toEqual([folder, 0o750 & ~umask]);
    }
  });

  it('refuses what must not be captured', async () => {
    const folder = path.join(outside, 'a-folder');
    fs.mkdirSync(folder);
    const fifo = path.join(outside, 'a-fifo');
    execFileSync('mkfifo', [fifo]);
    const secret = path.join(server.dataDir, 'halvi.db');
    const sneaky = path.join(outside, 'innocent.db');
    fs.symlinkSync(secret, sneaky);
    const captured = (await importPath(sourceFile('owned.txt', 10))).json.capture;
    const libraryCopy = path.join(server.libraryDir, captured.filePath);
    const viaLink = path.join(outside, 'link-to-library-copy');
    fs.symlinkSync(libraryCopy, viaLink);

    const cases: [string, string, number, string][] = [
      ['a relative path', 'docs/file.pdf', 400, 'sourceFilePath: must be an absolute path.'],
      ['a missing file', path.join(outside, 'gone.pdf'), 404, "That file doesn't exist anymore."],
      ['a folder', folder, 400, "Folders can't be captured. Drop the files inside instead."],
      ['a FIFO', fifo, 400, 'Only regular files can be captured.'],
      ['a file of the data folder', secret, 400, "Files from Halvi's own data folder can't be captured."],
      ['a link into the data folder', sneaky, 400, "Files from Halvi's own data folder can't be captured."],
      ['a capture\'s own library file', libraryCopy, 409, 'This file already belongs to a capture in Halvi.'],
      ['a link to a capture\'s library file', viaLink, 409, 'This file already belongs to a capture in Halvi.'],
    ];
    const rowsBefore = (await server.ok('GET', `/api/captures?workspaceId=${ws}&limit=500`)).captures.length;
    const filesBefore = filesUnder(server.libraryDir);
    for (const [name, given, status, error] of cases) {
      const answer = await importPath(given);
      expect([answer.status, answer.json.error], name).toEqual([status, error]);
    }
    expect((await server.ok('GET', `/api/captures?workspaceId=${ws}&limit=500`)).captures.length).toBe(rowsBefore);
    expect(filesUnder(server.libraryDir)).toEqual(filesBefore);
  });
});

describe('library file addresses', () => {
  let video: any;
  let bytes: Buffer;
  beforeAll(async () => {
    bytes = Buffer.alloc(200_000);
    for (let i = 0; i < bytes.length; i++) bytes[i] = i % 251;
    video = (await importPath(sourceFile('clip #1 (café).mp4', bytes))).json.capture;
  });
  const address = (c: any) => `/api/library/${c.filePath.split('/').map(encodeURIComponent).join('/')}`;

  it('serves a capture file whole, by single ranges, and as HEAD, with the sandbox headers', async () => {
    const whole = await server.request('GET', address(video));
    expect(whole.status).toBe(200);
    expect(whole.headers).toMatchObject({
      'content-type': 'video/mp4',
      'accept-ranges': 'bytes',
      'cache-control': 'private, no-cache',
      'x-content-type-options': 'nosniff',
      'content-security-policy': "sandbox; default-src 'none'; img-src data:; style-src 'unsafe-inline'; media-src 'self'",
      'content-disposition': "inline; filename*=UTF-8''clip%20%231%20%28caf%C3%A9%29.mp4",
      'content-length': String(bytes.length),
    });

    const ranged = async (range: string) => {
      const res = await fetch(`http://127.0.0.1:${server.port}${address(video)}`, { headers: { Range: range } });
      return { status: res.status, range: res.headers.get('content-range'), body: Buffer.from(await res.arrayBuffer()) };
    };
    expect(await ranged('bytes=100-199')).toEqual({ status: 206, range: `bytes 100-199/${bytes.length}`, body: bytes.subarray(100, 200) });
    expect(await ranged('bytes=-10')).toEqual({ status: 206, range: `bytes ${bytes.length - 10}-${bytes.length - 1}/${bytes.length}`, body: bytes.subarray(-10) });
    expect(await ranged(`bytes=${bytes.length}-`)).toMatchObject({ status: 416, range: `bytes */${bytes.length}` });
    expect((await ranged('bytes=0-1,5-6')).status).toBe(200);

    const head = await server.request('HEAD', address(video));
    expect([head.status, head.text, head.headers['content-length']]).toEqual([200, '', String(bytes.length)]);
    const cached = await server.request('GET', address(video), { headers: { 'If-None-Match': String(whole.headers.etag) } });
    expect([cached.status, cached.text]).toEqual([304, '']);
  });

  it('lets only a real PDF out of the sandbox, for the web view\'s viewer; every other file keeps it', async () => {
    const SANDBOX = "sandbox; default-src 'none'; img-src data:; style-src 'unsafe-inline'; media-src 'self'";
    const PDF_VIEWER = "default-src 'none'; style-src 'unsafe-inline'; base-uri 'none'; form-action 'none'; frame-ancestors 'none'";
    const html = Buffer.from('<!doctype html><script>fetch("/api/captures")</script>');
    const cases: [string, Buffer, string, string][] = [
      ['paper.pdf', Buffer.from('%PDF-1.4\n%\xe2\xe3\n1 0 obj\n'), 'application/pdf', PDF_VIEWER],
      ['page-in-disguise.pdf', html, 'application/pdf', SANDBOX],
      ['empty.pdf', Buffer.alloc(0), 'application/pdf', SANDBOX],
      ['page.html', html, 'text/html', SANDBOX],
      ['drawing.svg', Buffer.from('<svg xmlns="http://www.w3.org/2000/svg"><script>alert(1)</script></svg>'), 'image/svg+xml', SANDBOX],
      ['pdf-bytes.txt', Buffer.from('%PDF-1.4\n'), 'text/plain', SANDBOX],
    ];
    for (const [name, bytes, type, policy] of cases) {
      const capture = (await importPath(sourceFile(name, bytes))).json.capture;
      for (const method of ['GET', 'HEAD'] as const) {
        const answer = await server.request(method, address(capture));
        expect([answer.status, answer.headers['content-type'], answer.headers['content-security-policy']], `${method} ${name}`)
          .toEqual([200, type, policy]);
        expect(answer.headers['x-content-type-options'], name).toBe('nosniff');
      }
    }
  });

  it('refuses hostile addresses', async () => {
    const stray = path.join(server.libraryDir, 'Lib_Work', 'Inbox', 'not-a-capture.txt');
    fs.writeFileSync(stray, 'x');
    const secret = sourceFile('secret.txt', Buffer.from('outside the library'));
    const linked = (await importPath(sourceFile('will-be-a-link.txt', 5))).json.capture;
    const linkedFile = path.join(server.libraryDir, linked.filePath);
    fs.rmSync(linkedFile);
    fs.symlinkSync(secret, linkedFile);

    const cases: [string, string, number, string][] = [
      ['dot-dot', 'Lib_Work/../../etc/passwd', 400, "That file address isn't valid."],
      ['encoded dot-dot', 'Lib_Work/%2e%2e/%2E%2E/etc/passwd', 400, "That file address isn't valid."],
      ['an encoded slash', 'Lib_Work%2F..%2F..%2Fetc%2Fpasswd', 400, "That file address isn't valid."],
      ['an encoded backslash', 'Lib_Work%5C..%5Csecret', 400, "That file address isn't valid."],
      ['an absolute path', '/etc/passwd', 400, "That file address isn't valid."],
      ['a NUL', 'Lib_Work/Inbox/notes.txt%00.png', 400, "That file address isn't valid."],
      ['a malformed escape', 'Lib_Work/%E0%A4%A', 400, "That file address isn't valid."],
      ['a file that is no capture\'s', 'Lib_Work/Inbox/not-a-capture.txt', 404, 'File not found in your library.'],
      ['a link leading out', linked.filePath.split('/').map(encodeURIComponent).join('/'), 403, 'This file is outside your library folder.'],
    ];
    for (const [name, raw, status, error] of cases) {
      const answer = await server.request('GET', `/api/library/${raw}`);
      expect([answer.status, answer.json?.error], name).toEqual([status, error]);
      expect(answer.headers['content-security-policy'], name).toContain('sandbox');
    }
  });
});

describe('uploads and board backgrounds', () => {
  it('serves an uploaded image by name, ignoring query strings; nothing else', async () => {
    const capture = (await postForm(server.port, '/api/captures', formOf({ workspaceId: ws, image: { data: PNG, name: 'p.png' } }))).json.capture;
    const answer = await server.request('GET', `/api/uploads/${capture.imageName}?t=123`);
    expect(answer.status).toBe(200);
    expect(answer.headers).toMatchObject({ 'content-type': 'image/png', 'cache-control': 'private, max-age=31536000, immutable', 'x-content-type-options': 'nosniff' });
    for (const name of ['..%2Fhalvi.db', '.tmp', '%2e%2e', 'missing.png', 'a/b.png']) {
      const refused = await server.request('GET', `/api/uploads/${name}`);
      expect([refused.status, refused.json?.error], name).toEqual([404, 'Image not found.']);
    }
  });

  it('stores a board background and refuses what is not one', async () => {
    const stored = await postForm(server.port, '/api/settings/board-bg', formOf({ workspaceId: ws, image: { data: PNG, name: 'bg.png' } }));
    expect(stored.status).toBe(201);
    expect(stored.json.url).toMatch(/^\/api\/uploads\/bg-[A-Za-z0-9_-]+\.png$/);
    expect((await server.request('GET', stored.json.url)).status).toBe(200);

    const notImage = await postForm(server.port, '/api/settings/board-bg', formOf({ workspaceId: ws, image: { data: '<svg onload=alert(1)>', name: 'x.svg' } }));
    expect([notImage.status, notImage.json.error]).toEqual([400, 'Choose a JPEG, PNG, WebP, GIF or AVIF image.']);
    const noWorkspace = await postForm(server.port, '/api/settings/board-bg', formOf({ workspaceId: 'nope', image: { data: PNG, name: 'bg.png' } }));
    expect(noWorkspace.status).toBe(404);
    expect(fs.readdirSync(path.join(server.dataDir, 'uploads', '.tmp'))).toEqual([]);
  });
});
