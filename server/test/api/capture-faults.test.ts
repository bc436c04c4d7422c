// Failures in the middle of a create, injected through createApp's file-system parameter and a
// trigger on the real database: whatever breaks, no row is left without its file and no file
// without its row, and a full disk says "storage limit exceeded".
import { createHash } from 'node:crypto';
import fs from 'node:fs';
import path from 'node:path';
import { afterEach, describe, expect, it } from 'vitest';
import type { App, AppOptions } from '../../src/app.js';
import { realFileIo } from '../../src/files/io.js';
import { PNG, filesUnder, formOf, listenInProcess, postForm, request } from '../harness.js';

let app: App | undefined;
afterEach(async () => {
  await app?.close();
  app = undefined;
});

async function start(io: AppOptions['io']) {
  const started = await listenInProcess({ io });
  app = started.app;
  const { root, port } = started;
  const source = path.join(root, 'source.bin');
  fs.writeFileSync(source, Buffer.alloc(3 * 1024 * 1024 + 17, 'z'));
  const digest = createHash('sha256').update(fs.readFileSync(source)).digest('hex');
  return { root, port, source, digest, library: path.join(root, 'library'), uploads: path.join(root, 'data', 'uploads') };
}

const failing = (code: string) => Object.assign(new Error(`${code}: injected`), { code, syscall: 'write' });

/** A writer that fails once `after` bytes have gone out. */
function failAfter(after: number, code: string): AppOptions['io'] {
  let written = 0;
  return {
    async writeChunk(handle, chunk) {
      if (written + chunk.length > after) throw failing(code);
      written += chunk.length;
      await realFileIo.writeChunk(handle, chunk);
    },
  };
}

const rowCount = () => (app!.store.halvi.first<{ n: number }>('SELECT count(*) AS n FROM captures')?.n ?? -1);

describe('a create that fails half-way', () => {
  it.each([
    ['a write error', 'EIO', 500],
    ['a full disk', 'ENOSPC', 507],
  ])('after %s leaves no row and no file, and the source as it was', async (_name, code, status) => {
    const env = await start(failAfter(1024 * 1024, code));
    const answer = await postForm(env.port, '/api/captures', formOf({ title: 'big', sourceFilePath: env.source }));
    expect(answer.status).toBe(status);
    if (status === 507) expect(answer.json.error.toLowerCase()).toContain('storage limit exceeded');
    expect(rowCount()).toBe(0);
    expect(filesUnder(env.library)).toEqual([]);
    expect(createHash('sha256').update(fs.readFileSync(env.source)).digest('hex')).toBe(env.digest);
  });

  it('refuses a large import up front when the volume is nearly full', async () => {
    let written = 0;
    const env = await start({
      freeBytes: async () => 150 * 1024 * 1024,
      writeChunk: async (handle, chunk) => {
        written += chunk.length;
        await realFileIo.writeChunk(handle, chunk);
      },
    });
    const large = path.join(env.root, 'large.bin');
    fs.writeFileSync(large, Buffer.alloc(9 * 1024 * 1024, 'l'));
    const fromPath = await postForm(env.port, '/api/captures', formOf({ sourceFilePath: large }));
    expect([fromPath.status, fromPath.json.error]).toEqual([507, "Couldn't save: storage limit exceeded. Free up disk space and try again."]);
    const upload = await postForm(env.port, '/api/captures', formOf({ image: { data: fs.readFileSync(large), name: 'big.bin' } }));
    expect(upload.status).toBe(507);
    expect(written).toBe(0);
    expect(rowCount()).toBe(0);
  });

  it('removes the placed file again when the commit fails', async () => {
    const env = await start(undefined);
    app!.store.halvi.raw.exec("CREATE TEMP TRIGGER refuse BEFORE INSERT ON captures BEGIN SELECT RAISE(ABORT, 'injected'); END");
    const fromPath = await postForm(env.port, '/api/captures', formOf({ sourceFilePath: env.source }));
    const image = await postForm(env.port, '/api/captures', formOf({ image: { data: PNG, name: 'p.png' } }));
    expect(fromPath.status).toBeGreaterThanOrEqual(400);
    expect(image.status).toBeGreaterThanOrEqual(400);
    expect(filesUnder(env.library)).toEqual([]);
    expect(filesUnder(env.uploads)).toEqual([]);

    app!.store.halvi.raw.exec('DROP TRIGGER refuse');
    const ok = await postForm(env.port, '/api/captures', formOf({ sourceFilePath: env.source }));
    expect(ok.status).toBe(201);
    expect(filesUnder(env.library)).toEqual([ok.json.capture.filePath]);
  });

  it('a full disk while an upload streams in leaves no temp file', async () => {
    const env = await start(failAfter(64 * 1024, 'ENOSPC'));
    const answer = await postForm(env.port, '/api/captures', formOf({ image: { data: Buffer.alloc(512 * 1024, 1), name: 'x.bin' } }));
    expect(answer.status).toBe(507);
    expect(filesUnder(env.uploads)).toEqual([]);
    expect((await request(env.port, 'GET', '/api/health')).status).toBe(200);
  });
});
