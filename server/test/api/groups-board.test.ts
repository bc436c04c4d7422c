// Groups, board layouts and position saves, driven with the request sequences the board sends.
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { startServer, type Running } from '../harness.js';

let server: Running;
let ws: string;
let project: string;
beforeAll(async () => {
  server = await startServer();
  ws = (await server.ok('POST', '/api/workspaces', { name: 'Board' })).workspace.id;
  project = (await server.ok('POST', '/api/projects', { workspaceId: ws, name: 'Plans' })).project.id;
});
afterAll(() => server.kill());

const GROUP_KEYS = [
  'id', 'workspaceId', 'projectId', 'title', 'notes', 'notesFormat', 'sortOrder', 'captureIds', 'boardColumn', 'boardPosition',
  'fi', 'viewMode', 'createdAt', 'updatedAt',
];

const capture = async (title: string, place?: [number, string]) => {
  const made = (await server.ok('POST', '/api/captures', { workspaceId: ws, projectId: project, title, status: 'ready' })).capture;
  if (place) await positions([{ type: 'capture', id: made.id, column: place[0], fi: place[1] }]);
  return made.id as string;
};
const positions = (assignments: unknown[]) => server.ok('PUT', '/api/board-positions', { assignments });
const group = async (captureIds: string[]) =>
  (await server.ok('POST', '/api/groups', { workspaceId: ws, projectId: project, captureIds })).group;
const groups = async () => (await server.ok('GET', `/api/groups?workspaceId=${ws}&projectId=${project}`)).groups as any[];
const groupById = async (id: string) => (await groups()).find((g) => g.id === id);
const captureById = async (id: string) =>
  (await server.ok('GET', `/api/captures?workspaceId=${ws}&limit=500`)).captures.find((c: any) => c.id === id);
const removeMember = (groupId: string, captureId: string) => server.request('DELETE', `/api/groups/${groupId}/captures?captureId=${captureId}`);

