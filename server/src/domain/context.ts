import type { Database } from '../db/database.js';
import type { FileIo } from '../files/io.js';
import type { Logger } from '../log.js';

/** What domain functions need: the database, the clock and somewhere to log. No HTTP here. */
export interface DomainContext {
  db: Database;
  log: Logger;
  dataDir: string;
  libraryDir: string;
  now(): string;
  io: FileIo;
  /** Ids of captures whose files are being written; start-up sweeps leave their temp files alone. */
  inFlight: Set<string>;
}

export function logChange(ctx: DomainContext, entity: string, id: string, op: 'upsert' | 'delete', at: string): void {
  ctx.db.run('INSERT INTO change_log (entity, entity_id, op, at) VALUES (?, ?, ?, ?)', [entity, id, op, at]);
}

export function tombstone(ctx: DomainContext, kind: string, id: string, at: string): void {
  ctx.db.run('INSERT OR REPLACE INTO tombstones (kind, id, deleted_at) VALUES (?, ?, ?)', [kind, id, at]);
}

/** Tables whose rows the change log and tombstones speak of, by the kind they record. */
const TABLES = { capture: 'captures', group: 'capture_groups', project: 'projects', category: 'categories' } as const;
type Kind = keyof typeof TABLES;
type Owner = 'workspace_id' | 'project_id' | 'parent_id' | 'category_id';

/** One change-log entry for every row of a kind whose `owner` column is `ownerId`. */
export function logChangesWhere(ctx: DomainContext, kind: Kind, owner: Owner, ownerId: string, op: 'upsert' | 'delete', at: string): void {
  ctx.db.run(`INSERT INTO change_log (entity, entity_id, op, at) SELECT ?, id, ?, ? FROM ${TABLES[kind]} WHERE ${owner} = ?`, [
    kind,
    op,
    at,
    ownerId,
  ]);
}

/** A tombstone for every row of a kind whose `owner` column is `ownerId`. */
export function tombstonesWhere(ctx: DomainContext, kind: Kind, owner: Owner, ownerId: string, at: string): void {
  ctx.db.run(`INSERT OR REPLACE INTO tombstones (kind, id, deleted_at) SELECT ?, id, ? FROM ${TABLES[kind]} WHERE ${owner} = ?`, [
    kind,
    at,
    ownerId,
  ]);
}
