// Search over a small corpus through the real bundled server: which capture comes first, where it
// matched and how strongly, for each field a capture can be found by; the lanes a query falls
// through; filters; hostile text; and the index kept in step with every write.
import Sqlite from 'better-sqlite3';
import fs from 'node:fs';
import path from 'node:path';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { PNG, formOf, postForm, startServer, type Running } from '../harness.js';

let server: Running;
let ws: string;
let other: string;
let project: string;
const ids: Record<string, string> = {};

const PAGE_URL = 'https://pages.example/field-notes';
const PREVIEW_URL = 'https://www.birdwatching.example/guides/nocturnal-owls';

async function capture(key: string, body: Record<string, unknown>, patch?: Record<string, unknown>) {
  const made = (await server.ok('POST', '/api/captures', { workspaceId: ws, ...body })).capture;
  if (patch) await server.ok('PATCH', `/api/captures/${made.id}`, patch);
  ids[key] = made.id;
  return made;
}

const search = async (params: Record<string, string>) => {
  const answer = await server.request('GET', `/api/captures?${new URLSearchParams(params)}`);
  if (answer.status !== 200) throw new Error(`search answered ${answer.status}: ${answer.text}`);
  return answer.json;
};
const find = (query: string, extra: Record<string, string> = {}) => search({ query, workspaceId: ws, ...extra });
const titlesOf = (answer: any): string[] => answer.captures.map((c: any) => c.title);

beforeAll(async () => {
  server = await startServer();
  ws = (await server.ok('POST', '/api/workspaces', { name: 'Research' })).workspace.id;
  other = (await server.ok('POST', '/api/workspaces', { name: 'Elsewhere' })).workspace.id;
  project = (await server.ok('POST', '/api/projects', { workspaceId: ws, name: 'Kitchen' })).project.id;

  // Page text arrives by content resolution; written here the way it stores it, before the capture.
  const db = new Sqlite(path.join(server.dataDir, 'halvi.db'));
  db.prepare('INSERT INTO page_texts (url, title, text, fetched_at) VALUES (?, ?, ?, ?)').run(
    PAGE_URL,
    'Field notes',
    'Long article text. The quokka is a small marsupial found on Rottnest Island.',
    new Date().toISOString(),
  );
  db.close();

  await capture('title', { title: 'Sourdough starter guide', notes: 'Flour and water, fed daily.' });
  await capture('notes', { title: 'Weekend plans', notes: 'Try the **fermentation** experiment with kimchi and cabbage.' });
  await capture('tags', { title: 'Reading list' }, { tags: ['typography', 'design'] });
  await capture('autoTags', { title: 'Night sky photos' }, { autoTags: ['astronomy'] });
  await capture('summary', { title: 'Climate report' }, { summary: 'How glaciers retreat across the Alps.' });
  await capture('footnote', { title: 'Coastal walk' }, { footnote: 'Remember the lighthouse at dawn.' });
  const previewed = await capture('preview', { title: 'Saved link', url: PREVIEW_URL });
  await server.ok('PUT', `/api/captures/${previewed.id}/link-preview`, { title: 'Volcanic islands of the Pacific', siteName: 'Geo Weekly' }, 204);
  await capture('body', { title: 'Article', url: PAGE_URL });
  await capture('html', { title: 'Meeting', notes: '<p>Talk about the <b>budget</b></p><script>hiddenscriptword()</script>' });
  await capture('image', { title: 'Screenshot', notes: '![shot](data:image/png;base64,iVBORw0KGgoAAAANSUhEUgAAAAEAAAAB)' });
  await capture('running', { title: 'Running shoes compared', notes: 'Cushioning and weight.' });
  await capture('typo', { title: 'Photosynthesis basics', notes: 'Light, water, carbon.' });
  await capture('question', { title: 'Storing coffee beans', notes: 'Keep them airtight, away from light.' });
  await capture('compostTitle', { title: 'Compost bins', notes: 'Wooden or plastic.' });
  await capture('compostNotes', { title: 'Garden diary', notes: 'Turned the compost twice this week.' });
  await capture('cafe', { title: 'Café culture in Lisbon' });
  await capture('kitchen', { title: 'Knife sharpening', projectId: project, status: 'ready' });
  await capture('archived', { title: 'Knife storage ideas', status: 'archived' });
  await capture('video', { title: 'Knife skills video', url: 'https://youtu.be/abc123' });
  await capture('cjk', { title: '東京の桜の季節' });
  for (let i = 1; i <= 8; i += 1) await capture(`filler${i}`, { title: `Misc note ${i}`, notes: `Nothing in particular, item ${i}.` });
  await server.ok('POST', '/api/captures', { workspaceId: other, title: 'Sourdough in the other workspace' }, 201);
});
afterAll(() => server.kill());

