// The full export (shape, order across workspaces and batches) and the library re-import of a
// fixture tree, run twice.
import Sqlite from 'better-sqlite3';
import { execFileSync } from 'node:child_process';
import fs from 'node:fs';
import path from 'node:path';
import { afterAll, describe, expect, it, vi } from 'vitest';
import { startServer, tempFolder, type Running } from '../harness.js';

const started: Running[] = [];
afterAll(async () => {
  for (const server of started) await server.kill();
});
async function fresh(options: Parameters<typeof startServer>[0] = {}): Promise<Running> {
  const server = await startServer(options);
  started.push(server);
  return server;
}

const CAPTURE_KEYS = [
  'id', 'projectId', 'title', 'url', 'source', 'notes', 'notesFormat', 'footnote', 'summary', 'tags', 'autoSummary', 'autoTags',
  'category', 'status', 'imageName', 'fileName', 'fileSize', 'mimeType', 'displayLayout', 'filePath', 'boardColumn',
  'boardPosition', 'fi', 'r2Keys', 'createdAt', 'updatedAt', 'workspaceId', 'archivedAt', 'linkPreview',
];

describe('export', () => {
  it('streams every record, captures oldest first across workspaces and batches', async () => {
    const server = await fresh();
    const main = (await server.ok('GET', '/api/workspaces')).workspaces[0].id;
    const second = (await server.ok('POST', '/api/workspaces', { name: 'Second' })).workspace.id;
    const third = (await server.ok('POST', '/api/workspaces', { name: 'Third' })).workspace.id;
    const project = (await server.ok('POST', '/api/projects', { workspaceId: second, name: 'Plans' })).project;
    await server.ok('POST', '/api/categories', { workspaceId: second, name: 'Folder' });
    const a = (await server.ok('POST', '/api/captures', { workspaceId: second, projectId: project.id, title: 'a "quoted"\nline' })).capture;
    const b = (await server.ok('POST', '/api/captures', { workspaceId: second, title: 'b' })).capture;
    const group = (await server.ok('POST', '/api/groups', { workspaceId: second, projectId: project.id, captureIds: [b.id, a.id] })).group;
    await server.ok('PUT', '/api/board-layout', { workspaceId: second, projectId: project.id, columnCount: 3, columnNames: ['Now'] });
    await server.ok('PATCH', '/api/settings/preferences', { fileDropAction: 'copy' });

    // Enough rows, interleaved in time across the three workspaces (with ties), to need several
    // batches per workspace; written beside the running server as another process would.
    const db = new Sqlite(path.join(server.dataDir, 'halvi.db'));
    const insert = db.prepare(
      `INSERT INTO captures (id, workspace_id, title, source, notes, status, created_at, updated_at)
       VALUES (?, ?, ?, 'manual', '', 'inbox', ?, ?)`,
    );
    const spaces = [main, second, third];
    db.transaction(() => {
      for (let i = 0; i < 4500; i++) {
        const at = new Date(Date.UTC(2020, 0, 1) + Math.floor(i / 3) * 1000).toISOString();
        insert.run(`seed-${String(4500 - i).padStart(5, '0')}`, spaces[(i * 7) % 3], `seed ${i}`, at, at);
      }
    })();
    db.close();

    const answer = await server.request('GET', '/api/export');
    expect(answer.status).toBe(200);
    expect(answer.headers['content-type']).toBe('application/json; charset=utf-8');
    const bundle = answer.json;
    expect(Object.keys(bundle)).toEqual([
      'format', 'version', 'exportedAt', 'workspaces', 'projects', 'categories', 'captures', 'groups', 'boardLayouts', 'preferences',
    ]);
    expect(bundle).toMatchObject({ format: 'halvi-export', version: 1, preferences: { fileDropAction: 'copy' } });
    expect(bundle.workspaces.map((w: any) => w.id)).toEqual([main, second, third]);
    expect(bundle.projects.map((p: any) => p.id)).toEqual([project.id]);
    expect(bundle.categories).toHaveLength(1);
    expect(bundle.captures).toHaveLength(4502);
    const keys = bundle.captures.map((c: any) => `${c.createdAt}|${c.id}`);
    expect(keys).toEqual([...keys].sort());
    const exportedA = bundle.captures.find((c: any) => c.id === a.id);
    expect(Object.keys(exportedA)).toEqual(CAPTURE_KEYS);
    expect(exportedA).toMatchObject({ title: a.title, workspaceId: second, projectId: project.id, archivedAt: null });
    expect(bundle.groups).toEqual([expect.objectContaining({ id: group.id, captureIds: [b.id, a.id] })]);
    expect(bundle.boardLayouts).toEqual([expect.objectContaining({ workspaceId: second, projectId: project.id, columnCount: 3, columnNames: ['Now'] })]);
  });
});

