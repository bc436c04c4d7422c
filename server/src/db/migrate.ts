import type { Database } from './database.js';

export interface Migration {
  version: number;
  name: string;
  sql: string;
}

export const APPLICATION_ID = 1213615172; // 'HVLD': marks halvi.db as ours

export function latestVersion(migrations: readonly Migration[]): number {
  return migrations.reduce((max, m) => Math.max(max, m.version), 0);
}

export function pendingMigrations(migrations: readonly Migration[], current: number): Migration[] {
  return migrations.filter((m) => m.version > current).sort((a, b) => a.version - b.version);
}

/** Applies each pending migration in its own transaction, so a crash leaves the last good version. */
export function applyMigrations(db: Database, migrations: readonly Migration[], applicationId?: number): number {
  let version = Number(db.raw.pragma('user_version', { simple: true }));
  for (const migration of pendingMigrations(migrations, version)) {
    db.transaction(() => {
      db.raw.exec(migration.sql);
      if (applicationId !== undefined) db.raw.pragma(`application_id = ${applicationId | 0}`);
      db.raw.pragma(`user_version = ${migration.version | 0}`);
    });
    version = migration.version;
  }
  return version;
}
