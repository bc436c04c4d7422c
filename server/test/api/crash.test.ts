// The shell stops the server with SIGKILL. Whatever was acknowledged must survive it.
import Sqlite from 'better-sqlite3';
import path from 'node:path';
import { describe, expect, it } from 'vitest';
import { request, startServer } from '../harness.js';

describe('SIGKILL in the middle of a burst of writes', () => {
  it('loses no acknowledged write and leaves an intact database', async () => {
    const server = await startServer();
    const writers = 8;
    const workspaces: string[] = [];
    for (let i = 0; i < writers; i++) workspaces.push((await server.ok('POST', '/api/workspaces', { name: `w${i}` })).workspace.id);

    const acknowledged = new Set<string>();
    const lastRename = new Array<number>(writers).fill(-1);
    let killed = false;
    const writer = async (i: number) => {
      for (let n = 0; !killed; n++) {
        try {
          const created = await request(server.port, 'POST', '/api/projects', { body: { workspaceId: workspaces[i], name: `p${i}-${n}` } });
          if (created.status === 201) acknowledged.add(created.json.project.id);
          const renamed = await request(server.port, 'PATCH', `/api/workspaces/${workspaces[i]}`, { body: { name: `w${i}-${n}` } });
          if (renamed.status === 200) lastRename[i] = n;
        } catch {
          return; // the connection died with the server
        }
      }
    };
    const burst = Array.from({ length: writers }, (_, i) => writer(i));
    // Kill once the burst is well under way, however busy the machine is.
    for (let waited = 0; acknowledged.size < 25 && waited < 15_000; waited += 20) await new Promise((r) => setTimeout(r, 20));
    killed = true;
    await server.kill('SIGKILL');
    await Promise.all(burst);
    expect(acknowledged.size).toBeGreaterThan(20);

    const again = await startServer({ dataDir: server.dataDir, libraryDir: server.libraryDir });
    try {
      const stored = new Set<string>();
      for (const [i, id] of workspaces.entries()) {
        const { projects } = await again.ok('GET', `/api/projects?workspaceId=${id}`);
        for (const p of projects) stored.add(p.id);
        const ws = (await again.ok('GET', '/api/workspaces')).workspaces.find((w: any) => w.id === id);
        const storedRename = ws.name === `w${i}` ? -1 : Number(ws.name.split('-')[1]);
        expect(storedRename).toBeGreaterThanOrEqual(lastRename[i]!);
      }
      for (const id of acknowledged) expect(stored.has(id)).toBe(true);

      const db = new Sqlite(path.join(again.dataDir, 'halvi.db'), { readonly: true });
      expect(db.pragma('integrity_check', { simple: true })).toBe('ok');
      expect(db.pragma('foreign_key_check')).toEqual([]);
      db.close();
    } finally {
      await again.kill();
    }
  });
});
