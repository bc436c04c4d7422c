// Opening the two databases: file modes, pragmas, foreign or damaged files set aside (never
// modified), a backup before migrating a database that already holds data, then the migrations.
import BetterSqlite3 from 'better-sqlite3';
import fs from 'node:fs';
import { createRequire } from 'node:module';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { BACKUPS_KEPT } from '../config.js';
import type { Logger } from '../log.js';
import { Database } from './database.js';
import { APPLICATION_ID, applyMigrations, latestVersion, pendingMigrations, type Migration } from './migrate.js';
import { HALVI_MIGRATIONS } from './migrations/halvi.js';
import { INFRA_MIGRATIONS } from './migrations/infra.js';

export interface Store {
  halvi: Database;
  infra: Database;
  schemaVersion: number;
  legacyDatabase: boolean;
  corruptDatabase: boolean;
  close(): void;
}

export interface OpenStoreOptions {
  dataDir: string;
  log: Logger;
  now?: () => Date;
  migrations?: readonly Migration[];
}

let addon: object | null | undefined;

/** The bundled server carries better_sqlite3.node beside itself; from source, the package finds its own. */
function nativeAddon(): object | undefined {
  if (addon === undefined) {
    addon = null;
    try {
      const here = path.dirname(fileURLToPath(import.meta.url));
      const beside = path.join(here, 'better_sqlite3.node');
      if (fs.existsSync(beside)) addon = createRequire(import.meta.url)(beside) as object;
    } catch {
      addon = null;
    }
  }
  return addon ?? undefined;
}

function openRaw(file: string, readonly = false): BetterSqlite3.Database {
  const binding = nativeAddon();
  // The typings know only the path form; the library also takes the loaded addon.
  return new BetterSqlite3(file, { readonly, ...(binding ? ({ nativeBinding: binding } as unknown as BetterSqlite3.Options) : {}) });
}

/** A read-only connection to halvi.db for work off the main thread; the main connection made it. */
export function openReader(dataDir: string): Database {
  const raw = openRaw(path.join(dataDir, 'halvi.db'), true);
  raw.pragma('busy_timeout = 5000');
  raw.pragma('cache_size = -32000');
  raw.pragma('temp_store = MEMORY');
  return new Database(raw);
}

/**
 * A second read-write connection to halvi.db for long background work off the main thread (the
 * index rebuild); the main connection made and migrated the file. Its writes are short
 * transactions, and the busy timeout lets either connection wait out the other's.
 */
export function openWriter(dataDir: string): Database {
  const raw = openRaw(path.join(dataDir, 'halvi.db'));
  applyPragmas(raw, 'FULL');
  raw.pragma('cache_size = -32000');
  return new Database(raw);
}

function ensurePrivateFile(file: string): void {
  try {
    fs.closeSync(fs.openSync(file, 'wx', 0o600));
  } catch (error) {
    if ((error as NodeJS.ErrnoException).code !== 'EEXIST') throw error;
  }
  fs.chmodSync(file, 0o600);
}

function stamp(now: Date): string {
  return now.toISOString().replace(/[:.]/g, '-');
}

function moveAside(file: string, target: string): void {
  for (const suffix of ['', '-wal', '-shm']) {
    if (fs.existsSync(file + suffix)) fs.renameSync(file + suffix, target + suffix);
  }
}

function isDamage(error: unknown): boolean {
  const code = String((error as { code?: unknown })?.code ?? '');
  return code === 'SQLITE_NOTADB' || code === 'SQLITE_CORRUPT';
}

function applyPragmas(raw: BetterSqlite3.Database, synchronous: 'FULL' | 'NORMAL'): void {
  raw.pragma('journal_mode = WAL');
  raw.pragma(`synchronous = ${synchronous}`);
  raw.pragma('foreign_keys = ON');
  raw.pragma('busy_timeout = 5000');
  raw.pragma('temp_store = MEMORY');
}

interface Inspected {
  raw: BetterSqlite3.Database;
  applicationId: number;
  userVersion: number;
  tables: number;
}

function inspect(file: string): Inspected {
  ensurePrivateFile(file);
  const raw = openRaw(file);
  try {
    const applicationId = Number(raw.pragma('application_id', { simple: true }));
    const userVersion = Number(raw.pragma('user_version', { simple: true }));
    const tables = Number((raw.prepare('SELECT count(*) AS n FROM sqlite_schema').get() as { n: number }).n);
    return { raw, applicationId, userVersion, tables };
  } catch (error) {
    raw.close();
    throw error;
  }
}

