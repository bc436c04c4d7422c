// The server's answers against the wire records the page checks them with: a field added, renamed,
// reordered or retyped on one side only fails here instead of in the page.
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import * as z from 'zod';
import { answerSchemas, type AnswerName } from '../../../wire/records.js';
import { startServer, type Running } from '../harness.js';

let server: Running;
let ws: string;
let project: string;
let captures: string[];
beforeAll(async () => {
  server = await startServer();
  ws = (await server.ok('POST', '/api/workspaces', { name: 'Wire' })).workspace.id;
  project = (await server.ok('POST', '/api/projects', { workspaceId: ws, name: 'Wire project' })).project.id;
  captures = [];
  for (const title of ['first wire capture', 'second wire capture']) {
    captures.push((await server.ok('POST', '/api/captures', { workspaceId: ws, projectId: project, title, url: 'example.com/x' })).capture.id);
  }
  await server.ok('POST', '/api/groups', { workspaceId: ws, projectId: project, captureIds: captures });
});
afterAll(() => server.kill());

// Each answer as the page reads it: the record under its key, or the whole answer.
const answers: [AnswerName, () => Promise<unknown>][] = [
  ['workspace', async () => (await server.ok('PATCH', `/api/workspaces/${ws}`, { icon: 'rocket' })).workspace],
  ['workspaces', async () => (await server.ok('GET', '/api/workspaces')).workspaces],
  ['project', async () => (await server.ok('PATCH', `/api/projects/${project}`, { description: 'Notes' })).project],
  ['projects', async () => (await server.ok('GET', `/api/projects?workspaceId=${ws}`)).projects],
  ['category', async () => (await server.ok('POST', '/api/categories', { workspaceId: ws, name: 'Reading' })).category],
  ['categories', async () => (await server.ok('GET', `/api/categories?workspaceId=${ws}`)).categories],
  ['capture', async () => (await server.ok('PATCH', `/api/captures/${captures[0]}`, { tags: ['a', 'b'], status: 'ready' })).capture],
  ['capturePage', () => server.ok('GET', `/api/captures?workspaceId=${ws}&limit=1`)],
  ['captureCounts', () => server.ok('GET', `/api/captures/counts?workspaceId=${ws}`)],
  ['captureSearch', () => server.ok('GET', `/api/captures?workspaceId=${ws}&query=wire`)],
  ['group', async () => (await server.ok('PATCH', `/api/groups/${(await groupId())}`, { title: 'Pair', viewMode: 'grid' })).group],
  ['groups', async () => (await server.ok('GET', `/api/groups?workspaceId=${ws}`)).groups],
  ['layout', async () => (await server.ok('GET', `/api/board-layout?workspaceId=${ws}&projectId=${project}`)).layout],
  ['syncSession', () => server.ok('GET', '/api/sync/session')],
  ['syncActivationState', () => server.ok('GET', '/api/sync/activate')],
  ['reimportProgress', () => server.ok('GET', '/api/library-reimport')],
  ['result', async () => (await server.ok('POST', '/api/library-reimport', undefined, 200)).result],
  ['exportBundle', () => server.ok('GET', '/api/export')],
];

async function groupId(): Promise<string> {
  return (await server.ok('GET', `/api/groups?workspaceId=${ws}`)).groups[0].id;
}

// A record's fields are all there and in the schema's order, in every object the answer holds.
function fieldOrders(schema: z.ZodType, value: unknown, found: [string[], string[]][] = []): [string[], string[]][] {
  if (schema instanceof z.ZodArray && Array.isArray(value)) {
    for (const item of value) fieldOrders(schema.element as z.ZodType, item, found);
  } else if (schema instanceof z.ZodObject && typeof value === 'object' && value !== null) {
    const shape = schema.shape as Record<string, z.ZodType>;
    const required = Object.keys(shape).filter((key) => !shape[key]!.safeParse(undefined).success || key in value);
    found.push([Object.keys(value), required]);
    for (const [key, field] of Object.entries(shape)) fieldOrders(field, (value as Record<string, unknown>)[key], found);
  }
  return found;
}

describe('wire records', () => {
  it.each(answers)('the %s answer is the shared record, every field in order', async (name, read) => {
    const answer = await read();
    const schema = answerSchemas[name] as z.ZodType;
    expect(schema.safeParse(answer).error?.issues ?? []).toEqual([]);
    for (const [keys, expected] of fieldOrders(schema, answer)) expect(keys).toEqual(expected);
  });
});
