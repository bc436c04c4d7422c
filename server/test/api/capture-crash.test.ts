// The shell stops the server with SIGKILL, possibly while files are being copied. After the next
// start every capture has its whole file, and no file is left that no capture owns.
import Sqlite from 'better-sqlite3';
import { createHash } from 'node:crypto';
import fs from 'node:fs';
import path from 'node:path';
import { describe, expect, it } from 'vitest';
import { PNG, eventually, filesUnder, formOf, postForm, startServer, tempFolder } from '../harness.js';

const sha = (file: string) => createHash('sha256').update(fs.readFileSync(file)).digest('hex');

describe('SIGKILL during a burst of creates', () => {
  it('leaves only complete captures, each with its whole file', async () => {
    const server = await startServer();
    const sources = tempFolder();
    const files = Array.from({ length: 6 }, (_, i) => {
      const file = path.join(sources, `doc-${i}.bin`);
      fs.writeFileSync(file, Buffer.alloc((i + 1) * 700_000, i + 1));
      return file;
    });

    const acknowledged = new Set<string>();
    let killed = false;
    const writer = async (i: number) => {
      for (let n = 0; !killed; n++) {
        const kind = (i + n) % 3;
        const form =
          kind === 0
            ? formOf({ title: `p${i}-${n}`, sourceFilePath: files[(i + n) % files.length]! })
            : kind === 1
              ? formOf({ title: `u${i}-${n}`, image: { data: Buffer.concat([PNG, Buffer.alloc(200_000, n)]), name: 'i.png' } })
              : formOf({ title: `f${i}-${n}`, image: { data: Buffer.alloc(400_000, n), name: 'upload.dat' } });
        try {
          const answer = await postForm(server.port, '/api/captures', form);
          if (answer.status === 201) acknowledged.add(answer.json.capture.id);
        } catch {
          return; // the server went away under us
        }
      }
    };
    const burst = Array.from({ length: 6 }, (_, i) => writer(i));
    for (let waited = 0; acknowledged.size < 12 && waited < 20_000; waited += 10) await new Promise((r) => setTimeout(r, 10));
    killed = true;
    await server.kill('SIGKILL');
    await Promise.all(burst);
    expect(acknowledged.size).toBeGreaterThanOrEqual(12);

    const again = await startServer({ dataDir: server.dataDir, libraryDir: server.libraryDir });
    try {
      const partials = () => filesUnder(server.libraryDir).filter((f) => path.basename(f).startsWith('.halvi-partial-'));
      await eventually(partials, (left) => left.length === 0);
      const uploadTemps = () => fs.readdirSync(path.join(server.dataDir, 'uploads', '.tmp'));
      await eventually(uploadTemps, (left) => left.length === 0);

      const db = new Sqlite(path.join(server.dataDir, 'halvi.db'), { readonly: true });
      const rows = db.prepare('SELECT id, file_path, file_size, content_sha256, image_name FROM captures').all() as any[];
      db.close();
      const ids = new Set(rows.map((r) => r.id));
      for (const id of acknowledged) expect(ids.has(id)).toBe(true);

      for (const row of rows.filter((r) => r.file_path !== null)) {
        const file = path.join(server.libraryDir, row.file_path);
        expect(fs.statSync(file).size).toBe(row.file_size);
        expect(sha(file)).toBe(row.content_sha256);
      }
      expect(filesUnder(server.libraryDir)).toEqual(rows.filter((r) => r.file_path !== null).map((r) => r.file_path).sort());

      const images = rows.filter((r) => r.image_name !== null).map((r) => r.image_name).sort();
      const uploads = () => fs.readdirSync(path.join(server.dataDir, 'uploads')).filter((n) => n !== '.tmp').sort();
      expect(await eventually(uploads, (names) => names.length === images.length)).toEqual(images);
    } finally {
      await again.kill();
    }
  });
});

