import Sqlite from 'better-sqlite3';
import fs from 'node:fs';
import path from 'node:path';
import { describe, expect, it } from 'vitest';
import { HALVI_MIGRATIONS } from '../../src/db/migrations/halvi.js';
import { latestVersion, type Migration } from '../../src/db/migrate.js';
import { openStore } from '../../src/db/open.js';
import { quiet, tempFolder } from '../harness.js';

const extra = (version: number, sql = `CREATE TABLE extra_${version} (x TEXT)`): Migration => ({ version, name: `extra-${version}`, sql });
const base = latestVersion(HALVI_MIGRATIONS);
const backups = (dir: string) => fs.readdirSync(dir).filter((n) => n.startsWith('halvi-backup-')).sort();

async function seeded(): Promise<string> {
  const dataDir = tempFolder();
  const store = await openStore({ dataDir, log: quiet });
  store.halvi.run("INSERT INTO workspaces (id, name, created_at, updated_at) VALUES ('w1', 'Keep', 'a', 'a')");
  store.close();
  return dataDir;
}

describe('migrations', () => {
  it('backs up a database holding data before migrating it, but not a new one', async () => {
    const dataDir = await seeded();
    expect(backups(dataDir)).toEqual([]);

    let clock = 0;
    const now = () => new Date(Date.UTC(2030, 0, 1, 0, 0, clock++));
    const store = await openStore({ dataDir, log: quiet, now, migrations: [...HALVI_MIGRATIONS, extra(base + 1)] });
    expect(store.schemaVersion).toBe(base + 1);
    store.close();

    const [backup] = backups(dataDir);
    expect(backup).toMatch(new RegExp(`^halvi-backup-v${base}-2030-01-01T00-00-0\\d-000Z\\.db$`));
    expect(fs.statSync(path.join(dataDir, backup!)).mode & 0o777).toBe(0o600);
    const copy = new Sqlite(path.join(dataDir, backup!), { readonly: true });
    expect(copy.pragma('user_version', { simple: true })).toBe(base);
    expect(copy.prepare('SELECT name FROM workspaces').all()).toEqual([{ name: 'Keep' }]);
    copy.close();
  });

  it('leaves the last good version when a migration fails', async () => {
    const dataDir = await seeded();
    await expect(
      openStore({ dataDir, log: quiet, migrations: [...HALVI_MIGRATIONS, extra(base + 1), extra(base + 2, 'CREATE TABLE broken (')] }),
    ).rejects.toThrow();
    const db = new Sqlite(path.join(dataDir, 'halvi.db'), { readonly: true });
    expect(db.pragma('user_version', { simple: true })).toBe(base + 1);
    expect(db.prepare('SELECT name FROM workspaces').all()).toEqual([{ name: 'Keep' }]);
    db.close();
  });

  it('keeps only the newest three backups', async () => {
    const dataDir = await seeded();
    const migrations = [...HALVI_MIGRATIONS];
    for (let version = base + 1; version <= base + 5; version++) {
      migrations.push(extra(version));
      const when = new Date(Date.UTC(2030, 0, version));
      (await openStore({ dataDir, log: quiet, now: () => when, migrations })).close();
    }
    const versions = backups(dataDir).map((n) => Number(n.split('-')[2]!.slice(1)));
    expect(versions.sort((a, b) => a - b)).toEqual([base + 2, base + 3, base + 4]);
  });
});
