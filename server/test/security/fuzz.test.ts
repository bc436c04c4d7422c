// Hostile and careless bodies on every route: never a 5xx, never a change when refused.
import Sqlite from 'better-sqlite3';
import path from 'node:path';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { startServer, type Running } from '../harness.js';

let server: Running;
let db: Sqlite.Database;
let ids: Record<string, string>;

const deep = (depth: number) => `${'{"a":'.repeat(depth)}1${'}'.repeat(depth)}`;
const deepArray = (depth: number) => `${'['.repeat(depth)}${']'.repeat(depth)}`;

// Field values given as JSON text, so malformed nesting can be spliced in as it is.
const BAD_VALUES = [
  '1', '-1', '1.5', '1e308', 'true', 'false', 'null', '[]', '{}', '[1,"a"]', '{"a":1}', '""', '"   "',
  '"\\u0000"', '"<script>alert(1)</script>"', '"#zzzzzz"', '"temp-1"', '"../../etc/passwd"',
  JSON.stringify('x'.repeat(200_000)), deep(2000), deepArray(50_000), '{"__proto__":{"polluted":1}}',
];
const BAD_BODIES = [
  '', '{', '{"name":', 'nul', '[]', '1', '"text"', 'null', '\ufeff{}', Buffer.from([0x7b, 0xff, 0xfe, 0x7d]),
  deepArray(400_000), '{"zzz":1,"constructor":{"prototype":{"x":1}},"__proto__":{"isDefault":true}}',
];

function snapshot(): string {
  const tables = ['workspaces', 'projects', 'categories', 'preferences', 'tombstones', 'change_log'];
  return JSON.stringify(tables.map((t) => db.prepare(`SELECT * FROM ${t} ORDER BY 1, 2`).all()));
}

beforeAll(async () => {
  server = await startServer();
  const ws = (await server.ok('POST', '/api/workspaces', { name: 'Fuzz' })).workspace;
  const category = (await server.ok('POST', '/api/categories', { workspaceId: ws.id, name: 'C' })).category;
  const project = (await server.ok('POST', '/api/projects', { workspaceId: ws.id, name: 'P' })).project;
  ids = { workspace: ws.id, category: category.id, project: project.id };
  db = new Sqlite(path.join(server.dataDir, 'halvi.db'), { readonly: true });
});
afterAll(async () => {
  db?.close();
  await server.kill();
});

const routes = () => [
  { method: 'POST', path: '/api/workspaces', fields: ['name'] },
  { method: 'PATCH', path: `/api/workspaces/${ids.workspace}`, fields: ['name', 'icon', 'color', 'isDefault'] },
  { method: 'POST', path: '/api/projects', fields: ['workspaceId', 'name', 'categoryId', 'description', 'color', 'icon'], base: { workspaceId: ids.workspace, name: 'n' } },
  { method: 'PATCH', path: `/api/projects/${ids.project}`, fields: ['name', 'icon', 'color', 'categoryId', 'description'] },
  { method: 'POST', path: '/api/categories', fields: ['workspaceId', 'name', 'parentId'], base: { workspaceId: ids.workspace, name: 'n' } },
  { method: 'PATCH', path: `/api/categories/${ids.category}`, fields: ['name', 'parentId', 'sortOrder'] },
  {
    method: 'PATCH',
    path: '/api/settings/preferences',
    fields: ['projectOrder', 'categoryOrder', 'projectsByCategory', 'collapsedCategories', 'boardBgByWorkspace', 'fileDropAction'],
  },
];

async function expectSafe(method: string, target: string, raw: string | Buffer | undefined) {
  const before = snapshot();
  const answer = await server.request(method, target, raw === undefined ? {} : { raw });
  expect(answer.status, `${method} ${target} ${String(raw).slice(0, 80)}`).toBeLessThan(500);
  expect(answer.json, 'every answer is JSON or empty').toSatisfy((j: unknown) => j === undefined || typeof j === 'object');
  if (answer.status >= 400) {
    expect(typeof answer.json.error).toBe('string');
    expect(snapshot(), `${method} ${target} changed data while refusing`).toBe(before);
  }
  return answer;
}

describe('fuzzed bodies', () => {
  it('malformed bodies on every body route', async () => {
    for (const route of routes()) {
      for (const raw of BAD_BODIES) await expectSafe(route.method, route.path, raw);
    }
  });

  it('wrong types, huge strings and deep nesting in every known field', async () => {
    for (const route of routes()) {
      const base = JSON.stringify(route.base ?? {}).slice(1, -1);
      for (const field of route.fields) {
        for (const value of BAD_VALUES) {
          const raw = `{${base}${base ? ',' : ''}${JSON.stringify(field)}:${value}}`;
          const isPreferences = route.path.endsWith('preferences');
          const before = isPreferences ? await server.ok('GET', route.path) : undefined;
          const answer = await expectSafe(route.method, route.path, raw);
          // Preferences refuse a key, not the request: a refused key keeps its old value.
          if (isPreferences && answer.json.rejected[field]) {
            expect(answer.json.preferences[field]).toEqual(before[field]);
          }
        }
      }
    }
    // The one workspace stays default and nothing leaked into prototypes.
    expect((await server.ok('GET', '/api/workspaces')).workspaces.filter((w: any) => w.isDefault)).toHaveLength(1);
    expect(({} as any).polluted).toBeUndefined();
  }, 180_000); // hundreds of requests one after another, some of megabytes: minutes when every core is busy

  it('hostile path ids and query values', async () => {
    const values = ['', '%00', '..%2F..%2Fetc', 'a'.repeat(65), 'temp-x', 'pending-x', '%E0%A4%A', "1'OR'1'='1", 'x%20y'];
    for (const value of values) {
      for (const method of ['PATCH', 'DELETE']) {
        for (const base of ['/api/workspaces/', '/api/projects/', '/api/categories/']) {
          const answer = await expectSafe(method, base + value, method === 'PATCH' ? '{"name":"x"}' : undefined);
          expect([404, 405]).toContain(answer.status);
        }
      }
      for (const base of ['/api/projects?workspaceId=', '/api/categories?workspaceId=']) {
        const answer = await expectSafe('GET', base + value, undefined);
        expect([400, 404]).toContain(answer.status);
      }
    }
  });

  it('stays up and answering afterwards', async () => {
    expect(server.child.exitCode).toBeNull();
    expect((await server.request('GET', '/api/health')).status).toBe(200);
    expect(server.output()).not.toMatch(/level=error/);
  });
});
