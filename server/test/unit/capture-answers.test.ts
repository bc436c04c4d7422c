// List pages and search answers are written by SQLite (each record as JSON text); they must read
// exactly like the records the rest of the server makes with toCapture, for awkward stored values
// and every filter.
import fs from 'node:fs';
import path from 'node:path';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { openStore, type Store } from '../../src/db/open.js';
import { decodeCursor, listCaptures, type ListQuery } from '../../src/domain/captures.js';
import type { DomainContext } from '../../src/domain/context.js';
import { CAPTURE_COLUMNS, toCapture, type Capture, type CaptureRow } from '../../src/domain/records.js';
import { realFileIo } from '../../src/files/io.js';
import { indexCapture } from '../../src/search/indexer.js';
import { SearchService, type SearchRequest } from '../../src/search/search.js';
import { quiet, tempFolder } from '../harness.js';

const WS = 'ws-main';
const OTHER_WS = 'ws-other';
const PROJECT = 'project-a';
const OTHER_PROJECT = 'project-b'; // in OTHER_WS

const longNotes = Array.from({ length: 6000 }, (_, i) => `Line ${i}: naïve café ✓ 😀 "quoted" \\ back\tslash\n`).join('');

// Columns each capture sets beyond the defaults below; created_at repeats on purpose (the id breaks the tie).
const fixture: Record<string, unknown>[] = [
  { title: 'plain', notes: 'a café note' },
  { title: '😀 émoji, ‮ right-to-left, \u0000 nul, \u001f unit, \u2028 line, \u007f del', notes: longNotes, notes_format: 'markdown' },
  { title: '"quotes" and \\ backslashes', board_position: 0.1 + 0.2, board_column: 0, fi: 'a0', status: 'ready' },
  { board_position: 1e21, board_column: 2 ** 31, status: 'ready', project_id: PROJECT },
  { board_position: -0, status: 'archived', archived_at: '2026-01-02T00:00:00.000Z' },
  { board_position: 5e-324, file_size: 9007199254740993n, image_name: 'x.png', file_name: 'x.png', mime_type: 'image/png' },
  { board_position: -1.7976931348623157e308, file_size: 2n ** 63n - 1n, source: 'file', file_path: 'Main/Inbox/a.pdf' },
  { board_position: 1 / 3, board_column: -1, source: 'youtube', url: 'https://youtu.be/x', project_id: PROJECT },
  { board_position: Math.PI * 1e8, source: 'x', url: 'https://x.com/a', status: 'archived', archived_at: '2026-01-03T00:00:00.000Z' },
  { board_position: Infinity, source: 'instagram', url: 'https://instagram.com/p/a' },
  { tags: '["a","ü","a b"]', auto_tags: '["x",1,null,"y",{"z":1}]', summary: 'summary', auto_summary: 'auto ✓' },
  { tags: '{"a":"b"}', auto_tags: '"text"', category: 'research', display_layout: 'hero' },
  { r2_keys: '{"a":[1,2.50,"x",true],"b":{"c":null},"n":12345678901234567890}', footnote: 'a footnote' },
  { r2_keys: '[]', notes_format: null, url: null, source: 'manual', project_id: PROJECT, status: 'inbox' },
  { workspace_id: OTHER_WS, project_id: OTHER_PROJECT, title: 'elsewhere', board_position: 1e-7 },
  { workspace_id: OTHER_WS, title: 'elsewhere too', status: 'archived', archived_at: '2026-01-04T00:00:00.000Z' },
  // A lone surrogate sent in a request: text columns hold it as bytes no decoder reads back, while
  // the JSON of the tags keeps it as an escape that must reach the page as it was sent.
  { title: 'lone \ud800 surrogate', tags: JSON.stringify(['a\ud800', '\udc00b', '😀']), auto_tags: JSON.stringify(['\ud83d']) },
];

let root: string;
let store: Store;
let ctx: DomainContext;