describe('library re-import', () => {
  it('rebuilds workspaces, projects and captures from the folder layout, and a second run creates nothing', async () => {
    const server = await fresh();
    const lib = server.libraryDir;
    const defaultWs = (await server.ok('GET', '/api/workspaces')).workspaces[0];
    const research = (await server.ok('POST', '/api/workspaces', { name: 'Research' })).workspace;
    const write = (relative: string, content = relative) => {
      fs.mkdirSync(path.dirname(path.join(lib, relative)), { recursive: true });
      fs.writeFileSync(path.join(lib, relative), content);
    };
    // Already a capture, and a deleted capture's file: neither may come back.
    const outside = path.join(tempFolder(), 'kept.txt');
    fs.writeFileSync(outside, 'kept');
    const kept = (await server.ok('POST', '/api/captures', { workspaceId: research.id, sourceFilePath: outside })).capture;
    const gone = (await server.ok('POST', '/api/captures', { workspaceId: research.id, sourceFilePath: outside })).capture;
    await server.ok('DELETE', `/api/captures/${gone.id}`);
    expect(fs.existsSync(path.join(lib, gone.filePath))).toBe(true);

    write('RESEARCH/Papers/attention.pdf', '%PDF-1.4 tiny');
    write('research/papers/second-paper_v2.txt');
    write('research/Inbox/loose note.md');
    write('Design Studio/Moodboard/colours.txt');
    write('my workspace/inbox/hello.txt');
    write('top.txt');
    write('Research/not-in-a-project.txt');
    write('a/b/c/d/e/six.txt');
    write('a/b/c/d/e/f/seven.txt');
    write('.hidden/x.txt');
    write('Research/Papers/.secret');
    write('Research/Papers/.halvi-partial-0189');
    write('Research/Papers/caf\u0065\u0301.txt');
    fs.symlinkSync(outside, path.join(lib, 'Research/Papers/link.txt'));
    fs.symlinkSync(path.dirname(outside), path.join(lib, 'Research/linked-folder'));
    execFileSync('mkfifo', [path.join(lib, 'Research/Papers/pipe')]);

    const first = (await server.ok('POST', '/api/library-reimport', undefined, 200)).result;
    expect(first).toEqual({
      workspacesCreated: 2, // Design Studio, a
      projectsCreated: 3, // Papers, Moodboard, b
      capturesCreated: 8,
      errors: ["Research/Papers/cafe\u0301.txt: has a name Halvi can't keep track of"],
    });

    const workspaces = (await server.ok('GET', '/api/workspaces')).workspaces as any[];
    expect(workspaces.map((w) => w.name)).toEqual([defaultWs.name, 'Research', 'Design Studio', 'a']);
    const papers = (await server.ok('GET', `/api/projects?workspaceId=${research.id}`)).projects;
    expect(papers.map((p: any) => p.name)).toEqual(['Papers']);
    const all = (await server.ok('GET', '/api/captures?limit=500')).captures as any[];
    const byPath = new Map(all.map((c) => [c.filePath, c]));
    expect(byPath.get('RESEARCH/Papers/attention.pdf')).toMatchObject({
      title: 'attention',
      source: 'file',
      status: 'inbox',
      projectId: papers[0].id,
      fileName: 'attention.pdf',
      fileSize: 13,
      mimeType: 'application/pdf',
    });
    expect(byPath.get('research/papers/second-paper_v2.txt')).toMatchObject({ title: 'second paper v2', projectId: papers[0].id });
    expect(byPath.get('research/Inbox/loose note.md').projectId).toBeNull();
    for (const loose of ['my workspace/inbox/hello.txt', 'top.txt', 'Research/not-in-a-project.txt']) {
      expect(byPath.get(loose)).toMatchObject({ projectId: null });
    }
    expect(byPath.has('a/b/c/d/e/six.txt')).toBe(true);
    expect(byPath.has(kept.filePath)).toBe(true);
    expect(all.filter((c) => c.filePath === kept.filePath)).toHaveLength(1);
    expect(all.some((c) => c.filePath === gone.filePath)).toBe(false);
    const served = await server.request('GET', `/api/library/${encodeURI('research/Inbox/loose note.md')}`);
    expect([served.status, served.text]).toEqual([200, 'research/Inbox/loose note.md']);

    const second = (await server.ok('POST', '/api/library-reimport', undefined, 200)).result;
    expect(second).toMatchObject({ workspacesCreated: 0, projectsCreated: 0, capturesCreated: 0 });
  });

  it('stores the names of files it takes in without reversing controls, and serves them where they are', async () => {
    const server = await fresh();
    const relative = 'Research/Papers/invoice\u202Efdp.exe';
    fs.mkdirSync(path.join(server.libraryDir, 'Research/Papers'), { recursive: true });
    fs.writeFileSync(path.join(server.libraryDir, relative), 'x');
    await server.ok('POST', '/api/library-reimport', undefined, 200);
    const [capture] = (await server.ok('GET', '/api/captures?limit=500')).captures;
    expect(capture).toMatchObject({ fileName: 'invoicefdp.exe', title: 'invoicefdp', filePath: relative });
    expect((await server.request('GET', `/api/library/${encodeURI(relative)}`)).text).toBe('x');
  });

  it('runs one re-import at a time', async () => {
    const server = await fresh();
    for (let i = 0; i < 1200; i++) {
      const folder = path.join(server.libraryDir, 'Bulk', `P${i % 3}`);
      fs.mkdirSync(folder, { recursive: true });
      fs.writeFileSync(path.join(folder, `file-${i}.txt`), String(i));
    }
    const first = server.request('POST', '/api/library-reimport');
    // The second comes once the first is under way.
    await vi.waitFor(async () => expect((await server.request('GET', '/api/library-reimport')).json.running).toBe(true), { timeout: 10_000, interval: 5 });
    const second = await server.request('POST', '/api/library-reimport');
    expect([second.status, second.json.error]).toEqual([409, 'A library re-import is already running.']);
    const done = await first;
    expect(done.json.result).toMatchObject({ workspacesCreated: 1, projectsCreated: 3, capturesCreated: 1200, errors: [] });
  });

  it('tells how far a running re-import has got, and nothing once it is done', async () => {
    const server = await fresh();
    const files = 600;
    for (let i = 0; i < files; i++) {
      const folder = path.join(server.libraryDir, 'Bulk', 'Reading');
      fs.mkdirSync(folder, { recursive: true });
      fs.writeFileSync(path.join(folder, `file-${i}.txt`), String(i));
    }
    expect((await server.ok('GET', '/api/library-reimport')).running).toBe(false);
    let finished = false;
    const run = server.request('POST', '/api/library-reimport').finally(() => (finished = true));
    const seen: { filesChecked: number; capturesCreated: number }[] = [];
    while (!finished) {
      const answer = await server.ok('GET', '/api/library-reimport');
      if (answer.running) seen.push(answer.progress);
    }
    expect((await run).json.result.capturesCreated).toBe(files);
    expect(seen.length).toBeGreaterThan(0);
    for (const [i, progress] of seen.entries()) {
      const before = seen[i - 1] ?? { filesChecked: 0, capturesCreated: 0 };
      expect(progress.filesChecked).toBeGreaterThanOrEqual(before.filesChecked);
      expect(progress.capturesCreated).toBeGreaterThanOrEqual(before.capturesCreated);
      expect(progress.capturesCreated).toBeLessThanOrEqual(progress.filesChecked);
      expect(progress.filesChecked).toBeLessThanOrEqual(files);
    }
    expect(await server.ok('GET', '/api/library-reimport')).toEqual({ running: false, progress: null });
  });

  it('never takes in the data folder when the library holds it', async () => {
    const root = tempFolder();
    const server = await fresh({ dataDir: path.join(root, 'data'), libraryDir: root });
    fs.mkdirSync(path.join(root, 'Notes', 'Inbox'), { recursive: true });
    fs.writeFileSync(path.join(root, 'Notes', 'Inbox', 'a.txt'), 'a');
    const { result } = await server.ok('POST', '/api/library-reimport', undefined, 200);
    expect(result).toMatchObject({ capturesCreated: 1, errors: [] });
    const paths = (await server.ok('GET', '/api/captures')).captures.map((c: any) => c.filePath);
    expect(paths).toEqual(['Notes/Inbox/a.txt']);
  });
});