describe('group operations as the board sends them', () => {
  it('merges group G into H: concurrent adds of every capture of G, then DELETE G, all succeed', async () => {
    const h = await group([await capture('h1', [0, 'a0']), await capture('h2')]);
    const gIds = [await capture('g1', [1, 'a0']), await capture('g2'), await capture('g3')];
    const g = await group(gIds);
    const answers = await Promise.all(gIds.map((captureId) => server.request('POST', `/api/groups/${h.id}/captures`, { body: { captureId } })));
    expect(answers.map((a) => a.status)).toEqual([200, 200, 200]);
    expect((await server.request('DELETE', `/api/groups/${g.id}`)).status).toBe(204);

    const merged = await groupById(h.id);
    expect(merged.captureIds.slice(0, 2)).toEqual(h.captureIds);
    expect([...merged.captureIds].sort()).toEqual([...h.captureIds, ...gIds].sort());
    expect(await groupById(g.id)).toBeUndefined();
    // a repeated add changes nothing
    const again = await server.ok('POST', `/api/groups/${h.id}/captures`, { captureId: gIds[0] }, 200);
    expect(again.group.captureIds).toEqual(merged.captureIds);
  });

  it('removing one of two captures answers 204 and the other keeps the group\'s column and key', async () => {
    const [a, b] = [await capture('a'), await capture('b')];
    const g = await group([a, b]);
    await positions([{ type: 'group', id: g.id, column: 2, fi: 'a7' }]);

    expect((await removeMember(g.id, a)).status).toBe(204);
    expect(await captureById(b)).toMatchObject({ boardColumn: 2, fi: 'a7' });
    expect(await groupById(g.id)).toBeUndefined();
    // the page's late or repeated requests for the dissolved group still succeed
    expect((await removeMember(g.id, b)).status).toBe(204);
    expect((await server.request('DELETE', `/api/groups/${g.id}`)).status).toBe(204);
    expect((await server.request('DELETE', '/api/groups/01890000-0000-7000-8000-000000000000')).status).toBe(404);
    expect((await server.request('PATCH', `/api/groups/${g.id}`, { body: { title: 'x' } })).json.error).toBe('This group no longer exists.');
  });

  it('dropping a capture of a group of two onto another capture dissolves the old group and makes the new one', async () => {
    const [c, other] = [await capture('c'), await capture('other')];
    const old = await group([other, c]);
    await positions([{ type: 'group', id: old.id, column: 1, fi: 'a5' }]);
    const t = await capture('t', [3, 'Zz']);

    expect((await removeMember(old.id, c)).status).toBe(204);
    const made = await server.request('POST', '/api/groups', { body: { workspaceId: ws, projectId: project, captureIds: [t, c] } });
    expect(made.status).toBe(201);
    expect(Object.keys(made.json.group)).toEqual(GROUP_KEYS);
    expect(made.json.group).toMatchObject({ captureIds: [t, c], boardColumn: 3, fi: 'Zz', title: '', notes: '', viewMode: 'compact' });
    expect(await captureById(other)).toMatchObject({ boardColumn: 1, fi: 'a5' });
    expect(await groupById(old.id)).toBeUndefined();
  });

  it('creating a group takes its members out of other groups, dissolving those left with one', async () => {
    const [x, y, z] = [await capture('x'), await capture('y'), await capture('z')];
    const first = await group([x, y]);
    const second = await group([z, y]);
    const live = await groups();
    expect(live.find((g) => g.id === first.id)).toBeUndefined();
    expect(live.find((g) => g.id === second.id).captureIds).toEqual([z, y]);
    expect(live.filter((g) => g.captureIds.includes(y))).toHaveLength(1);
  });

  it('removing a member of a larger group answers the group; a capture that is not a member changes nothing', async () => {
    const ids = [await capture('m1'), await capture('m2'), await capture('m3')];
    const g = await group(ids);
    const removed = await removeMember(g.id, ids[1]!);
    expect([removed.status, removed.json.group.captureIds]).toEqual([200, [ids[0], ids[2]]]);
    const stranger = await removeMember(g.id, ids[1]!);
    expect([stranger.status, stranger.json.group.captureIds]).toEqual([200, [ids[0], ids[2]]]);
  });

  it('ungroups: DELETE keeps the captures, and the page\'s position save lands', async () => {
    const [a, b] = [await capture('u1'), await capture('u2')];
    const g = await group([a, b]);
    expect((await server.request('DELETE', `/api/groups/${g.id}`)).status).toBe(204);
    const saved = await positions([
      { type: 'capture', id: a, column: 0, fi: 'a0' },
      { type: 'capture', id: b, column: 0, fi: 'a1' },
    ]);
    expect(saved).toEqual({ updated: 2, skipped: [] });
    expect(await captureById(b)).toMatchObject({ boardColumn: 0, fi: 'a1', status: 'ready' });
  });

  it('reorders leniently: listed members first, the rest after, strangers ignored', async () => {
    const ids = [await capture('r1'), await capture('r2'), await capture('r3')];
    const g = await group(ids);
    const stranger = await capture('stranger');
    const { group: reordered } = await server.ok('PUT', `/api/groups/${g.id}/captures/reorder`, { captureIds: [ids[2], stranger, ids[0]] });
    expect(reordered.captureIds).toEqual([ids[2], ids[0], ids[1]]);
    expect((await groupById(g.id)).captureIds).toEqual([ids[2], ids[0], ids[1]]);
  });

  it('patches title, notes and view mode without touching members', async () => {
    const g = await group([await capture('p1'), await capture('p2')]);
    const { group: patched } = await server.ok('PATCH', `/api/groups/${g.id}`, { title: 'Launch', notes: '<p>x</p>', viewMode: 'grid' });
    expect(patched).toMatchObject({ title: 'Launch', notes: '<p>x</p>', notesFormat: 'html', viewMode: 'grid', captureIds: g.captureIds });
    const bad = await server.request('PATCH', `/api/groups/${g.id}`, { body: { title: 'ok', viewMode: 'list' } });
    expect(bad.status).toBe(400);
    expect((await groupById(g.id)).title).toBe('Launch');
  });

  it.each([
    ['one capture twice', async () => {
      const once = await capture('once');
      return [once, once];
    }, 'A group needs at least two different captures.'],
    ['a capture of another workspace', async () => {
      const other = (await server.ok('POST', '/api/workspaces', { name: 'Elsewhere' })).workspace.id;
      const far = (await server.ok('POST', '/api/captures', { workspaceId: other, title: 'far' })).capture.id;
      return [await capture('near'), far];
    }, "Those captures aren't all in this workspace."],
  ])('refuses a group of %s', async (_name, ids, error) => {
    const captureIds = await ids();
    const answer = await server.request('POST', '/api/groups', { body: { workspaceId: ws, projectId: project, captureIds } });
    expect([answer.status, answer.json.error]).toEqual([400, error]);
  });

  it('lists the live groups of the workspace in sort order, or of one project', async () => {
    const loose = (await server.ok('POST', '/api/groups', { workspaceId: ws, projectId: null, captureIds: [await capture('l1'), await capture('l2')] })).group;
    const all = (await server.ok('GET', `/api/groups?workspaceId=${ws}`)).groups as any[];
    expect(all.map((g) => g.sortOrder)).toEqual([...all.map((g) => g.sortOrder)].sort((a, b) => a - b));
    expect(all.at(-1).id).toBe(loose.id);
    expect((await groups()).some((g) => g.id === loose.id)).toBe(false);
    expect((await server.request('GET', '/api/groups')).status).toBe(400);
  });
});