describe('a query finds the capture by each field it can match', () => {
  const cases: [string, string, string, string, RegExp | ''][] = [
    // query, first capture, matchedOn, scoreBand, snippet
    ['sourdough', 'title', 'title', 'strong', ''],
    ['kimchi', 'notes', 'notes', 'good', /kimchi/],
    ['fermentation', 'notes', 'notes', 'good', /fermentation/],
    ['typography', 'tags', 'tags', 'strong', ''],
    ['astronomy', 'autoTags', 'tags', 'strong', ''],
    ['glaciers', 'summary', 'summary', 'strong', /glaciers/],
    ['lighthouse', 'footnote', 'footnote', 'strong', /lighthouse/],
    ['volcanic islands', 'preview', 'preview', 'good', /Volcanic/],
    ['owls', 'preview', 'preview', 'good', /owls/],
    ['quokka', 'body', 'body', 'good', /quokka/],
    ['budget', 'html', 'notes', 'good', /budget/],
    ['run', 'running', 'title', 'strong', ''],
    ['runni', 'running', 'title', 'strong', ''],
    ['cafe', 'cafe', 'title', 'strong', ''],
    ['compost', 'compostTitle', 'title', 'strong', ''],
  ];
  it.each(cases)('%s', async (query, first, matchedOn, band, snippet) => {
    const answer = await find(query);
    expect(answer.captures[0]?.id, titlesOf(answer).join(', ')).toBe(ids[first]);
    expect(answer.search.mode).toBe('fts');
    const hit = answer.search.hits[ids[first]!];
    expect(hit).toMatchObject({ matchedOn, scoreBand: band });
    if (snippet === '') expect(hit.snippet).toBe('');
    else expect(hit.snippet).toMatch(snippet);
    expect(answer.search.totalReturned).toBe(answer.captures.length);
    expect(Object.keys(answer.search.hits).sort()).toEqual(answer.captures.map((c: any) => c.id).sort());
  });

  it('ranks a title match above a notes match, and answers whole records', async () => {
    const answer = await find('compost');
    expect(answer.captures.map((c: any) => c.id)).toEqual([ids.compostTitle, ids.compostNotes]);
    expect(answer.search.hits[ids.compostNotes!]).toMatchObject({ matchedOn: 'notes', scoreBand: 'good' });
    expect(answer.captures[0]).toMatchObject({ title: 'Compost bins', notes: 'Wooden or plastic.', status: 'inbox' });
  });

  it('ranks a phrase in a title above the phrase in notes, and describes the title match by the title', async () => {
    const often = Array.from({ length: 6 }, () => 'copper kettle descaling').join(', then ');
    const guide = (await server.ok('POST', '/api/captures', { workspaceId: ws, title: 'Copper kettle descaling guide', notes: often })).capture.id;
    const chores = (await server.ok('POST', '/api/captures', { workspaceId: ws, title: 'Chores', notes: 'Did the copper kettle descaling today.' })).capture.id;
    for (const query of ['copper kettle descaling', 'copper kettle descaling ']) {
      const answer = await find(query);
      expect(answer.captures.map((c: any) => c.id), query).toEqual([guide, chores]);
      expect(answer.search.hits[guide]).toMatchObject({ matchedOn: 'title', scoreBand: 'strong' });
      expect(answer.search.hits[chores]).toMatchObject({ matchedOn: 'notes', scoreBand: 'good' });
    }
    for (const id of [guide, chores]) await server.ok('DELETE', `/api/captures/${id}`);
  });

  it('never finds markup, scripts or embedded image data', async () => {
    for (const query of ['hiddenscriptword', 'iVBORw0KGgo', 'base64', 'strong']) {
      expect(titlesOf(await find(query)), query).toEqual([]);
    }
  });
});