beforeAll(async () => {
  root = tempFolder();
  const dataDir = path.join(root, 'data');
  fs.mkdirSync(dataDir);
  store = await openStore({ dataDir, log: quiet });
  const db = store.halvi;
  const at = '2026-01-01T00:00:00.000Z';
  db.run('DELETE FROM workspaces');
  for (const [id, isDefault] of [[WS, 1], [OTHER_WS, 0]] as const) {
    db.run('INSERT INTO workspaces (id, name, is_default, created_at, updated_at) VALUES (?, ?, ?, ?, ?)', [id, id, isDefault, at, at]);
  }
  for (const [id, workspaceId] of [[PROJECT, WS], [OTHER_PROJECT, OTHER_WS]]) {
    db.run('INSERT INTO projects (id, workspace_id, name, slug, created_at, updated_at) VALUES (?, ?, ?, ?, ?, ?)', [id, workspaceId, id, id, at, at]);
  }
  fixture.forEach((columns, i) => {
    const row: Record<string, unknown> = {
      id: `capture-${String(i).padStart(2, '0')}`,
      workspace_id: WS,
      source: 'web',
      status: 'inbox',
      created_at: `2026-02-0${1 + Math.floor(i / 3)}T00:00:00.000Z`,
      updated_at: at,
      ...columns,
    };
    const names = Object.keys(row);
    db.run(`INSERT INTO captures (${names.join(', ')}) VALUES (${names.map(() => '?').join(', ')})`, Object.values(row));
  });
  ctx = { db, log: quiet, dataDir, libraryDir: path.join(root, 'library'), now: () => at, io: realFileIo, inFlight: new Set() };
  for (const { seq } of db.all<{ seq: number }>('SELECT seq FROM captures')) indexCapture(ctx, seq);
});
afterAll(() => {
  store.close();
  fs.rmSync(root, { recursive: true, force: true });
});

const query = (q: Partial<ListQuery>): ListQuery => ({
  workspaceId: WS,
  projectId: null,
  status: null,
  source: null,
  excludeArchived: false,
  after: null,
  limit: 50,
  ...q,
});

/** The captures a filter lists, newest first, as toCapture makes them from the stored rows. */
function expected(q: ListQuery): Capture[] {
  const rows = ctx.db.all<CaptureRow & { workspace_id: string }>(`SELECT ${CAPTURE_COLUMNS} FROM captures`);
  const project = q.projectId === null ? null : ctx.db.first<{ workspace_id: string }>('SELECT workspace_id FROM projects WHERE id = ?', [q.projectId]);
  if (q.projectId !== null && (!project || (q.workspaceId !== null && project.workspace_id !== q.workspaceId))) return [];
  return rows
    .filter((r) => q.workspaceId === null || r.workspace_id === q.workspaceId)
    .filter((r) => q.projectId === null || r.project_id === q.projectId)
    .filter((r) => (q.status === null ? !q.excludeArchived || r.status !== 'archived' : r.status === q.status))
    .filter((r) => q.source === null || r.source === q.source)
    .sort((a, b) => (a.created_at === b.created_at ? b.id.localeCompare(a.id) : b.created_at.localeCompare(a.created_at)))
    .map(toCapture);
}

/** Every page of a list, limit by limit, as the client reads them. */
function pages(q: ListQuery): { captures: Capture[]; nextCursor: string | null }[] {
  const read = [];
  let after: ListQuery['after'] = null;
  for (;;) {
    const page = JSON.parse(Buffer.concat(listCaptures(ctx, { ...q, after })).toString('utf8')) as { captures: Capture[]; nextCursor: string | null };
    read.push(page);
    if (page.nextCursor === null) return read;
    after = decodeCursor(page.nextCursor);
  }
}

const pageSizes = (total: number, limit: number) =>
  total === 0 ? [0] : Array.from({ length: Math.ceil(total / limit) }, (_, i) => Math.min(limit, total - i * limit));

