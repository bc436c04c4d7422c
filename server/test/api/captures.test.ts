import Sqlite from 'better-sqlite3';
import fs from 'node:fs';
import path from 'node:path';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { PNG, formOf, postForm, startServer, type Running } from '../harness.js';

let server: Running;
let ws: string;
beforeAll(async () => {
  server = await startServer();
  ws = (await server.ok('POST', '/api/workspaces', { name: 'Captures' })).workspace.id;
});
afterAll(() => server.kill());

const CAPTURE_KEYS = [
  'id', 'projectId', 'title', 'url', 'source', 'notes', 'notesFormat', 'footnote', 'summary', 'tags', 'autoSummary', 'autoTags',
  'category', 'status', 'imageName', 'fileName', 'fileSize', 'mimeType', 'displayLayout', 'filePath', 'boardColumn',
  'boardPosition', 'fi', 'r2Keys', 'createdAt', 'updatedAt',
];

const create = async (body: Record<string, unknown>) => (await server.ok('POST', '/api/captures', body)).capture;
const patch = (id: string, body: unknown) => server.request('PATCH', `/api/captures/${id}`, { body });
const db = () => new Sqlite(path.join(server.dataDir, 'halvi.db'));

describe('creating a capture', () => {
  it('fills every field in order, with the placement and text rules', async () => {
    const capture = await create({ workspaceId: ws, title: `  ${'t'.repeat(1100)}  `, url: ' example.com/a ', notes: '<p>hello</p>' });
    expect(Object.keys(capture)).toEqual(CAPTURE_KEYS);
    expect(capture).toMatchObject({
      projectId: null,
      url: 'https://example.com/a',
      source: 'web',
      notesFormat: 'html',
      status: 'inbox',
      category: 'uncategorized',
      displayLayout: 'auto',
      boardColumn: null,
      boardPosition: 0,
      fi: null,
      r2Keys: null,
      tags: [],
      autoTags: [],
    });
    expect(capture.title).toBe('t'.repeat(1000));
    expect(capture.createdAt).toBe(capture.updatedAt);
  });

  it('takes a multipart form as the page sends it, and a given source wins', async () => {
    const answer = await postForm(server.port, '/api/captures', formOf({ title: '', workspaceId: ws, url: 'https://youtu.be/x', source: 'manual', status: 'ready' }));
    expect(answer.status).toBe(201);
    expect(answer.json.capture).toMatchObject({ title: '', source: 'manual', status: 'ready', notesFormat: 'markdown' });
  });

  it('places a capture in its project\'s workspace, the named one, or the default', async () => {
    const other = (await server.ok('POST', '/api/workspaces', { name: 'Other' })).workspace.id;
    const project = (await server.ok('POST', '/api/projects', { workspaceId: ws, name: 'P' })).project;
    const { workspaces } = await server.ok('GET', '/api/workspaces');
    const fallback = workspaces.find((w: any) => w.isDefault).id;

    const inProject = await create({ title: 'a', projectId: project.id });
    const named = await create({ title: 'b', workspaceId: other });
    const plain = await create({ title: 'c' });
    const where = db();
    const wsOf = (id: string) => (where.prepare('SELECT workspace_id FROM captures WHERE id = ?').get(id) as any).workspace_id;
    expect([wsOf(inProject.id), wsOf(named.id), wsOf(plain.id)]).toEqual([ws, other, fallback]);
    where.close();

    const cases: [Record<string, unknown>, number, string][] = [
      [{ projectId: project.id, workspaceId: other }, 400, 'That project is in another workspace.'],
      [{ projectId: '01890000-0000-7000-8000-000000000000' }, 404, 'That project no longer exists.'],
      [{ workspaceId: '01890000-0000-7000-8000-000000000000' }, 404, 'Workspace not found.'],
      [{ url: 'javascript:alert(1)' }, 400, 'Links must start with http:// or https://.'],
      [{ status: 'done' }, 400, 'status: must be inbox, ready or archived.'],
      [{ source: 'tiktok' }, 400, 'source: must be one of manual, youtube, x, instagram, web or file.'],
      [{ title: 5 }, 400, 'title: must be text.'],
    ];
    for (const [body, status, error] of cases) {
      const answer = await server.request('POST', '/api/captures', { body: { title: 'x', ...body } });
      expect([answer.status, answer.json.error], JSON.stringify(body)).toEqual([status, error]);
    }
  });

  it('refuses two file roads, other content types, and a second file', async () => {
    const both = await postForm(server.port, '/api/captures', formOf({ image: { data: PNG, name: 'a.png' }, sourceFilePath: '/tmp/x' }));
    expect([both.status, both.json.error]).toEqual([400, 'Send either a file or a file path, not both.']);
    const text = await server.request('POST', '/api/captures', { raw: 'title=x', contentType: 'text/plain' });
    expect(text.status).toBe(415);
    const form = formOf({ image: { data: PNG, name: 'a.png' } });
    form.append('image', new Blob([PNG]), 'b.png');
    expect((await postForm(server.port, '/api/captures', form)).status).toBe(400);
    expect(fs.readdirSync(path.join(server.dataDir, 'uploads', '.tmp'))).toEqual([]);
  });

  it('stores an uploaded image under the capture id and titles it from the file name', async () => {
    const answer = await postForm(server.port, '/api/captures', formOf({ title: '', workspaceId: ws, image: { data: PNG, name: 'holiday_photo-1.png' } }));
    expect(answer.status).toBe(201);
    const capture = answer.json.capture;
    expect(capture).toMatchObject({
      title: 'holiday photo 1',
      source: 'file',
      imageName: `${capture.id}.png`,
      fileName: 'holiday_photo-1.png',
      fileSize: PNG.length,
      mimeType: 'image/png',
      filePath: null,
    });
    expect(fs.readFileSync(path.join(server.dataDir, 'uploads', capture.imageName))).toEqual(PNG);
  });
});

