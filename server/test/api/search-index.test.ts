// The index across restarts (the start-up check rebuilds what is missing, stale or orphaned, after
// listening) and the vector lane with a deterministic test embedder given to createApp.
import Sqlite from 'better-sqlite3';
import fs from 'node:fs';
import path from 'node:path';
import { afterEach, describe, expect, it } from 'vitest';
import type { App } from '../../src/app.js';
import { HashingEmbedder, bucketOf } from '../fixtures/hashing-embedder.js';
import { eventually, listenInProcess, request, startServer, tempFolder } from '../harness.js';

describe('the start-up check', () => {
  it('rebuilds an index that lost rows, holds orphans or was built by older code', async () => {
    const first = await startServer();
    const ws = (await first.ok('POST', '/api/workspaces', { name: 'W' })).workspace.id;
    for (let i = 0; i < 30; i++) await first.ok('POST', '/api/captures', { workspaceId: ws, title: `Heron sighting ${i}`, notes: `wader ${i}` });
    await first.kill();

    const db = new Sqlite(path.join(first.dataDir, 'halvi.db'));
    db.exec(`DELETE FROM captures_fts WHERE rowid IN (SELECT seq FROM captures LIMIT 10);
      INSERT INTO captures_fts (rowid, title) VALUES (999999, 'Ghost capture');
      INSERT INTO captures_trigram (rowid, title) VALUES (999999, 'Ghost capture');
      UPDATE meta SET value = '0' WHERE key = 'search.index-version';`);
    db.close();

    const again = await startServer({ dataDir: first.dataDir, libraryDir: first.libraryDir });
    const query = (q: string) => again.ok('GET', `/api/captures?workspaceId=${ws}&query=${q}&limit=100`);
    const healed = await eventually(() => query('heron'), (a) => a.captures.length === 30);
    expect(healed.captures).toHaveLength(30);
    expect((await query('ghost')).captures).toEqual([]);
    const health = await eventually(() => again.ok('GET', '/api/health'), (h) => h.search.lexical === 'ready');
    expect(health.search).toEqual({ lexical: 'ready', vector: 'unavailable' });
    await again.kill();

    const check = new Sqlite(path.join(first.dataDir, 'halvi.db'), { readonly: true });
    expect(check.prepare('SELECT count(*) AS n FROM captures_fts_docsize').get()).toEqual({ n: 30 });
    expect(check.prepare("SELECT value FROM meta WHERE key = 'search.index-version'").get()).toEqual({ value: '1' });
    check.close();
  });
});

let app: App | undefined;
afterEach(async () => {
  await app?.close();
  app = undefined;
});

async function startInProcess(embedder: HashingEmbedder, root = tempFolder()) {
  const started = await listenInProcess({ embedder }, root);
  app = started.app;
  app.startBackground();
  await app.search.started;
  const { port } = started;
  const call = async (method: string, target: string, body?: unknown) => {
    const answer = await request(port, method, target, body === undefined ? {} : { body });
    if (answer.status >= 300) throw new Error(`${method} ${target}: ${answer.status} ${answer.text}`);
    return answer.json;
  };
  return { root, call };
}

/** A word that lands in the same bucket with the same sign as `word`, and shares no stem with it. */
function collidingWord(word: string): string {
  const target = bucketOf(word);
  for (let i = 0; ; i++) {
    const candidate = `zq${i.toString(36)}`;
    const bucket = bucketOf(candidate);
    if (bucket.index === target.index && bucket.sign === target.sign) return candidate;
  }
}

describe('the vector lane with an embedder', () => {
  it('fuses with the text lanes, reports hybrid, and marks vector-only hits as semantic', async () => {
    const embedder = new HashingEmbedder();
    const { call, root } = await startInProcess(embedder);
    const ws = (await call('GET', '/api/workspaces')).workspaces[0].id;
    const make = async (title: string) => (await call('POST', '/api/captures', { workspaceId: ws, title })).capture.id;
    const both = await make('pastry');
    const vectorOnly = await make(collidingWord('pastry'));
    await make('Unrelated gardening note');

    expect((await call('GET', '/api/health')).search).toEqual({ lexical: 'ready', vector: 'ready' });
    const answer = await call('GET', `/api/captures?workspaceId=${ws}&query=pastry`);
    expect(answer.search.mode).toBe('hybrid');
    expect(answer.captures.map((c: any) => c.id)).toEqual([both, vectorOnly]);
    expect(answer.search.hits[both]).toMatchObject({ matchedOn: 'title', scoreBand: 'strong' });
    expect(answer.search.hits[vectorOnly]).toMatchObject({ matchedOn: 'semantic', scoreBand: 'good', snippet: '' });

    const vector = await call('GET', `/api/captures?workspaceId=${ws}&query=pastry&mode=vector`);
    expect(vector.search.mode).toBe('vector');
    expect(vector.captures.map((c: any) => c.id).sort()).toEqual([both, vectorOnly].sort());

    // A word only its prefix finds: the vectors add nothing, so it is a plain text answer.
    const text = await call('GET', `/api/captures?workspaceId=${ws}&query=garden`);
    expect([text.search.mode, text.captures.length]).toEqual(['fts', 1]);

    // A renamed capture is embedded again before the next vector query.
    await call('PATCH', `/api/captures/${vectorOnly}`, { title: 'Something else entirely' });
    const after = await call('GET', `/api/captures?workspaceId=${ws}&query=pastry`);
    expect(after.captures.map((c: any) => c.id)).toEqual([both]);
    expect(fs.readFileSync(path.join(root, 'data', '.embedding-model-version'), 'utf8').trim()).toBe('test-hashing-64');
  });

  it('embeds everything again when the model changes', async () => {
    const first = await startInProcess(new HashingEmbedder('model-a'));
    const ws = (await first.call('GET', '/api/workspaces')).workspaces[0].id;
    await first.call('POST', '/api/captures', { workspaceId: ws, title: 'Croissant' });
    await first.call('GET', `/api/captures?workspaceId=${ws}&query=croissant`);
    await app!.close();
    app = undefined;

    const second = await startInProcess(new HashingEmbedder('model-b'), first.root);
    const answer = await second.call('GET', `/api/captures?workspaceId=${ws}&query=croissant`);
    expect(answer.search.mode).toBe('hybrid');
    const models = app!.store.halvi.all<{ model: string }>('SELECT model FROM capture_vectors');
    expect(models).toEqual([{ model: 'model-b' }]);
  });
});