async function backupBeforeMigrating(raw: BetterSqlite3.Database, dataDir: string, from: number, now: Date, log: Logger) {
  const target = path.join(dataDir, `halvi-backup-v${from}-${stamp(now)}.db`);
  await raw.backup(target);
  fs.chmodSync(target, 0o600);
  log.info('db.backup', { file: path.basename(target), fromVersion: from });
  const backups = fs
    .readdirSync(dataDir)
    .filter((name) => /^halvi-backup-v\d+-.+\.db$/.test(name))
    .map((name) => ({ name, mtime: fs.statSync(path.join(dataDir, name)).mtimeMs }))
    .sort((a, b) => b.mtime - a.mtime || b.name.localeCompare(a.name));
  for (const old of backups.slice(BACKUPS_KEPT)) fs.rmSync(path.join(dataDir, old.name), { force: true });
}

async function openHalvi(options: OpenStoreOptions, now: () => Date) {
  const { dataDir, log } = options;
  const migrations = options.migrations ?? HALVI_MIGRATIONS;
  const file = path.join(dataDir, 'halvi.db');
  let legacyDatabase = false;
  let corruptDatabase = false;

  let inspected: Inspected;
  try {
    inspected = inspect(file);
  } catch (error) {
    if (!isDamage(error)) throw error;
    const aside = path.join(dataDir, `halvi-corrupt-${stamp(now())}.db`);
    moveAside(file, aside);
    log.warn('db.corrupt-set-aside', { file: path.basename(aside) });
    corruptDatabase = true;
    inspected = inspect(file);
  }
  if (inspected.applicationId !== APPLICATION_ID && (inspected.tables > 0 || inspected.userVersion > 0)) {
    inspected.raw.close();
    const aside = path.join(dataDir, `halvi-legacy-${stamp(now())}.db`);
    moveAside(file, aside);
    log.warn('db.legacy-set-aside', { file: path.basename(aside), applicationId: inspected.applicationId });
    legacyDatabase = true;
    inspected = inspect(file);
  }

  const { raw } = inspected;
  applyPragmas(raw, 'FULL');
  raw.pragma('cache_size = -32000');
  raw.pragma('journal_size_limit = 67108864');

  const current = inspected.userVersion;
  const latest = latestVersion(migrations);
  if (current > latest) {
    log.warn('db.newer-schema', { schemaVersion: current, known: latest });
  } else if (pendingMigrations(migrations, current).length > 0 && current > 0) {
    await backupBeforeMigrating(raw, dataDir, current, now(), log);
  }
  const db = new Database(raw);
  const schemaVersion = applyMigrations(db, migrations, APPLICATION_ID);
  if (schemaVersion !== current) log.info('db.migrated', { from: current, to: schemaVersion });
  return { db, schemaVersion, legacyDatabase, corruptDatabase };
}

/** infra.db holds only caches and secrets, so a damaged one is simply rebuilt. */
function openInfra(dataDir: string, log: Logger): Database {
  const file = path.join(dataDir, 'infra.db');
  const attempt = () => {
    const { raw } = inspect(file);
    try {
      applyPragmas(raw, 'NORMAL');
      raw.pragma('secure_delete = ON');
      const db = new Database(raw);
      applyMigrations(db, INFRA_MIGRATIONS);
      return db;
    } catch (error) {
      raw.close();
      throw error;
    }
  };
  try {
    return attempt();
  } catch (error) {
    if (!isDamage(error)) throw error;
    log.warn('db.infra-rebuilt', { reason: (error as { code?: string }).code });
    for (const suffix of ['', '-wal', '-shm']) fs.rmSync(file + suffix, { force: true });
    return attempt();
  }
}

export async function openStore(options: OpenStoreOptions): Promise<Store> {
  const now = options.now ?? (() => new Date());
  const halvi = await openHalvi(options, now);
  let infra: Database;
  try {
    infra = openInfra(options.dataDir, options.log);
  } catch (error) {
    halvi.db.close();
    throw error;
  }
  return {
    halvi: halvi.db,
    infra,
    schemaVersion: halvi.schemaVersion,
    legacyDatabase: halvi.legacyDatabase,
    corruptDatabase: halvi.corruptDatabase,
    close() {
      halvi.db.close();
      infra.close();
    },
  };
}