describe('listing captures', () => {
  it('pages 250 captures as 100 + 100 + 50, newest first, with no gap or repeat while more arrive', async () => {
    const lane = (await server.ok('POST', '/api/workspaces', { name: 'Paging' })).workspace.id;
    const made: string[] = [];
    for (let i = 0; i < 250; i++) made.push((await create({ title: `c${i}`, workspaceId: lane })).id);

    const seen: string[] = [];
    const sizes: number[] = [];
    let cursor: string | null = null;
    do {
      const q: string = `/api/captures?workspaceId=${lane}${cursor ? `&cursor=${cursor}` : ''}`;
      const page: any = await server.ok('GET', q);
      sizes.push(page.captures.length);
      seen.push(...page.captures.map((c: any) => c.id));
      cursor = page.nextCursor;
      // Captures added at the top between page reads must not shift the pages below.
      await create({ title: 'late', workspaceId: lane });
    } while (cursor);
    expect(sizes).toEqual([100, 100, 50]);
    expect(seen).toEqual([...made].reverse());
  });

  it.each([
    ['cursor=bm9wZQ', 'This list position is no longer valid. Reload to continue.'],
    ['limit=0', 'limit must be a whole number from 1 to 500.'],
    ['limit=501', 'limit must be a whole number from 1 to 500.'],
    ['limit=2.5', 'limit must be a whole number from 1 to 500.'],
    ['source=tiktok', 'Unknown source filter.'],
  ])('refuses %s', async (query, error) => {
    const answer = await server.request('GET', `/api/captures?workspaceId=${ws}&${query}`);
    expect([answer.status, answer.json.error]).toEqual([400, error]);
  });

  it('filters by project, status and source, and counts what is not archived', async () => {
    const lane = (await server.ok('POST', '/api/workspaces', { name: 'Filters' })).workspace.id;
    const project = (await server.ok('POST', '/api/projects', { workspaceId: lane, name: 'Proj' })).project.id;
    await create({ title: 'a', projectId: project, url: 'https://x.com/a/status/1' });
    const b = await create({ title: 'b', projectId: project, status: 'ready' });
    const c = await create({ title: 'c', workspaceId: lane, status: 'archived' });
    await create({ title: 'd', workspaceId: lane });
    const ids = async (query: string) =>
      (await server.ok('GET', `/api/captures?workspaceId=${lane}&${query}`)).captures.map((x: any) => x.title).join('');
    expect(await ids('')).toBe('dcba');
    expect(await ids(`projectId=${project}`)).toBe('ba');
    expect(await ids('status=archived')).toBe('c');
    expect(await ids('source=x')).toBe('a');
    expect(await ids('excludeArchived=1')).toBe('dba');
    expect(await ids('projectId=01890000-0000-7000-8000-000000000000')).toBe('');
    expect(await server.ok('GET', `/api/captures/counts?workspaceId=${lane}`)).toEqual({ total: 3, byProject: { [project]: 2 } });
    await patch(b.id, { status: 'archived' });
    await patch(c.id, { status: 'inbox' });
    expect(await server.ok('GET', `/api/captures/counts?workspaceId=${lane}`)).toEqual({ total: 3, byProject: { [project]: 1 } });

    // Counts are kept as captures change; every road that moves one must keep them equal to a recount.
    const second = (await server.ok('POST', '/api/projects', { workspaceId: lane, name: 'Second' })).project.id;
    const moved = await create({ title: 'e', projectId: second });
    await patch(moved.id, { projectId: project });
    await server.ok('DELETE', `/api/captures/${moved.id}`);
    await create({ title: 'f', projectId: second });
    await server.ok('DELETE', `/api/projects/${second}`);
    const recount = db();
    const rows = recount
      .prepare("SELECT project_id AS p, count(*) AS n FROM captures WHERE workspace_id = ? AND status != 'archived' GROUP BY project_id")
      .all(lane) as { p: string | null; n: number }[];
    recount.close();
    const expected = { total: rows.reduce((sum, r) => sum + r.n, 0), byProject: Object.fromEntries(rows.filter((r) => r.p).map((r) => [r.p, r.n])) };
    expect(await server.ok('GET', `/api/captures/counts?workspaceId=${lane}`)).toEqual(expected);
    expect(expected).toEqual({ total: 4, byProject: { [project]: 1 } });
    expect((await server.request('GET', '/api/captures/counts')).status).toBe(400);
  });
});