describe('position saves', () => {
  it('applies the valid entries in one batch and reports the rest, whatever they are', async () => {
    const kept = await capture('kept');
    const deleted = await capture('deleted');
    await server.ok('DELETE', `/api/captures/${deleted}`);
    const dissolved = await group([await capture('d1'), await capture('d2')]);
    await server.ok('DELETE', `/api/groups/${dissolved.id}`);
    const live = await group([await capture('l1'), await capture('l2')]);
    const before = await captureById(kept);

    const answer = await positions([
      { type: 'capture', id: deleted, column: 1, fi: 'a0' },
      { type: 'capture', id: kept, column: 1, fi: 'a0V' },
      { type: 'group', id: dissolved.id, column: 1, fi: 'a1' },
      { type: 'group', id: live.id, column: 2, fi: 'a2' },
      { type: 'capture', id: '01890000-0000-7000-8000-000000000000', column: 0, fi: 'a0' },
      { type: 'card', id: kept, column: 0, fi: 'a0' },
      { type: 'capture', id: kept, column: 1001, fi: 'a0' },
      { type: 'capture', id: kept, column: 1.5, fi: 'a0' },
      { type: 'capture', id: kept, column: 0, fi: 'a00' },
      'nonsense',
    ]);
    expect(answer.updated).toBe(2);
    expect(answer.skipped.map((s: any) => [s.type, s.id === null ? null : s.id.slice(0, 4), s.reason])).toEqual([
      ['capture', deleted.slice(0, 4), 'deleted'],
      ['group', dissolved.id.slice(0, 4), 'deleted'],
      ['capture', '0189', 'not found'],
      ['card', kept.slice(0, 4), 'type must be capture or group'],
      ['capture', kept.slice(0, 4), 'column must be a whole number from 0 to 1000'],
      ['capture', kept.slice(0, 4), 'column must be a whole number from 0 to 1000'],
      ['capture', kept.slice(0, 4), 'fi is not a valid order key'],
      [null, null, 'not an assignment'],
    ]);
    const after = await captureById(kept);
    expect(after).toMatchObject({ boardColumn: 1, fi: 'a0V', status: before.status, updatedAt: before.updatedAt, boardPosition: 0 });
    expect(await groupById(live.id)).toMatchObject({ boardColumn: 2, fi: 'a2' });
  });

  it.each([[{}], [{ assignments: 'a0' }], [{ assignments: Array.from({ length: 5001 }, () => ({})) }]])(
    'refuses a malformed batch %#',
    async (body) => {
      expect((await server.request('PUT', '/api/board-positions', { body })).status).toBe(400);
    },
  );
});

