import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { startServer, type Running } from '../harness.js';

let server: Running;
let ws: any;
beforeAll(async () => {
  server = await startServer();
  ws = (await server.ok('POST', '/api/workspaces', { name: 'Categories' })).workspace;
});
afterAll(() => server.kill());

const newCategory = async (name: string, parentId?: string) =>
  (await server.ok('POST', '/api/categories', { workspaceId: ws.id, name, ...(parentId ? { parentId } : {}) })).category;
const categories = async () => (await server.ok('GET', `/api/categories?workspaceId=${ws.id}`)).categories as any[];

describe('categories', () => {
  it('numbers siblings after the highest and lists by parent, then order', async () => {
    const a = await newCategory('A');
    const b = await newCategory('B');
    const a1 = await newCategory('A1', a.id);
    const a2 = await newCategory('A2', a.id);
    expect(Object.keys(a)).toEqual(['id', 'workspaceId', 'parentId', 'name', 'sortOrder', 'createdAt', 'updatedAt']);
    expect([a.sortOrder, b.sortOrder, a1.sortOrder, a2.sortOrder]).toEqual([0, 1, 0, 1]);
    await server.ok('PATCH', `/api/categories/${a.id}`, { sortOrder: 5 });
    expect((await categories()).map((c) => c.name)).toEqual(['B', 'A', 'A1', 'A2']);
  });

  it.each([
    [{ name: '' }, 'Category name is required.'],
    [{ name: 'x', parentId: 'missing' }, "That parent category isn't in this workspace."],
    [{ name: 'x', parentId: 12 }, 'parentId: must be an id or null.'],
  ])('refuses to create %j', async (body, error) => {
    const answer = await server.request('POST', '/api/categories', { body: { workspaceId: ws.id, ...body } });
    expect([answer.status, answer.json.error]).toEqual([400, error]);
  });

  it('refuses to place a category inside itself or below itself', async () => {
    const top = await newCategory('Top');
    const mid = await newCategory('Mid', top.id);
    const low = await newCategory('Low', mid.id);
    for (const parentId of [top.id, mid.id, low.id]) {
      const answer = await server.request('PATCH', `/api/categories/${top.id}`, { body: { parentId, name: 'Renamed' } });
      expect([answer.status, answer.json.error]).toEqual([400, "A category can't be placed inside itself."]);
    }
    expect((await categories()).find((c) => c.id === top.id)).toMatchObject({ name: 'Top', parentId: null });
    const moved = (await server.ok('PATCH', `/api/categories/${low.id}`, { parentId: null })).category;
    expect(moved.parentId).toBeNull();
  });

  it('refuses a parent from another workspace', async () => {
    const other = (await server.ok('POST', '/api/workspaces', { name: 'Other' })).workspace;
    const foreign = (await server.ok('POST', '/api/categories', { workspaceId: other.id, name: 'Foreign' })).category;
    const mine = await newCategory('Mine');
    const answer = await server.request('PATCH', `/api/categories/${mine.id}`, { body: { parentId: foreign.id } });
    expect([answer.status, answer.json.error]).toEqual([400, "That parent category isn't in this workspace."]);
  });

  it('deleting one moves its children to its parent and un-categorises its projects', async () => {
    const outer = await newCategory('Outer');
    const middle = await newCategory('Middle', outer.id);
    const child = await newCategory('Child', middle.id);
    const project = (await server.ok('POST', '/api/projects', { workspaceId: ws.id, name: 'P', categoryId: middle.id })).project;
    await server.ok('DELETE', `/api/categories/${middle.id}`);
    const list = await categories();
    expect(list.find((c) => c.id === child.id)?.parentId).toBe(outer.id);
    expect(list.find((c) => c.id === middle.id)).toBeUndefined();
    const { projects } = await server.ok('GET', `/api/projects?workspaceId=${ws.id}`);
    expect(projects.find((p: any) => p.id === project.id).categoryId).toBeNull();
    expect((await server.request('DELETE', `/api/categories/${middle.id}`)).json.error).toBe('Category not found.');
  });
});

describe('preferences', () => {
  it('keeps the last value of each key whole, deletes on null, ignores unknown keys', async () => {
    expect(await server.ok('GET', '/api/settings/preferences')).toEqual({});
    await server.ok('PATCH', '/api/settings/preferences', {
      projectOrder: { w1: ['a', 'b'], w2: ['c'] },
      fileDropAction: 'copy',
      boardBgType: 'landing',
    });
    const second = await server.ok('PATCH', '/api/settings/preferences', { projectOrder: { w1: ['b', 'a', 'b'] } });
    expect(second).toEqual({ preferences: { projectOrder: { w1: ['b', 'a'] }, fileDropAction: 'copy' }, rejected: {} });
    const third = await server.ok('PATCH', '/api/settings/preferences', { fileDropAction: null });
    expect(third.preferences).toEqual({ projectOrder: { w1: ['b', 'a'] } });
    expect(server.output()).toMatch(/event=request.unknown-key .*key=boardBgType/);
  });

  it.each([
    ['projectOrder', { w1: 'a' }],
    ['projectOrder', ['a']],
    ['categoryOrder', { 'bad key!': ['a'] }],
    ['collapsedCategories', { w1: [1] }],
    ['projectsByCategory', { w1: ['a'] }],
    ['boardBgByWorkspace', { w1: { type: 'video' } }],
    ['boardBgByWorkspace', { w1: { type: 'custom', customUrl: 'x'.repeat(2049) } }],
    ['fileDropAction', 'delete'],
  ])('reports a bad %s and still applies the other keys', async (key, value) => {
    const good = key === 'collapsedCategories' ? 'categoryOrder' : 'collapsedCategories';
    const answer = await server.ok('PATCH', '/api/settings/preferences', { [key]: value, [good]: { w9: ['z'] } });
    expect(Object.keys(answer.rejected)).toEqual([key]);
    expect(answer.preferences[good]).toEqual({ w9: ['z'] });
    expect(answer.preferences.projectOrder).toEqual({ w1: ['b', 'a'] });
  });

  it('stores board backgrounds and a __proto__ key as plain data', async () => {
    const raw = '{"boardBgByWorkspace":{"w1":{"type":"custom","customUrl":"/api/uploads/bg.png","extra":1},"w2":{"type":"landing"}},"projectsByCategory":{"__proto__":{"c1":["p1"]}}}';
    const answer = await server.request('PATCH', '/api/settings/preferences', { raw });
    expect(answer.status).toBe(200);
    const prefs = await server.ok('GET', '/api/settings/preferences');
    expect(prefs.boardBgByWorkspace).toEqual({ w1: { type: 'custom', customUrl: '/api/uploads/bg.png' }, w2: { type: 'landing' } });
    expect(Object.keys(prefs.projectsByCategory)).toEqual(['__proto__']);
  });

  it.each([['[]'], ['"text"'], ['null'], ['{not json']])('refuses a body that is not an object: %s', async (raw) => {
    const answer = await server.request('PATCH', '/api/settings/preferences', { raw });
    expect(answer.status).toBe(400);
  });
});