describe('the lanes a query falls through', () => {
  it('finds a one-letter typo through the fuzzy lane', async () => {
    const typos: [string, string][] = [
      ['photosynthsis', 'typo'],
      ['photosinthesis', 'typo'],
      ['lighthuose', 'footnote'],
      ['lisbn', 'cafe'],
    ];
    for (const [query, expected] of typos) {
      const answer = await find(query);
      expect(answer.search.mode, query).toBe('fuzzy');
      expect(answer.captures[0]?.id, query).toBe(ids[expected]);
      expect(answer.search.hits[answer.captures[0].id].scoreBand).toBe('weak');
    }
    const footnote = (await find('lighthuose')).search.hits[ids.footnote!];
    expect(footnote).toMatchObject({ matchedOn: 'footnote' });
    expect(footnote.snippet).toMatch(/lighthouse/);
  });

  it('answers a five-word question through the any-term lane', async () => {
    const answer = await find('what is the best way to store coffee beans');
    expect(answer.search.mode).toBe('fts');
    expect(answer.captures[0]?.id).toBe(ids.question);
    expect(answer.search.hits[ids.question!].scoreBand).toBe('weak');
  });

  it('puts all-term matches above any-term ones', async () => {
    const answer = await find('knife video');
    expect(answer.captures[0]?.id).toBe(ids.video);
    expect(answer.search.hits[ids.video!].scoreBand).toBe('strong');
    expect(answer.captures.slice(1).every((c: any) => answer.search.hits[c.id].scoreBand === 'weak')).toBe(true);
  });

  it('finds every word whether it is in the short fields, the notes or some in each', async () => {
    const make = async (body: Record<string, unknown>, patch?: Record<string, unknown>) => (await capture(`spread ${body.title}`, body, patch)).id as string;
    const inTitle = await make({ title: 'Medlar and tamarind chutney' });
    const spread = await make({ title: 'Medlar harvest', notes: 'Stewed with tamarind.' });
    const inTags = await make({ title: 'Preserves', notes: 'A medlar from the orchard.' }, { tags: ['tamarind'] });
    const inNotes = await make({ title: 'Pantry', notes: 'The medlar jar, the tamarind block.' });
    const one = await make({ title: 'Medlar tree', notes: 'Planted in spring.' });
    for (const query of ['medlar tamarind', 'tamarind medlar ', 'medlar tamar']) {
      const answer = await find(query);
      const all = answer.captures.map((c: any) => c.id).filter((id: string) => id !== one);
      // All the words in the short fields, then some of them there and the rest in the notes, then all in the notes.
      expect(all[0], query).toBe(inTitle);
      expect(all.slice(1, 3).sort(), query).toEqual([spread, inTags].sort());
      expect(all[3], query).toBe(inNotes);
      expect(answer.search.hits[spread], query).toMatchObject({ matchedOn: 'title', scoreBand: 'strong' });
      expect(answer.search.hits[inTags], query).toMatchObject({ matchedOn: 'tags', scoreBand: 'strong' });
      expect(answer.search.hits[inNotes], query).toMatchObject({ matchedOn: 'notes', scoreBand: 'good' });
      // A capture with one of the words only comes after every capture with all of them.
      if (answer.captures.some((c: any) => c.id === one)) expect(answer.captures.at(-1).id, query).toBe(one);
    }
    for (const id of [inTitle, spread, inTags, inNotes, one]) await server.ok('DELETE', `/api/captures/${id}`);
  });

  it('finds a word being typed whole first, then the longer words it begins', async () => {
    // "light" is in two notes; the footnote's "lighthouse" only begins with it, though it sits in a stronger field.
    const typed = (await find('light')).captures.map((c: any) => c.id);
    expect(typed.slice(0, 2).sort()).toEqual([ids.typo, ids.question].sort());
    expect(typed[2]).toBe(ids.footnote);
    expect((await find('lighth')).captures[0]?.id).toBe(ids.footnote);
    expect((await find('light ')).captures.map((c: any) => c.id)).not.toContain(ids.footnote);
  });

  it('finds text in scripts without word breaks by substring', async () => {
    const answer = await find('桜の季');
    expect(answer.captures[0]?.id).toBe(ids.cjk);
  });

  it('reports honestly when asked for lanes that cannot run', async () => {
    const vector = await find('sourdough', { mode: 'vector' });
    expect([vector.search.mode, vector.captures[0].id]).toEqual(['fts', ids.title]);
    const fuzzy = await find('sourdo', { mode: 'fuzzy' });
    expect([fuzzy.search.mode, fuzzy.captures[0].id]).toEqual(['fuzzy', ids.title]);
    expect((await find('zzzzqqqq')).search).toMatchObject({ mode: 'fts', totalReturned: 0, hits: {} });
  });
});

