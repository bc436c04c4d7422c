import Sqlite from 'better-sqlite3';
import fs from 'node:fs';
import path from 'node:path';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { startServer, type Running } from '../harness.js';

let server: Running;
beforeAll(async () => {
  server = await startServer();
});
afterAll(() => server.kill());

const WORKSPACE_KEYS = ['id', 'name', 'icon', 'color', 'isDefault', 'createdAt', 'updatedAt'];
const PROJECT_KEYS = ['id', 'workspaceId', 'name', 'slug', 'description', 'color', 'icon', 'categoryId', 'createdAt', 'updatedAt'];
const ISO = /^\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3}Z$/;

const newWorkspace = async (name: string) => (await server.ok('POST', '/api/workspaces', { name })).workspace;
const newProject = async (workspaceId: string, name: string, extra: object = {}) =>
  (await server.ok('POST', '/api/projects', { workspaceId, name, ...extra })).project;

describe('workspaces', () => {
  it('creates a workspace matching the page placeholder, every field in order', async () => {
    const ws = await newWorkspace('  Research  ');
    expect(Object.keys(ws)).toEqual(WORKSPACE_KEYS);
    expect(ws).toMatchObject({ name: 'Research', icon: '', color: '#6366f1', isDefault: false });
    expect(ws.createdAt).toMatch(ISO);
    expect(ws.id).toMatch(/^[A-Za-z0-9_-]{1,64}$/);
  });

  it('lists by creation time, the default first', async () => {
    const { workspaces } = await server.ok('GET', '/api/workspaces');
    const sorted = [...workspaces].sort((a: any, b: any) => a.createdAt.localeCompare(b.createdAt) || a.id.localeCompare(b.id));
    expect(workspaces).toEqual(sorted);
    expect(workspaces.filter((w: any) => w.isDefault)).toHaveLength(1);
  });

  it.each([
    [{ name: '' }, 'Workspace name is required.'],
    [{ name: '   ' }, 'Workspace name is required.'],
    [{}, 'Workspace name is required.'],
    [{ name: 'x'.repeat(101) }, 'Workspace names can be at most 100 characters.'],
  ])('refuses %j', async (body, error) => {
    const answer = await server.request('POST', '/api/workspaces', { body });
    expect(answer.status).toBe(400);
    expect(answer.json.error).toBe(error);
  });

  it('patches name, icon and colour but never isDefault', async () => {
    const ws = await newWorkspace('Patch me');
    const { workspace } = await server.ok('PATCH', `/api/workspaces/${ws.id}`, { icon: 'rocket', color: '#0f766e', isDefault: true });
    expect(workspace).toMatchObject({ name: 'Patch me', icon: 'rocket', color: '#0f766e', isDefault: false });
    const bad = await server.request('PATCH', `/api/workspaces/${ws.id}`, { body: { name: 'New', color: 'url(javascript:1)' } });
    expect(bad.status).toBe(400);
    expect(bad.json.error).toBe("That colour isn't valid.");
    const named = await server.request('PATCH', `/api/workspaces/${ws.id}`, { body: { name: 'New', icon: 5 } });
    expect([named.status, named.json.error]).toEqual([400, 'icon: must be text.']);
    const after = (await server.ok('GET', '/api/workspaces')).workspaces.find((w: any) => w.id === ws.id);
    expect(after.name).toBe('Patch me');
  });

  it.each([
    ['an unknown id', '01890000-0000-7000-8000-000000000000', 'Workspace not found.'],
    ['a malformed id', 'no.such', 'Workspace not found.'],
    ['a placeholder id', 'temp-123', "This item hasn't been saved yet."],
  ])('answers 404 for %s', async (_name, id, error) => {
    const answer = await server.request('PATCH', `/api/workspaces/${id}`, { body: { name: 'x' } });
    expect(answer.status).toBe(404);
    expect(answer.json.error).toBe(error);
  });

  it('deletes a workspace with everything in it, keeps library files listed, and moves the default', async () => {
    const { workspaces } = await server.ok('GET', '/api/workspaces');
    const doomed = await newWorkspace('Doomed');
    const project = await newProject(doomed.id, 'Inside');
    const category = (await server.ok('POST', '/api/categories', { workspaceId: doomed.id, name: 'Folder' })).category;
    await server.ok('PATCH', '/api/settings/preferences', {
      projectOrder: { [doomed.id]: [project.id], keep: ['a'] },
      collapsedCategories: { [doomed.id]: [category.id] },
    });
    // A capture with a library file, written the way the capture code will write it.
    const db = new Sqlite(path.join(server.dataDir, 'halvi.db'));
    const now = new Date().toISOString();
    db.prepare(
      `INSERT INTO captures (id, workspace_id, project_id, source, status, file_path, created_at, updated_at)
       VALUES ('cap-doomed', ?, ?, 'file', 'inbox', 'Doomed/Inside/report.pdf', ?, ?)`,
    ).run(doomed.id, project.id, now, now);
    db.prepare("INSERT INTO captures_short_fts (rowid, title) SELECT seq, 'doomed' FROM captures WHERE id = 'cap-doomed'").run();
    db.prepare("INSERT INTO captures_long_fts (rowid, notes) SELECT seq, 'doomed' FROM captures WHERE id = 'cap-doomed'").run();
    db.prepare(
      `INSERT INTO captures (id, workspace_id, source, status, image_name, created_at, updated_at)
       VALUES ('cap-image', ?, 'file', 'inbox', 'cap-image.png', ?, ?)`,
    ).run(doomed.id, now, now);
    db.close();
    const upload = path.join(server.dataDir, 'uploads', 'cap-image.png');
    fs.writeFileSync(upload, 'png');

    await server.ok('DELETE', `/api/workspaces/${doomed.id}`);
    expect((await server.ok('GET', '/api/workspaces')).workspaces).toHaveLength(workspaces.length);
    expect((await server.request('GET', `/api/projects?workspaceId=${doomed.id}`)).status).toBe(404);
    expect(await server.ok('GET', '/api/settings/preferences')).toEqual({ projectOrder: { keep: ['a'] }, collapsedCategories: {} });

    const check = new Sqlite(path.join(server.dataDir, 'halvi.db'), { readonly: true });
    expect(check.prepare("SELECT count(*) AS n FROM captures WHERE id = 'cap-doomed'").get()).toEqual({ n: 0 });
    for (const table of ['captures_short_fts', 'captures_long_fts']) expect(check.prepare(`SELECT count(*) AS n FROM ${table}`).get(), table).toEqual({ n: 0 });
    expect(check.prepare('SELECT file_path FROM library_tombstones').all()).toEqual([{ file_path: 'Doomed/Inside/report.pdf' }]);
    check.close();
    await expect.poll(() => fs.existsSync(upload)).toBe(false);
    expect((await server.request('DELETE', `/api/workspaces/${doomed.id}`)).status).toBe(404);
  });

  it('never deletes the last workspace, and a new default takes over from a deleted one', async () => {
    const { workspaces } = await server.ok('GET', '/api/workspaces');
    const defaultWs = workspaces.find((w: any) => w.isDefault);
    for (const ws of workspaces) if (ws.id !== defaultWs.id) await server.ok('DELETE', `/api/workspaces/${ws.id}`);
    const last = await server.request('DELETE', `/api/workspaces/${defaultWs.id}`);
    expect(last.status).toBe(409);
    expect(last.json.error).toBe("You can't delete your only workspace.");

    const second = await newWorkspace('Second');
    const third = await newWorkspace('Third');
    await server.ok('DELETE', `/api/workspaces/${defaultWs.id}`);
    const after = (await server.ok('GET', '/api/workspaces')).workspaces;
    expect(after.map((w: any) => [w.id, w.isDefault])).toEqual([
      [second.id, true],
      [third.id, false],
    ]);
  });
});