describe('archive purge', () => {
  it('deletes captures archived more than 30 days ago, counted from archiving, as DELETE does', async () => {
    const server = await startServer();
    const old = (await postForm(server.port, '/api/captures', formOf({ title: 'old', image: { data: PNG, name: 'o.png' } }))).json.capture;
    const recent = (await server.ok('POST', '/api/captures', { title: 'recent', status: 'archived' })).capture;
    const edited = (await server.ok('POST', '/api/captures', { title: 'long untouched, archived lately' })).capture;
    await server.ok('PATCH', `/api/captures/${old.id}`, { status: 'archived' });
    await server.ok('PATCH', `/api/captures/${edited.id}`, { status: 'archived' });
    await server.kill('SIGKILL');

    const db = new Sqlite(path.join(server.dataDir, 'halvi.db'));
    const longAgo = new Date(Date.now() - 31 * 86_400_000).toISOString();
    db.prepare('UPDATE captures SET archived_at = ? WHERE id = ?').run(longAgo, old.id);
    db.prepare('UPDATE captures SET updated_at = ?, created_at = ? WHERE id = ?').run(longAgo, longAgo, edited.id);
    db.close();

    const again = await startServer({ dataDir: server.dataDir, libraryDir: server.libraryDir });
    try {
      const titles = async () => (await again.ok('GET', '/api/captures')).captures.map((c: any) => c.title).sort();
      expect(await eventually(titles, (t) => !t.includes('old'))).toEqual(['long untouched, archived lately', 'recent']);
      const upload = path.join(server.dataDir, 'uploads', old.imageName);
      expect(await eventually(() => fs.existsSync(upload), (exists) => !exists)).toBe(false);
      expect((await again.request('DELETE', `/api/captures/${old.id}`)).status).toBe(204);
      expect(recent.status).toBe('archived');
    } finally {
      await again.kill();
    }
  });
});

describe('start-up sweeps of uploads', () => {
  // The sweep runs a few seconds after listening; an upload begun meanwhile is this run's own.
  it('remove a killed run\'s upload temps but keep one begun after this start', async () => {
    const first = await startServer();
    await first.kill('SIGKILL');
    const temps = path.join(first.dataDir, 'uploads', '.tmp');
    const leftOver = path.join(temps, 'left-over.part');
    fs.writeFileSync(leftOver, PNG);
    const longAgo = new Date(Date.now() - 2 * 3600_000);
    fs.utimesSync(leftOver, longAgo, longAgo);

    const again = await startServer({ dataDir: first.dataDir, libraryDir: first.libraryDir });
    try {
      fs.writeFileSync(path.join(temps, 'in-flight.part'), PNG);
      const left = await eventually(() => fs.readdirSync(temps), (names) => !names.includes('left-over.part'));
      expect(left).toEqual(['in-flight.part']);
    } finally {
      await again.kill();
    }
  });

  it('remove only our own names that nothing refers to', async () => {
    const server = await startServer();
    const kept = (await postForm(server.port, '/api/captures', formOf({ title: 'k', image: { data: PNG, name: 'k.png' } }))).json.capture;
    const ws = (await server.ok('GET', '/api/workspaces')).workspaces[0].id;
    const used = (await postForm(server.port, '/api/settings/board-bg', formOf({ workspaceId: ws, image: { data: PNG, name: 'b.png' } }))).json.url;
    await server.ok('PATCH', '/api/settings/preferences', { boardBgByWorkspace: { [ws]: { type: 'custom', customUrl: `${used}?t=1` } } });
    await server.kill('SIGKILL');

    const uploads = path.join(server.dataDir, 'uploads');
    const longAgo = new Date(Date.now() - 2 * 3600_000);
    const plant = (name: string, old: boolean) => {
      fs.writeFileSync(path.join(uploads, name), PNG);
      if (old) fs.utimesSync(path.join(uploads, name), longAgo, longAgo);
    };
    plant('01890000-0000-7000-8000-000000000000.png', false); // a capture image whose row never committed
    plant('bg-unused.png', true); // a background nobody uses any more
    plant('bg-fresh.png', false); // just uploaded; the page's preference save may still come
    plant('notes-by-hand.txt', true); // not a name we make
    fs.utimesSync(path.join(uploads, used.split('/').pop()), longAgo, longAgo);

    const again = await startServer({ dataDir: server.dataDir, libraryDir: server.libraryDir });
    try {
      const names = () => fs.readdirSync(uploads).filter((n) => n !== '.tmp').sort();
      const left = await eventually(names, (n) => !n.includes('bg-unused.png') && !n.includes('01890000-0000-7000-8000-000000000000.png'));
      expect(left).toEqual([kept.imageName, 'bg-fresh.png', used.split('/').pop(), 'notes-by-hand.txt'].sort());
    } finally {
      await again.kill();
    }
  });
});
