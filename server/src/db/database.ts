// A thin wrapper over better-sqlite3: statements are prepared once and always bound.
import type BetterSqlite3 from 'better-sqlite3';

export type Params = readonly unknown[] | Record<string, unknown>;
export type Row = Record<string, unknown>;

interface SharedWrite {
  fn: () => unknown;
  resolve(value: unknown): void;
  reject(error: unknown): void;
}

type Outcome = { value: unknown } | { error: unknown };

/** A shared write threw: the writes run again each in a savepoint, unless SQLite ended the transaction. */
class Refused {
  constructor(
    readonly error: unknown,
    readonly ended: boolean,
  ) {}
}

export class Database {
  private readonly statements = new Map<string, BetterSqlite3.Statement>();
  private sharedWrites: SharedWrite[] = [];
  private written = false;
  private firstWriteListener: (() => void) | null = null;
  private writeListener: (() => void) | null = null;

  constructor(readonly raw: BetterSqlite3.Database) {}

  private statement(sql: string): BetterSqlite3.Statement {
    let statement = this.statements.get(sql);
    if (!statement) {
      statement = this.raw.prepare(sql);
      this.statements.set(sql, statement);
    }
    return statement;
  }

  private static bind(params: Params | undefined): unknown[] {
    if (params === undefined) return [];
    return Array.isArray(params) ? [...params] : [params];
  }

  all<T = Row>(sql: string, params?: Params): T[] {
    return this.statement(sql).all(...Database.bind(params)) as T[];
  }

  first<T = Row>(sql: string, params?: Params): T | undefined {
    return this.statement(sql).get(...Database.bind(params)) as T | undefined;
  }

  run(sql: string, params?: Params): BetterSqlite3.RunResult {
    const result = this.statement(sql).run(...Database.bind(params));
    if (result.changes > 0) {
      if (!this.written) this.noteFirstWrite();
      this.writeListener?.();
    }
    return result;
  }

  /** Calls `listener` at every statement that changes a row (null: no more). */
  onWrite(listener: (() => void) | null): void {
    this.writeListener = listener;
  }

  /** Calls `listener` once: at the first statement that changes a row, or now if one already has. */
  whenWritten(listener: () => void): void {
    if (this.written) listener();
    else this.firstWriteListener = listener;
  }

  private noteFirstWrite(): void {
    this.written = true;
    const listener = this.firstWriteListener;
    this.firstWriteListener = null;
    listener?.();
  }

  /**
   * Runs fn in one transaction (nested calls become savepoints); a throw rolls everything back.
   * A writing connection takes the write lock at BEGIN: another connection writes beside this one
   * (the index rebuild), and a transaction that read first and then wrote would fail at once on
   * its stale snapshot instead of waiting out the busy timeout.
   */
  transaction<T>(fn: () => T): T {
    const run = this.raw.transaction(fn);
    return this.raw.readonly ? run() : run.immediate();
  }

  /**
   * Runs fn in a transaction it shares with the other writes that arrive in the same turn of the
   * event loop, and resolves once that transaction is committed. Under synchronous FULL each
   * commit waits for the log to reach the disk; writers that come together (requests the loop
   * read while the last commit held it) now wait for one sync instead of one each. A write that
   * throws undoes only itself and is the only one refused.
   */
  sharedTransaction<T>(fn: () => T): Promise<T> {
    return new Promise<T>((resolve, reject) => {
      if (this.sharedWrites.length === 0) setImmediate(() => this.commitSharedWrites());
      this.sharedWrites.push({ fn, resolve: resolve as (value: unknown) => void, reject });
    });
  }

  private commitSharedWrites(): void {
    const writes = this.sharedWrites;
    this.sharedWrites = [];
    let outcomes: Outcome[];
    try {
      outcomes = this.runTogether(writes) ?? this.runEachInSavepoint(writes);
    } catch (error) {
      for (const write of writes) write.reject(error);
      return;
    }
    writes.forEach((write, i) => {
      const outcome = outcomes[i]!;
      if ('error' in outcome) write.reject(outcome.error);
      else write.resolve(outcome.value);
    });
  }

  /**
   * The writes one after another in one transaction, without a savepoint each: at every savepoint
   * the full-text index writes what it holds in memory out as a segment of its own, so each write
   * of a capture made a segment (and the merges that follow from it) per search table; together
   * the transaction's commit writes one for all of them. Null, with nothing kept, if one of several
   * threw.
   */
  private runTogether(writes: SharedWrite[]): Outcome[] | null {
    try {
      return this.transaction(() =>
        writes.map((write) => {
          try {
            return { value: write.fn() };
          } catch (error) {
            // SQLite itself ended the whole transaction (a full disk, say): nothing of it is kept.
            throw new Refused(error, !this.raw.inTransaction);
          }
        }),
      );
    } catch (error) {
      if (!(error instanceof Refused)) throw error;
      if (error.ended) throw error.error;
      // A write alone is undone by the rollback already; with others they are run again.
      return writes.length === 1 ? [{ error: error.error }] : null;
    }
  }

  /** Each write in a savepoint of its own, so one that throws undoes only itself. */
  private runEachInSavepoint(writes: SharedWrite[]): Outcome[] {
    return this.transaction(() =>
      writes.map((write) => {
        try {
          return { value: this.transaction(write.fn) };
        } catch (error) {
          if (!this.raw.inTransaction) throw error;
          return { error };
        }
      }),
    );
  }

  /** True while the database can still be read: the health answer's check. */
  answers(): boolean {
    try {
      this.first('SELECT 1');
      return true;
    } catch {
      return false;
    }
  }

  close(): void {
    this.statements.clear();
    if (this.raw.open) this.raw.close();
  }
}