describe('capture list pages', () => {
  const filters: [string, Partial<ListQuery>][] = [
    ['a workspace', {}],
    ['every workspace', { workspaceId: null }],
    ['not archived', { excludeArchived: true }],
    ['inbox', { status: 'inbox' }],
    ['ready', { status: 'ready' }],
    ['archived', { status: 'archived' }],
    ['a project', { projectId: PROJECT }],
    ['a project, its workspace not named', { workspaceId: null, projectId: OTHER_PROJECT }],
    ['a project in another workspace', { projectId: OTHER_PROJECT }],
    ['a project that is gone', { projectId: 'project-gone' }],
    ['a project and a status', { projectId: PROJECT, status: 'ready' }],
    ['web', { source: 'web' }],
    ['file', { source: 'file' }],
    ['youtube', { source: 'youtube' }],
    ['x', { source: 'x' }],
    ['instagram', { source: 'instagram' }],
    ['manual', { source: 'manual' }],
    ['a source, not archived', { source: 'x', excludeArchived: true }],
  ];

  it.each(filters)('%s: the records of toCapture, field for field and in order', (_, filter) => {
    for (const limit of [1, 4, 500]) {
      const read = pages(query({ ...filter, limit }));
      // Parsed and written again, both sides spell their numbers alike; order and values must match.
      const all = expected(query(filter));
      expect(JSON.stringify(read.flatMap((page) => page.captures))).toBe(JSON.stringify(all));
      // Full pages, and no empty one after the last capture.
      expect(read.map((page) => page.captures.length)).toEqual(pageSizes(all.length, limit));
    }
  });

  it('keeps the awkward values exactly', () => {
    const byTitle = new Map(pages(query({ workspaceId: null })).flatMap((page) => page.captures).map((c) => [c.id, c]));
    const at = (i: number) => byTitle.get(`capture-${String(i).padStart(2, '0')}`)!;
    expect(at(1).title).toBe(fixture[1]!.title);
    expect(at(1).notes).toBe(longNotes);
    expect([2, 3, 4, 5, 6, 7, 8, 9].map((i) => at(i).boardPosition)).toEqual([0.1 + 0.2, 1e21, 0, 5e-324, -1.7976931348623157e308, 1 / 3, Math.PI * 1e8, null]);
    expect([at(5).fileSize, at(6).fileSize]).toEqual([Number(9007199254740993n), Number(2n ** 63n - 1n)]);
    expect([at(10).tags, at(10).autoTags, at(11).tags, at(11).autoTags]).toEqual([['a', 'ü', 'a b'], ['x', 'y'], [], []]);
    expect([at(16).tags, at(16).autoTags]).toEqual([['a\ud800', '\udc00b', '😀'], ['\ud83d']]);
    expect([at(12).r2Keys, at(13).r2Keys, at(0).r2Keys]).toEqual([{ a: [1, 2.5, 'x', true], b: { c: null }, n: Number('12345678901234567890') }, [], null]);
  });
});

describe('search answers', () => {
  const filters = { workspaceId: WS, projectId: null, status: null, source: null, excludeArchived: false };
  const searches: [string, Partial<SearchRequest['filters']>][] = [
    ['café', {}],
    ['café', { workspaceId: null }],
    ['naïve line', {}],
    ['quotes', { status: 'ready' }],
    ['elsewhere', { workspaceId: OTHER_WS }],
    ['elsewhere', { workspaceId: null, projectId: OTHER_PROJECT }],
    ['plain', { source: 'file' }],
    ['nothing matches this', {}],
    ['   ', {}],
  ];

  it.each(searches)('%j %j: the records of toCapture in rank order, each with its hit', async (text, filter) => {
    const pieces = await new SearchService(ctx).search({ text, limit: 50, filters: { ...filters, ...filter }, mode: null });
    const answer = JSON.parse(Buffer.concat(pieces).toString('utf8')) as { captures: Capture[]; search: { totalReturned: number; hits: Record<string, unknown> } };
    expect(Object.keys(answer)).toEqual(['captures', 'search']);
    const ids = answer.captures.map((c) => c.id);
    const rows = new Map(ctx.db.all<CaptureRow>(`SELECT ${CAPTURE_COLUMNS} FROM captures`).map((r) => [r.id, r]));
    expect(JSON.stringify(answer.captures)).toBe(JSON.stringify(ids.map((id) => toCapture(rows.get(id)!))));
    expect([answer.search.totalReturned, Object.keys(answer.search.hits).sort()]).toEqual([ids.length, [...ids].sort()]);
  });

  it('finds what the fixture holds', async () => {
    const found = async (text: string) => {
      const pieces = await new SearchService(ctx).search({ text, limit: 50, filters: { ...filters, workspaceId: null }, mode: null });
      return (JSON.parse(Buffer.concat(pieces).toString('utf8')) as { captures: Capture[] }).captures.map((c) => c.id).sort();
    };
    expect(await found('café')).toEqual(['capture-00', 'capture-01']);
    expect(await found('elsewhere')).toEqual(['capture-14', 'capture-15']);
  });
});
