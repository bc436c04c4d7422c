import { spawn } from 'node:child_process';
import { createHash } from 'node:crypto';
import fs from 'node:fs';
import path from 'node:path';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { DIST, SERVER, freePort, probeBytes, rawRequest, startServer, tempFolder, waitForExit, waitForProbe, type Running } from '../harness.js';
import { latestVersion } from '../../src/db/migrate.js';
import { HALVI_MIGRATIONS } from '../../src/db/migrations/halvi.js';

describe('readiness and the probe', () => {
  let server: Running;
  beforeAll(async () => {
    server = await startServer();
  });
  afterAll(() => server.kill());

  it("answers the shell's exact HTTP/1.0 probe with a 2xx at byte 9 and closes the connection", async () => {
    const reply = await rawRequest(server.port, probeBytes(server.port));
    const text = reply.toString('latin1');
    expect(String.fromCharCode(reply[9]!)).toBe('2');
    expect(text.startsWith('HTTP/1.1 200')).toBe(true);
    // HEAD: headers only, and the socket closed by the server (rawRequest resolved on close).
    expect(text.endsWith('\r\n\r\n')).toBe(true);
  });

  it('reports its health on GET', async () => {
    const answer = await server.request('GET', '/api/health');
    expect(answer.status).toBe(200);
    expect(answer.headers['content-type']).toBe('application/json; charset=utf-8');
    expect(answer.headers['cache-control']).toBe('no-store');
    expect(answer.json).toMatchObject({
      ok: true,
      service: 'halvi-data-server',
      schemaVersion: latestVersion(HALVI_MIGRATIONS),
      search: { lexical: 'ready', vector: 'unavailable' },
    });
    expect(typeof answer.json.version).toBe('string');
    expect(Number.isInteger(answer.json.uptimeMs)).toBe(true);
  });

  it('keeps its files private and starts with a default workspace', async () => {
    const mode = (p: string) => fs.statSync(p).mode & 0o777;
    expect(mode(server.dataDir)).toBe(0o700);
    expect(mode(path.join(server.dataDir, 'halvi.db'))).toBe(0o600);
    expect(mode(path.join(server.dataDir, 'infra.db'))).toBe(0o600);
    expect(fs.existsSync(server.libraryDir)).toBe(true);
    const { workspaces } = await server.ok('GET', '/api/workspaces');
    expect(workspaces).toEqual([expect.objectContaining({ name: 'My Workspace', isDefault: true, icon: '', color: '#6366f1' })]);
  });
});

describe('process contract', () => {
  it.each([
    ['no PORT', { PORT: undefined }],
    ['PORT out of range', { PORT: '70000' }],
    ['PORT not a number', { PORT: '80a' }],
    ['relative data folder', { HALVI_DATA_DIR: 'relative/data' }],
    ['no library folder', { HALVI_LIBRARY_DIR: undefined }],
  ])('refuses to start with %s', async (_name, env) => {
    const server = await startServer({ env, noWait: true });
    expect(await waitForExit(server.child)).toBe(1);
    expect(server.output()).toMatch(/level=error/);
  });

  it('binds 127.0.0.1 even when HOSTNAME names another address', async () => {
    const server = await startServer({ env: { HOSTNAME: '0.0.0.0' } });
    try {
      expect(server.output()).toMatch(/event=server.hostname-ignored/);
      expect(server.output()).toMatch(/host=127\.0\.0\.1/);
    } finally {
      await server.kill();
    }
  });

  it('gives up on a port that stays taken, saying so', async () => {
    const first = await startServer();
    try {
      const second = await startServer({ port: first.port, noWait: true });
      expect(await waitForExit(second.child)).toBe(1);
      expect(second.output()).toContain(`Port ${first.port} is already in use`);
    } finally {
      await first.kill();
    }
  });

  it('exits when its parent is gone', async () => {
    const root = tempFolder();
    const port = await freePort();
    // A parent that starts the server and is then killed without a chance to clean up.
    const parent = spawn(
      process.execPath,
      [
        '-e',
        `const c = require('child_process').spawn(process.execPath, [${JSON.stringify(SERVER)}], {cwd: ${JSON.stringify(DIST)}, stdio: ['ignore', 'ignore', 'ignore']});
         console.log(c.pid); setInterval(() => {}, 1000);`,
      ],
      {
        stdio: ['ignore', 'pipe', 'ignore'],
        env: { ...process.env, PORT: String(port), HALVI_DATA_DIR: path.join(root, 'd'), HALVI_LIBRARY_DIR: path.join(root, 'l') },
      },
    );
    const pid = Number(await new Promise<string>((resolve) => parent.stdout!.once('data', (c: Buffer) => resolve(c.toString()))));
    // A zombie still answers kill(0); only a running process counts.
    const alive = () => {
      try {
        return !/^State:\s+Z/m.test(fs.readFileSync(`/proc/${pid}/status`, 'utf8'));
      } catch {
        return false;
      }
    };
    await waitForProbe(port, parent);
    expect(alive()).toBe(true);
    parent.kill('SIGKILL');
    const deadline = Date.now() + 8000;
    while (alive() && Date.now() < deadline) await new Promise((r) => setTimeout(r, 100));
    expect(alive()).toBe(false);
  });
});

describe('a database that is not ours', () => {
  const sha = (file: string) => createHash('sha256').update(fs.readFileSync(file)).digest('hex');

  it.each([
    ['a foreign SQLite file', 'legacy', 'legacyDatabase'],
    ['a damaged file', 'corrupt', 'corruptDatabase'],
  ])('sets %s aside untouched and starts fresh', async (_name, kind, flag) => {
    const root = tempFolder();
    const dataDir = path.join(root, 'data');
    fs.mkdirSync(dataDir);
    const file = path.join(dataDir, 'halvi.db');
    if (kind === 'legacy') {
      const { default: Sqlite } = await import('better-sqlite3');
      const db = new Sqlite(file);
      db.exec("CREATE TABLE notes (body TEXT); INSERT INTO notes VALUES ('keep me');");
      db.close();
    } else {
      fs.writeFileSync(file, Buffer.alloc(8192, 0x5a));
    }
    const before = sha(file);
    const server = await startServer({ dataDir, libraryDir: path.join(root, 'library') });
    try {
      const aside = fs.readdirSync(dataDir).filter((n) => n.startsWith(`halvi-${kind}-`) && n.endsWith('.db'));
      expect(aside).toHaveLength(1);
      expect(sha(path.join(dataDir, aside[0]!))).toBe(before);
      const health = await server.ok('GET', '/api/health');
      expect(health[flag]).toBe(true);
      expect((await server.ok('GET', '/api/workspaces')).workspaces).toHaveLength(1);
    } finally {
      await server.kill();
    }
  });
});

describe('infra.db', () => {
  it('is rebuilt when damaged, since it only holds caches and secrets', async () => {
    const root = tempFolder();
    const dataDir = path.join(root, 'data');
    fs.mkdirSync(dataDir);
    fs.writeFileSync(path.join(dataDir, 'infra.db'), Buffer.alloc(8192, 0x5a));
    const server = await startServer({ dataDir, libraryDir: path.join(root, 'library') });
    try {
      expect(server.output()).toMatch(/event=db.infra-rebuilt/);
      const { default: Sqlite } = await import('better-sqlite3');
      const db = new Sqlite(path.join(dataDir, 'infra.db'), { readonly: true });
      expect(db.prepare("SELECT count(*) AS n FROM sqlite_schema WHERE name = 'sync_session'").get()).toEqual({ n: 1 });
      db.close();
    } finally {
      await server.kill();
    }
  });
});