describe('changing a capture', () => {
  it('changes only the sent fields, and updatedAt only for what the user wrote', async () => {
    const capture = await create({ title: 'Keep', workspaceId: ws, notes: 'plain' });
    await new Promise((r) => setTimeout(r, 5));
    const quiet = await patch(capture.id, { displayLayout: 'hero', autoTags: [' ai ', 'ai', 'x'], autoSummary: 'sum', category: 'research', stray: 1 });
    expect(quiet.status).toBe(200);
    expect(quiet.json.capture).toMatchObject({
      displayLayout: 'hero', autoTags: ['ai', 'x'], autoSummary: 'sum', category: 'research', title: 'Keep', updatedAt: capture.updatedAt,
    });

    const same = await patch(capture.id, { title: 'Keep' });
    expect(same.json.capture.updatedAt).toBe(capture.updatedAt);

    const loud = await patch(capture.id, { notes: '<h1>Now HTML</h1>', tags: ['a'] });
    expect(loud.json.capture).toMatchObject({ notesFormat: 'html', tags: ['a'], displayLayout: 'hero' });
    expect(loud.json.capture.updatedAt > capture.updatedAt).toBe(true);
  });

  it('refuses a bad field whole, naming it, and changes nothing', async () => {
    const capture = await create({ title: 'Before', workspaceId: ws });
    for (const [body, error] of [
      [{ title: 'After', status: 'gone' }, 'status: must be inbox, ready or archived.'],
      [{ title: 'After', displayLayout: 'huge' }, 'displayLayout: must be auto, compact or hero.'],
      [{ title: 'After', tags: Array.from({ length: 21 }, (_, i) => `t${i}`) }, 'tags: at most 20 tags.'],
      [{ title: 'After', footnote: 'f'.repeat(10_001) }, 'footnote: must be at most 10000 characters.'],
      [{ title: null }, 'title: must be text.'],
    ] as const) {
      const answer = await patch(capture.id, body);
      expect([answer.status, answer.json.error]).toEqual([400, error]);
    }
    const { captures } = await server.ok('GET', `/api/captures?workspaceId=${ws}&limit=500`);
    expect(captures.find((c: any) => c.id === capture.id)).toEqual(capture);
  });

  it('archiving clears the board place; projects must be of the same workspace', async () => {
    const capture = await create({ title: 'Board', workspaceId: ws, status: 'ready' });
    const raw = db();
    raw.prepare("UPDATE captures SET board_column = 2, fi = 'a0', board_position = 3 WHERE id = ?").run(capture.id);
    raw.close();
    const archived = (await patch(capture.id, { status: 'archived' })).json.capture;
    expect(archived).toMatchObject({ status: 'archived', boardColumn: null, fi: null, boardPosition: 0 });
    const check = db();
    expect((check.prepare('SELECT archived_at FROM captures WHERE id = ?').get(capture.id) as any).archived_at).toBe(archived.updatedAt);
    check.close();
    expect((await patch(capture.id, { status: 'ready' })).json.capture.status).toBe('ready');

    // Back to the inbox, from the board or from the archive: no board place is kept.
    const placed = db();
    placed.prepare("UPDATE captures SET board_column = 1, fi = 'a1', board_position = 2 WHERE id = ?").run(capture.id);
    placed.close();
    expect((await patch(capture.id, { status: 'inbox' })).json.capture).toMatchObject({ status: 'inbox', boardColumn: null, fi: null });
    await patch(capture.id, { status: 'archived' });
    const restored = (await patch(capture.id, { status: 'inbox' })).json.capture;
    expect(restored).toMatchObject({ status: 'inbox', boardColumn: null, fi: null, boardPosition: 0 });
    expect((await patch(capture.id, { status: 'ready' })).json.capture.status).toBe('ready');

    const elsewhere = (await server.ok('POST', '/api/workspaces', { name: 'Elsewhere' })).workspace.id;
    const foreign = (await server.ok('POST', '/api/projects', { workspaceId: elsewhere, name: 'F' })).project.id;
    const mine = (await server.ok('POST', '/api/projects', { workspaceId: ws, name: 'Mine' })).project.id;
    expect((await patch(capture.id, { projectId: foreign })).json.error).toBe('That project is in another workspace.');
    expect((await patch(capture.id, { projectId: mine })).json.capture.projectId).toBe(mine);
    expect((await patch(capture.id, { projectId: '' })).json.capture.projectId).toBe(null);
  });

  it('stores a link preview without touching updatedAt', async () => {
    const capture = await create({ title: 'Link', workspaceId: ws, url: 'https://example.com' });
    const put = (body: unknown, id = capture.id) => server.request('PUT', `/api/captures/${id}/link-preview`, { body });
    expect((await put({ title: 'Example', imageWidth: 640, extra: 'ignored' })).status).toBe(204);
    expect((await put({ imageWidth: 'wide' })).status).toBe(400);
    expect((await put({ title: 'x' }, '01890000-0000-7000-8000-000000000000')).status).toBe(404);
    const raw = db();
    const row = raw.prepare('SELECT link_preview, updated_at FROM captures WHERE id = ?').get(capture.id) as any;
    raw.close();
    expect(JSON.parse(row.link_preview)).toEqual({ title: 'Example', imageWidth: 640 });
    expect(row.updated_at).toBe(capture.updatedAt);
  });
});