describe('filters', () => {
  it('keeps to the workspace, project, status and source asked for', async () => {
    const cases: [Record<string, string>, string[]][] = [
      [{}, ['Knife sharpening', 'Knife storage ideas', 'Knife skills video']],
      [{ excludeArchived: '1' }, ['Knife sharpening', 'Knife skills video']],
      [{ status: 'archived', excludeArchived: '1' }, ['Knife storage ideas']],
      [{ projectId: project }, ['Knife sharpening']],
      [{ source: 'youtube' }, ['Knife skills video']],
      [{ status: 'ready', source: 'youtube' }, []],
      [{ projectId: '01890000-0000-7000-8000-000000000000' }, []],
    ];
    for (const [filters, titles] of cases) {
      expect(titlesOf(await find('knife', filters)).sort(), JSON.stringify(filters)).toEqual([...titles].sort());
    }
    expect(titlesOf(await search({ query: 'sourdough' })).sort()).toEqual(['Sourdough in the other workspace', 'Sourdough starter guide']);
    expect(titlesOf(await search({ query: 'sourdough', workspaceId: other }))).toEqual(['Sourdough in the other workspace']);
  });

  it('fills the page in rank order when the best matches lie outside the filters', async () => {
    const make = async (workspaceId: string, title: string, notes = '') =>
      (await server.ok('POST', '/api/captures', { workspaceId, title, notes })).capture.id as string;
    const elsewhere: string[] = [];
    for (let i = 0; i < 6; i++) elsewhere.push(await make(other, 'Heron heron heron'));
    const lake = [await make(ws, 'Heron by the lake'), await make(ws, 'Heron by the lake'), await make(ws, 'Heron by the lake')];
    const nest = await make(ws, 'Heron nest');
    const pond = await make(ws, 'Pond life', 'A heron waded past.');
    const idsOf = (answer: any) => answer.captures.map((c: any) => c.id);

    // Equal ranks keep the order the captures were made in.
    expect(idsOf(await find('heron', { limit: '3' }))).toEqual([nest, lake[0], lake[1]]);
    const page = await find('heron', { limit: '5' });
    expect(idsOf(page)).toEqual([nest, ...lake, pond]);
    expect(page.search.hits[pond]).toMatchObject({ matchedOn: 'notes', scoreBand: 'good' });
    expect(idsOf(await search({ query: 'heron', workspaceId: other, limit: '4' }))).toEqual(elsewhere.slice(0, 4));
    expect(idsOf(await search({ query: 'heron', limit: '8' }))).toEqual([...elsewhere, nest, lake[0]]);

    // A project this small is searched through the list of its captures instead of the filters'
    // index: the same order, with the words spread over a title and notes found too.
    const fillers: string[] = [];
    for (let i = 0; i < 30; i++) fillers.push(await make(other, `Filler ${i}`, 'A heron waded past.'));
    const wetlands = (await server.ok('POST', '/api/projects', { workspaceId: ws, name: 'Wetlands' })).project.id;
    const inProject = async (title: string, notes: string) =>
      (await server.ok('POST', '/api/captures', { workspaceId: ws, projectId: wetlands, title, notes })).capture.id as string;
    const waded = await inProject('Pond life', 'A heron waded past.');
    const titled = await inProject('Heron at dusk', 'It waded past.');
    expect(idsOf(await find('heron', { projectId: wetlands }))).toEqual([titled, waded]);
    expect(idsOf(await find('waded heron', { projectId: wetlands }))).toEqual([titled, waded]);
    for (const id of [...elsewhere, ...lake, nest, pond, ...fillers, waded, titled]) await server.ok('DELETE', `/api/captures/${id}`);
  });

  it('limits the answer, and refuses bad parameters with a 4xx', async () => {
    expect((await find('misc', { limit: '3' })).captures).toHaveLength(3);
    const refused: [Record<string, string>, number, string][] = [
      [{ limit: '0' }, 400, 'limit must be a whole number from 1 to 100.'],
      [{ limit: '101' }, 400, 'limit must be a whole number from 1 to 100.'],
      [{ source: 'tiktok' }, 400, 'Unknown source filter.'],
      [{ status: 'done' }, 400, 'Unknown status filter.'],
      [{ workspaceId: '01890000-0000-7000-8000-000000000000' }, 404, 'Workspace not found.'],
      [{ workspaceId: 'temp-1' }, 404, "This item hasn't been saved yet."],
    ];
    for (const [params, status, error] of refused) {
      const answer = await server.request('GET', `/api/captures?${new URLSearchParams({ query: 'misc', workspaceId: ws, ...params })}`);
      expect([answer.status, answer.json.error], JSON.stringify(params)).toEqual([status, error]);
    }
  });
});

