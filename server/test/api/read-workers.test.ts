// The read workers, from the bundle: reads sent all at once start the workers (and are answered in
// this thread while they open), are then spread over them, and each comes back with its own answer,
// the same as the one read in this thread. Workers that cannot open the database leave the reads
// here and are not started again.
import fs from 'node:fs';
import path from 'node:path';
import { afterAll, beforeAll, expect, it } from 'vitest';
import type { App } from '../../src/app.js';
import { READ_WORKER_FILE, ReadWorkers } from '../../src/domain/read-workers.js';
import type { Reply } from '../../src/http/router.js';
import { DIST, eventually, listenInProcess, quiet, request } from '../harness.js';

let app: App;
let root: string;
let ws: string;
let workers: ReadWorkers;
let inline: ReadWorkers;

beforeAll(async () => {
  let port: number;
  ({ app, root, port } = await listenInProcess());
  ws = (await request(port, 'POST', '/api/workspaces', { body: { name: 'Reads' } })).json.workspace.id;
  const words = ['heron', 'kestrel', 'plover', 'curlew', 'dunlin'];
  for (let i = 0; i < 30; i++) {
    const notes = `${words[i % words.length]} seen at the estuary, ${'tide '.repeat(i * 50)}`;
    await request(port, 'POST', '/api/captures', { body: { workspaceId: ws, title: `Sighting ${i} ${words[(i + 2) % words.length]}`, notes } });
  }
  const folders = { dataDir: path.join(root, 'data'), libraryDir: path.join(root, 'library') };
  workers = new ReadWorkers(path.join(DIST, READ_WORKER_FILE), folders, { ctx: app.ctx, search: app.search }, quiet);
  workers.start();
  inline = new ReadWorkers(null, folders, { ctx: app.ctx, search: app.search }, quiet);
});

afterAll(async () => {
  await workers?.close();
  await app?.close();
});

const text = (reply: Reply) => {
  const body = Buffer.from(reply.bytes!).toString('utf8');
  reply.sent?.();
  return body;
};

it('answers each of many reads sent at once with its own answer', async () => {
  const filters = { workspaceId: ws, projectId: null, status: null, source: null, excludeArchived: false };
  const reads = [
    ...['heron', 'kestrel', 'plover', 'curlew', 'dunlin', 'tide', 'estuary', 'sighting'].flatMap((query) => [5, 50].map((limit) => (to: ReadWorkers) => to.search({ text: query, limit, filters, mode: null }))),
    ...[1, 10, 100].map((limit) => (to: ReadWorkers) => to.list({ ...filters, after: null, limit })),
  ];
  const alone = [];
  for (const read of reads) alone.push(text(await read(inline)));
  const together = () => Promise.all([...reads, ...reads].map(async (read) => text(await read(workers))));
  expect(workers.readyWorkers).toBe(0);
  expect(await together()).toEqual([...alone, ...alone]);
  expect(await eventually(() => workers.readyWorkers, (ready) => ready === 2)).toBe(2);
  expect(await together()).toEqual([...alone, ...alone]);
  expect(new Set(alone).size).toBe(alone.length);
});

// A thread starts inside `new Worker`, so a read that starts a worker adds one to the process at once.
const threads = () => fs.readdirSync('/proc/self/task').length;

it('answers reads here and starts no more workers once one cannot open the database', async () => {
  const failures: string[] = [];
  const log = { ...quiet, warn: (event: string) => void failures.push(event) };
  const missing = { dataDir: path.join(root, 'no-such-folder'), libraryDir: path.join(root, 'library') };
  const broken = new ReadWorkers(path.join(DIST, READ_WORKER_FILE), missing, { ctx: app.ctx, search: app.search }, log);
  broken.start();
  const query = { workspaceId: ws, projectId: null, status: null, source: null, excludeArchived: false, after: null, limit: 10 };
  const expected = text(await inline.list(query));
  const alone = threads();
  expect(text(await broken.list(query))).toBe(expected);
  expect(await eventually(() => failures, (logged) => logged.length > 0)).toContain('reads.worker-failed');
  await eventually(threads, (count) => count <= alone);
  for (let i = 0; i < 3; i++) {
    const before = threads();
    const reply = broken.list(query);
    expect(threads()).toBe(before);
    expect(text(await reply)).toBe(expected);
  }
  await broken.close();
});
