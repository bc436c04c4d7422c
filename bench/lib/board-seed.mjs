// The board benchmarks' seed: n captures in 4 columns of one project, a third of them notes with
// Markdown, a third links to a closed loopback port, a third short notes. Cached in the temp folder
// (halvi-bench-board-<n>).
import { call, openForSeeding, prng, seedFolder, startServer, uuid7 } from './server.mjs';

export const COLUMNS = 4;
const SEED_VERSION = 3;

// Order keys with a four-digit integer part ("d" and four base-62 digits), in the order of i.
const DIGITS = '0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz';
function orderKey(i) {
  let digits = '';
  for (let rest = i, k = 0; k < 4; k++, rest = Math.floor(rest / 62)) digits = DIGITS[rest % 62] + digits;
  return `d${digits}`;
}

export async function seedBoard(n) {
  const { dataDir, libraryDir, cached, done } = seedFolder('board', n, SEED_VERSION);
  if (!cached) {
    const server = await startServer(dataDir, libraryDir);
    const { workspaces } = await call(server.port, '/api/workspaces');
    const workspaceId = workspaces[0].id;
    const projectId = (await call(server.port, '/api/projects', { method: 'POST', body: { workspaceId, name: 'Bench' } })).project.id;
    await server.stop();
    const db = openForSeeding(dataDir);
    const insert = db.prepare(`INSERT INTO captures (id, workspace_id, project_id, title, url, source, notes, status, display_layout,
      board_column, fi, created_at, updated_at) VALUES (?, ?, ?, ?, ?, ?, ?, 'ready', 'hero', ?, ?, ?, ?)`);
    const rand = prng(11);
    const base = Date.now() - n * 60_000;
    db.transaction(() => {
      for (let i = 0; i < n; i++) {
        const at = new Date(base + i * 60_000).toISOString();
        const kind = i % 3;
        const notes = kind === 0 ? `A note with **some** words, number ${i}.\n\n- one\n- two` : kind === 1 ? '' : `Short ${i}`;
        // Links to a closed loopback port: the data server refuses them at once, without going out.
        const url = kind === 1 ? `http://127.0.0.1:9/page/${i}` : null;
        insert.run(uuid7(base + i, rand), workspaceId, projectId, `Capture ${i}`, url, url ? 'web' : 'manual', notes,
          i % COLUMNS, orderKey(i), at, at);
      }
    })();
    db.pragma('wal_checkpoint(TRUNCATE)');
    db.close();
    done();
    return { dataDir, libraryDir, projectId };
  }
  const db = openForSeeding(dataDir);
  const { id: projectId } = db.prepare("SELECT id FROM projects WHERE name = 'Bench'").get();
  db.close();
  return { dataDir, libraryDir, projectId };
}