describe('hostile and odd queries', () => {
  it('never give a server error', async () => {
    const queries = [
      '"', '""', '"unbalanced', '-x', '-sourdough', 'a:b', 'title:sourdough', 'NEAR(', 'NEAR(a b, 2)', 'sourdough NEAR guide', '*',
      'sour*', 'AND', 'OR OR', 'NOT', '(', ')', '^sourdough', '{title}: x', 'a"b', "'; DROP TABLE captures; --", '\u0000\u0001\u001f',
      'x\u0007y', '\u202e\u200b', '🥖 bread', 'é', 'a', '  ', '\t\n', 'x'.repeat(2000), 'word '.repeat(400),
    ];
    for (const query of queries) {
      const answer = await server.request('GET', `/api/captures?${new URLSearchParams({ query, workspaceId: ws })}`);
      expect(answer.status, JSON.stringify(query.slice(0, 40))).toBe(200);
      expect(Array.isArray(answer.json.captures)).toBe(true);
    }
    // Operators are only words: a quoted, starred or field-prefixed term finds what the word finds.
    for (const query of ['"sourdough', 'title:sourdough', '-sourdough', 'sourdough*']) {
      expect((await find(query)).captures[0]?.id, query).toBe(ids.title);
    }
    const huge = await server.request('GET', `/api/captures?workspaceId=${ws}&query=${'x'.repeat(10 * 1024)}`);
    expect(huge.status).toBeLessThan(500);
    expect(huge.json.error).toBeTruthy();
  });

  it('answers a blank query with the fixed empty answer', async () => {
    for (const query of ['', '   ']) {
      expect(await find(query)).toEqual({ captures: [], search: { mode: 'fts', totalReturned: 0, hits: {} } });
    }
  });
});

describe('the index follows every write', () => {
  it('sees a PATCH, a stored preview, a delete and a workspace delete at once', async () => {
    const made = (await server.ok('POST', '/api/captures', { workspaceId: ws, title: 'Temporary quince jam', notes: 'Boil with **gooseberry**.' })).capture;
    expect(titlesOf(await find('quince'))).toEqual(['Temporary quince jam']);
    await server.ok('PATCH', `/api/captures/${made.id}`, { title: 'Temporary medlar jam' });
    expect(titlesOf(await find('quince'))).toEqual([]);
    expect(titlesOf(await find('medlar'))).toEqual(['Temporary medlar jam']);
    await server.ok('PATCH', `/api/captures/${made.id}`, { autoSummary: 'Preserves from the orchard.' });
    expect((await find('orchard')).search.hits[made.id]).toMatchObject({ matchedOn: 'summary' });
    await server.ok('PUT', `/api/captures/${made.id}/link-preview`, { description: 'Nutmeg and cloves' }, 204);
    expect((await find('nutmeg')).search.hits[made.id]).toMatchObject({ matchedOn: 'preview' });
    // Short fields alone re-index only those; the long ones stay found as they were.
    await server.ok('PATCH', `/api/captures/${made.id}`, { tags: ['pantry'], status: 'ready' });
    expect((await find('pantry')).search.hits[made.id]).toMatchObject({ matchedOn: 'tags' });
    for (const word of ['gooseberry', 'nutmeg', 'medlar']) expect(titlesOf(await find(word))).toEqual(['Temporary medlar jam']);
    await server.ok('PATCH', `/api/captures/${made.id}`, { notes: 'Now with rhubarb.' });
    expect(titlesOf(await find('gooseberry'))).toEqual([]);
    expect(titlesOf(await find('rhubarb'))).toEqual(['Temporary medlar jam']);
    await server.ok('DELETE', `/api/captures/${made.id}`);
    expect(titlesOf(await find('medlar'))).toEqual([]);

    const gone = (await server.ok('POST', '/api/workspaces', { name: 'Gone' })).workspace.id;
    await server.ok('POST', '/api/captures', { workspaceId: gone, title: 'Zucchini bread' });
    expect(titlesOf(await search({ query: 'zucchini' }))).toEqual(['Zucchini bread']);
    await server.ok('DELETE', `/api/workspaces/${gone}`);
    expect(titlesOf(await search({ query: 'zucchini' }))).toEqual([]);

    const db = new Sqlite(path.join(server.dataDir, 'halvi.db'), { readonly: true });
    const counts = db
      .prepare(
        `SELECT (SELECT count(*) FROM captures) AS c, (SELECT count(*) FROM captures_short_fts_docsize) AS s,
           (SELECT count(*) FROM captures_long_fts_docsize) AS l, (SELECT count(*) FROM captures_trigram_docsize) AS t`,
      )
      .get();
    db.close();
    expect(counts).toMatchObject({ s: (counts as any).c, l: (counts as any).c, t: (counts as any).c });
  });
});