describe('deleting a capture', () => {
  it('tombstones it, removes its upload after the commit, and answers a repeat with 204', async () => {
    const answer = await postForm(server.port, '/api/captures', formOf({ workspaceId: ws, image: { data: PNG, name: 'x.png' } }));
    const capture = answer.json.capture;
    const upload = path.join(server.dataDir, 'uploads', capture.imageName);
    expect(fs.existsSync(upload)).toBe(true);
    expect((await server.request('DELETE', `/api/captures/${capture.id}`)).status).toBe(204);
    expect((await server.request('DELETE', `/api/captures/${capture.id}`)).status).toBe(204);
    expect((await server.request('DELETE', '/api/captures/01890000-0000-7000-8000-000000000000')).status).toBe(404);
    expect((await patch(capture.id, { title: 'x' })).json.error).toBe('This capture no longer exists.');
    for (let i = 0; i < 50 && fs.existsSync(upload); i++) await new Promise((r) => setTimeout(r, 10));
    expect(fs.existsSync(upload)).toBe(false);
  });

  it('dissolves a group left with one member, handing it the group\'s place', async () => {
    const [a, b] = [await create({ title: 'a', workspaceId: ws }), await create({ title: 'b', workspaceId: ws })];
    const raw = db();
    const at = new Date().toISOString();
    raw.prepare("INSERT INTO capture_groups (id, workspace_id, board_column, fi, created_at, updated_at) VALUES ('g2', ?, 2, 'b1', ?, ?)").run(ws, at, at);
    raw.prepare("INSERT INTO group_members (group_id, capture_id, position) VALUES ('g2', ?, 0), ('g2', ?, 1)").run(a.id, b.id);
    raw.close();
    await server.ok('DELETE', `/api/captures/${a.id}`);
    const check = db();
    expect((check.prepare("SELECT dissolved_at FROM capture_groups WHERE id = 'g2'").get() as any).dissolved_at).not.toBeNull();
    expect(check.prepare("SELECT count(*) AS n FROM group_members WHERE group_id = 'g2'").get()).toEqual({ n: 0 });
    expect(check.prepare('SELECT board_column, fi FROM captures WHERE id = ?').get(b.id)).toEqual({ board_column: 2, fi: 'b1' });
    check.close();
  });
});