describe('board layouts', () => {
  it('answers four unnamed columns until a layout is saved, per workspace and project', async () => {
    const fresh = await server.ok('GET', `/api/board-layout?workspaceId=${ws}&projectId=${project}`);
    expect(fresh).toEqual({ layout: { workspaceId: ws, projectId: project, columnCount: 4, columnNames: [], updatedAt: '' } });

    await server.ok('PUT', '/api/board-layout', {
      workspaceId: ws,
      projectId: project,
      columnCount: 3,
      columnNames: [null, 'Doing', 'x'.repeat(130), 'extra'],
    });
    const saved = (await server.ok('GET', `/api/board-layout?workspaceId=${ws}&projectId=${project}`)).layout;
    expect(saved).toMatchObject({ columnCount: 3, columnNames: ['', 'Doing', 'x'.repeat(120)] });
    expect(saved.updatedAt).not.toBe('');
    await server.ok('PUT', '/api/board-layout', { workspaceId: ws, projectId: project, columnCount: 5, columnNames: ['A'] });
    expect((await server.ok('GET', `/api/board-layout?workspaceId=${ws}&projectId=${project}`)).layout.columnNames).toEqual(['A']);

    // the board of all captures is its own scope
    expect((await server.ok('GET', `/api/board-layout?workspaceId=${ws}`)).layout).toMatchObject({ projectId: null, columnCount: 4 });
    await server.ok('PUT', '/api/board-layout', { workspaceId: ws, projectId: null, columnCount: 2, columnNames: [] });
    expect((await server.ok('GET', `/api/board-layout?workspaceId=${ws}`)).layout.columnCount).toBe(2);
    expect((await server.ok('GET', `/api/board-layout?workspaceId=${ws}&projectId=${project}`)).layout.columnCount).toBe(5);
  });

  it('gives a board without a saved layout a column past the highest one its cards use', async () => {
    const scope = (await server.ok('POST', '/api/workspaces', { name: 'Wide board' })).workspace.id;
    const wide = (await server.ok('POST', '/api/projects', { workspaceId: scope, name: 'Wide' })).project.id;
    const card = (await server.ok('POST', '/api/captures', { workspaceId: scope, projectId: wide, title: 'Far right' })).capture.id;
    const loose = (await server.ok('POST', '/api/captures', { workspaceId: scope, title: 'Loose' })).capture.id;
    const count = async (projectId?: string) =>
      (await server.ok('GET', `/api/board-layout?workspaceId=${scope}${projectId ? `&projectId=${projectId}` : ''}`)).layout.columnCount;
    const place = (id: string, column: number) => server.ok('PUT', '/api/board-positions', { assignments: [{ type: 'capture', id, column, fi: 'a0' }] });

    for (const [column, expected] of [[2, 4], [6, 7], [200, 64]] as const) {
      await place(card, column);
      expect([await count(wide), await count()]).toEqual([expected, expected]);
    }
    await place(card, 1);
    await place(loose, 5);
    expect([await count(wide), await count()]).toEqual([4, 6]);
  });

  it.each([0, 65, 2.5, '4'])('refuses a column count of %j', async (columnCount) => {
    const answer = await server.request('PUT', '/api/board-layout', { body: { workspaceId: ws, projectId: null, columnCount, columnNames: [] } });
    expect([answer.status, answer.json.error]).toEqual([400, 'Column count must be between 1 and 64.']);
  });

  it('refuses a project of another workspace and answers 404 for unknown scopes', async () => {
    const other = (await server.ok('POST', '/api/workspaces', { name: 'Other board' })).workspace.id;
    const put = await server.request('PUT', '/api/board-layout', { body: { workspaceId: other, projectId: project, columnCount: 3 } });
    expect([put.status, put.json.error]).toEqual([400, 'That project is in another workspace.']);
    expect((await server.request('GET', '/api/board-layout?workspaceId=01890000-0000-7000-8000-000000000000')).status).toBe(404);
    expect((await server.request('GET', '/api/board-layout')).status).toBe(400);
  });
});