describe('image search', () => {
  it('keeps its settings and reports the lane as unavailable, with the image captures it would index', async () => {
    expect(await server.ok('GET', '/api/settings/image-search')).toEqual({ enabled: true, modelTier: 'standard' });
    const picture = await postForm(server.port, '/api/captures', formOf({ title: 'Whiteboard photo', workspaceId: ws, image: { data: PNG, name: 'board.png' } }));
    expect(picture.status).toBe(201);

    const { diagnostics, download } = await server.ok('GET', '/api/settings/image-search/diagnostics');
    expect(download).toBeNull();
    expect(diagnostics).toMatchObject({ laneStatus: 'unavailable', indexedAssets: 0, totalAssets: 1, pendingAssets: 0, failedAssets: 0 });
    expect(diagnostics.sampleMissingCaptures).toEqual([
      { captureId: picture.json.capture.id, title: 'Whiteboard photo', reason: "Image search model isn't installed on this device." },
    ]);
    expect((await find('sourdough')).search.diagnostics).toEqual({ visual: { laneStatus: 'unavailable', pendingAssets: 0, indexedAssets: 0, failedAssets: 0 } });

    const refused: [unknown, string][] = [
      [{ enabled: 'yes' }, 'enabled: must be true or false.'],
      [{ modelTier: '' }, 'modelTier: must not be empty.'],
      [{ modelTier: 'x'.repeat(41) }, 'modelTier: must be at most 40 characters.'],
    ];
    for (const [body, error] of refused) {
      const answer = await server.request('PATCH', '/api/settings/image-search', { body });
      expect([answer.status, answer.json.error]).toEqual([400, error]);
    }
    expect(await server.ok('PATCH', '/api/settings/image-search', { enabled: false, other: 1 })).toEqual({ enabled: false, modelTier: 'standard' });
    expect(await server.ok('PATCH', '/api/settings/image-search', { modelTier: 'large' })).toEqual({ enabled: false, modelTier: 'large' });
    expect(await server.ok('GET', '/api/settings/image-search')).toEqual({ enabled: false, modelTier: 'large' });
    expect((await find('sourdough')).search.diagnostics).toBeUndefined();
    expect(await server.ok('POST', '/api/settings/image-search/reprocess-all', undefined, 202)).toEqual({ queued: 0 });
  });

  it('clears the model cache without following links out of it', async () => {
    const cache = path.join(server.dataDir, '.model-cache');
    const outside = path.join(server.dataDir, '..', 'keep.bin');
    fs.writeFileSync(outside, 'not ours');
    fs.mkdirSync(path.join(cache, 'models', 'v1'), { recursive: true });
    fs.writeFileSync(path.join(cache, 'models', 'v1', 'weights.bin'), 'w');
    fs.writeFileSync(path.join(cache, 'tokenizer.json'), '{}');
    fs.symlinkSync(outside, path.join(cache, 'link.bin'));
    fs.symlinkSync(path.dirname(outside), path.join(cache, 'folder-link'));
    expect(await server.ok('POST', '/api/settings/image-search/clear-model-cache', undefined, 200)).toEqual({ cleared: 4 });
    expect(fs.readdirSync(cache)).toEqual([]);
    expect(fs.readFileSync(outside, 'utf8')).toBe('not ours');
    expect(await server.ok('POST', '/api/settings/image-search/clear-model-cache', undefined, 200)).toEqual({ cleared: 0 });
  });
});