describe('projects', () => {
  let ws: any;
  beforeAll(async () => {
    ws = await newWorkspace('Projects');
  });

  it('creates with defaults and unique slugs, names may repeat', async () => {
    const first = await newProject(ws.id, 'Untitled group');
    const second = await newProject(ws.id, 'Untitled group');
    const third = await newProject(ws.id, 'Untitled  Group!');
    const accented = await newProject(ws.id, 'Café Études');
    const symbols = await newProject(ws.id, '✨✨');
    expect(Object.keys(first)).toEqual(PROJECT_KEYS);
    expect(first).toMatchObject({ workspaceId: ws.id, color: '#6366f1', description: null, icon: null, categoryId: null });
    expect([first.slug, second.slug, third.slug, accented.slug, symbols.slug]).toEqual([
      'untitled-group',
      'untitled-group-2',
      'untitled-group-3',
      'cafe-etudes',
      'project',
    ]);
    const other = await newWorkspace('Other');
    expect((await newProject(other.id, 'Untitled group')).slug).toBe('untitled-group');
  });

  it('lists a workspace by creation order and needs its id', async () => {
    const { projects } = await server.ok('GET', `/api/projects?workspaceId=${ws.id}`);
    expect(projects.map((p: any) => p.slug).slice(0, 3)).toEqual(['untitled-group', 'untitled-group-2', 'untitled-group-3']);
    const missing = await server.request('GET', '/api/projects');
    expect([missing.status, missing.json.error]).toEqual([400, 'workspaceId is required.']);
    expect((await server.request('GET', '/api/projects?workspaceId=nope')).status).toBe(404);
  });

  it.each([
    [{ name: ' ' }, 400, 'Project name is required.'],
    [{ name: 'x'.repeat(101) }, 400, 'Project names can be at most 100 characters.'],
    [{ name: 'ok', categoryId: 'nonexistent' }, 400, "That category isn't in this workspace."],
    [{ name: 'ok', workspaceId: 'nonexistent' }, 404, 'Workspace not found.'],
    [{ name: 'ok', workspaceId: 42 }, 400, 'workspaceId is required.'],
  ])('refuses %j', async (body, status, error) => {
    const answer = await server.request('POST', '/api/projects', { body: { workspaceId: ws.id, ...body } });
    expect([answer.status, answer.json.error]).toEqual([status, error]);
  });

  it('moves a project in and out of a category of its own workspace only', async () => {
    const project = await newProject(ws.id, 'Sorted');
    const mine = (await server.ok('POST', '/api/categories', { workspaceId: ws.id, name: 'Mine' })).category;
    const other = await newWorkspace('Elsewhere');
    const theirs = (await server.ok('POST', '/api/categories', { workspaceId: other.id, name: 'Theirs' })).category;

    const moved = (await server.ok('PATCH', `/api/projects/${project.id}`, { categoryId: mine.id, icon: 'book' })).project;
    expect(moved).toMatchObject({ categoryId: mine.id, icon: 'book', name: 'Sorted' });
    const refused = await server.request('PATCH', `/api/projects/${project.id}`, { body: { categoryId: theirs.id } });
    expect([refused.status, refused.json.error]).toEqual([400, "That category isn't in this workspace."]);
    const out = (await server.ok('PATCH', `/api/projects/${project.id}`, { categoryId: null, color: null })).project;
    expect(out).toMatchObject({ categoryId: null, color: null, icon: 'book' });
    expect((await server.request('PATCH', '/api/projects/missing', { body: { name: 'x' } })).json.error).toBe('Project not found.');
  });

  it('deletes a project but keeps its captures and groups, dropping its board layout', async () => {
    const project = await newProject(ws.id, 'Going');
    const db = new Sqlite(path.join(server.dataDir, 'halvi.db'));
    const now = new Date().toISOString();
    db.prepare(
      "INSERT INTO captures (id, workspace_id, project_id, source, status, created_at, updated_at) VALUES ('cap-kept', ?, ?, 'manual', 'ready', ?, ?)",
    ).run(ws.id, project.id, now, now);
    db.prepare(
      "INSERT INTO capture_groups (id, workspace_id, project_id, notes, created_at, updated_at) VALUES ('grp-kept', ?, ?, 'my notes', ?, ?)",
    ).run(ws.id, project.id, now, now);
    db.prepare('INSERT INTO board_layouts (workspace_id, project_id, column_count, updated_at) VALUES (?, ?, 5, ?)').run(ws.id, project.id, now);
    db.close();

    await server.ok('DELETE', `/api/projects/${project.id}`);
    const check = new Sqlite(path.join(server.dataDir, 'halvi.db'), { readonly: true });
    expect(check.prepare("SELECT project_id FROM captures WHERE id = 'cap-kept'").get()).toEqual({ project_id: null });
    expect(check.prepare("SELECT project_id, notes FROM capture_groups WHERE id = 'grp-kept'").get()).toEqual({ project_id: null, notes: 'my notes' });
    expect(check.prepare('SELECT count(*) AS n FROM board_layouts WHERE project_id IS NOT NULL').get()).toEqual({ n: 0 });
    check.close();
    expect((await server.request('DELETE', `/api/projects/${project.id}`)).status).toBe(404);
  });
});
