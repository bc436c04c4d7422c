// The search index is kept by application code inside the same transaction as every capture
// write (building a document needs Markdown and HTML turned into text, which triggers cannot do).
// Rows are keyed by the capture's `seq`, which stays stable across VACUUM.
import type { Database } from '../db/database.js';
import type { DomainContext } from '../domain/context.js';
import { buildLongFields, buildShortFields, type DocumentSource, type LongFields, type SearchDocument, type ShortFields } from './document.js';
import { LONG_FTS, SHORT_FTS } from './hits.js';

/** Bumped whenever documents are built differently, so the next start rebuilds them all. */
export const INDEX_VERSION = '1';
const VERSION_KEY = 'search.index-version';

const PROGRESS_KEY = 'search.rebuild-progress';

/**
 * A rebuild works in slices, each one transaction that holds the write lock at most about this
 * long, so the main thread's writes (and, rebuilding in this thread, its requests) keep flowing.
 */
export const SLICE_MS = 10;
const SLICE_ROWS = 2000;
/** A built slice is written in one go, so its rows are few enough for a short transaction. */
const BUILT_ROWS = 250;
const ORPHAN_SLICE = 500;

export type LexicalStatus = 'ready' | 'rebuilding';

export interface RebuildProgress {
  done: number;
  total: number;
}

interface IndexState {
  status: LexicalStatus;
  /** While rebuilding: captures indexed so far of those due when it began. */
  progress: RebuildProgress | null;
  /** Captures written since the vector lane last looked; only read when an embedder exists. */
  changed: Set<number>;
}

const states = new WeakMap<Database, IndexState>();

export function indexState(db: Database): IndexState {
  let state = states.get(db);
  if (!state) {
    state = { status: 'ready', progress: null, changed: new Set() };
    states.set(db, state);
  }
  return state;
}

const SOURCE_COLUMNS = 'seq, title, url, notes, notes_format, footnote, summary, tags, auto_summary, auto_tags, link_preview';

function documentOf(db: Database, row: DocumentSource): SearchDocument {
  return { ...buildShortFields(row), ...longFieldsOf(db, row) };
}

function longFieldsOf(db: Database, row: DocumentSource): LongFields {
  const page = row.url === null ? undefined : db.first<{ text: string }>('SELECT text FROM page_texts WHERE url = ?', [row.url]);
  return buildLongFields(row, page?.text ?? null);
}

// A row is deleted and inserted again rather than updated: an update of an FTS5 row takes all its
// columns out of the index and back in either way.
function replaceShortRows(db: Database, seq: number, doc: ShortFields): void {
  db.run(`DELETE FROM ${SHORT_FTS} WHERE rowid = ?`, [seq]);
  db.run('DELETE FROM captures_trigram WHERE rowid = ?', [seq]);
  db.run(`INSERT INTO ${SHORT_FTS} (rowid, title, tags, summary, footnote) VALUES (?, ?, ?, ?, ?)`, [seq, doc.title, doc.tags, doc.summary, doc.footnote]);
  db.run('INSERT INTO captures_trigram (rowid, title, tags, footnote, summary) VALUES (?, ?, ?, ?, ?)', [
    seq,
    doc.title,
    doc.tags,
    doc.footnote,
    doc.summary,
  ]);
}

function replaceLongRow(db: Database, seq: number, doc: LongFields): void {
  db.run(`DELETE FROM ${LONG_FTS} WHERE rowid = ?`, [seq]);
  db.run(`INSERT INTO ${LONG_FTS} (rowid, notes, preview, body, ocr) VALUES (?, ?, ?, ?, ?)`, [seq, doc.notes, doc.preview, doc.body, doc.ocr]);
}

function replaceRows(db: Database, seq: number, doc: SearchDocument): void {
  replaceShortRows(db, seq, doc);
  replaceLongRow(db, seq, doc);
}

/** Brings a capture's search rows up to date with `write`, or drops them when the capture is gone. */
function reindex(ctx: DomainContext, seq: number, write: (row: DocumentSource) => void): void {
  const row = ctx.db.first<DocumentSource>(`SELECT ${SOURCE_COLUMNS} FROM captures WHERE seq = ?`, [seq]);
  if (!row) {
    unindexCapture(ctx, seq);
    return;
  }
  write(row);
  indexState(ctx.db).changed.add(seq);
}

/** A capture was created or changed: its search rows must match it before the commit. */
export function indexCapture(ctx: DomainContext, seq: number): void {
  reindex(ctx, seq, (row) => replaceRows(ctx.db, seq, documentOf(ctx.db, row)));
}

/** The capture columns its short search fields are built from; everything else feeds the long ones. */
export const SHORT_SOURCE_COLUMNS = ['title', 'footnote', 'summary', 'tags', 'auto_summary', 'auto_tags'] as const;

/** Only short fields of a capture changed (a renamed title, new tags): its long row stays as it is. */
export function reindexShortFields(ctx: DomainContext, seq: number): void {
  reindex(ctx, seq, (row) => replaceShortRows(ctx.db, seq, buildShortFields(row)));
}

/** Only the long text of a capture changed (its notes, link preview or page text): its short rows stay. */
export function reindexLongFields(ctx: DomainContext, seq: number): void {
  reindex(ctx, seq, (row) => replaceLongRow(ctx.db, seq, longFieldsOf(ctx.db, row)));
}

/** Every search table, for deleting a capture's rows from all of them. */
export const SEARCH_TABLES = [SHORT_FTS, LONG_FTS, 'captures_trigram'] as const;

/** A capture is about to be removed: drop its search rows in the same transaction. */
export function unindexCapture(ctx: DomainContext, seq: number): void {
  for (const table of SEARCH_TABLES) ctx.db.run(`DELETE FROM ${table} WHERE rowid = ?`, [seq]);
  indexState(ctx.db).changed.add(seq);
}

const count = (db: Database, sql: string) => db.first<{ n: number }>(sql)?.n ?? 0;

/**
 * The rows of a full-text table, as FTS5 itself keeps them: the table's averages record (row 1
 * of its `_data` table, for ranking) starts with the row count as a varint. Reading it is one
 * page, where counting the docsize table reads a row per document (tens of milliseconds at
 * 100,000 captures, all before the first health answer). FTS5 writes the record as a transaction
 * commits, so it is read outside one that wrote to the table.
 */
export function fullTextRows(db: Database, table: (typeof SEARCH_TABLES)[number]): number {
  const block = db.first<{ block: Uint8Array }>(`SELECT block FROM ${table}_data WHERE id = 1`)?.block;
  let rows = 0;
  for (const byte of block ?? []) {
    rows = rows * 128 + (byte & 0x7f);
    if (byte < 0x80) break;
  }
  return rows;
}

/**
 * Whether the index can be trusted as it is: built by this version of the document code and
 * holding one row per capture in every search table.
 */
function indexIsConsistent(db: Database, captures: number): boolean {
  const version = metaValue(db, VERSION_KEY);
  const expected = version === INDEX_VERSION ? captures : 0;
  return (version === INDEX_VERSION || captures === 0) && SEARCH_TABLES.every((table) => fullTextRows(db, table) === expected);
}

const metaValue = (db: Database, key: string) => db.first<{ value: string }>('SELECT value FROM meta WHERE key = ?', [key])?.value;

function setMeta(db: Database, key: string, value: string): void {
  db.run('INSERT INTO meta (key, value) VALUES (?, ?) ON CONFLICT(key) DO UPDATE SET value = excluded.value', [key, value]);
}

function markBuilt(db: Database): void {
  setMeta(db, VERSION_KEY, INDEX_VERSION);
  db.run('DELETE FROM meta WHERE key = ?', [PROGRESS_KEY]);
}

/**
 * Where the index must be rebuilt from after start: null when it can be trusted as it is, else the
 * `seq` after which captures still need indexing. That is 0, or where a rebuild by this version
 * of the document code stopped: every slice records its last capture in the slice's own
 * transaction, so a server stopped mid-way resumes there on its next start.
 */
export function rebuildStart(db: Database): number | null {
  const captures = count(db, 'SELECT count(*) AS n FROM captures');
  if (indexIsConsistent(db, captures)) {
    // A progress mark left beside a sound index is stale: a later rebuild must not resume at it.
    // An empty library's index is sound whatever built it and is marked as this version's, once:
    // a start that writes nothing leaves the checkpoint worker unstarted.
    const stale = metaValue(db, PROGRESS_KEY) !== undefined;
    if (stale || (captures === 0 && metaValue(db, VERSION_KEY) !== INDEX_VERSION)) db.transaction(() => markBuilt(db));
    return null;
  }
  const [version, seq] = (metaValue(db, PROGRESS_KEY) ?? '').split(':');
  return version === INDEX_VERSION && Number.isSafeInteger(Number(seq)) ? Number(seq) : 0;
}

/**
 * How many captures a rebuild starting after `after` has ahead of it. The `+` keeps SQLite off a
 * range of the table itself, which would read every row's notes: any index holds the seq and
 * counts in a fraction of the time.
 */
export const capturesAfter = (db: Database, after: number) => db.first<{ n: number }>('SELECT count(*) AS n FROM captures WHERE +seq > ?', [after])?.n ?? 0;

/** Drops search rows whose capture is gone, a few hundred per transaction. */
export function removeOrphans(db: Database): void {
  for (const table of SEARCH_TABLES) {
    // The docsize shadow table holds one small row per document: reading it skips the text.
    const orphans = db.all<{ id: number }>(`SELECT id FROM ${table}_docsize WHERE id NOT IN (SELECT seq FROM captures)`).map((r) => r.id);
    for (let i = 0; i < orphans.length; i += ORPHAN_SLICE) {
      db.transaction(() => {
        for (const id of orphans.slice(i, i + ORPHAN_SLICE)) db.run(`DELETE FROM ${table} WHERE rowid = ?`, [id]);
      });
    }
  }
}

export interface RebuiltSlice {
  /** The captures indexed again, in order. */
  seqs: number[];
  /** No capture was left after them: the index is marked built by this version. */
  finished: boolean;
}

const nextSource = (db: Database, after: number) =>
  db.first<DocumentSource & { seq: number }>(`SELECT ${SOURCE_COLUMNS} FROM captures WHERE seq > ? ORDER BY seq LIMIT 1`, [after]);

/** Ends a slice inside its transaction: the progress mark, or at the end the built mark. */
function endSlice(db: Database, seqs: number[], finished: boolean): RebuiltSlice {
  if (finished) markBuilt(db);
  else setMeta(db, PROGRESS_KEY, `${INDEX_VERSION}:${seqs.at(-1)}`);
  return { seqs, finished };
}

/**
 * One slice of a rebuild: the captures after `after`, in `seq` order, indexed again in one
 * transaction until about `budgetMs` have passed, with the progress mark (or, at the end, the
 * built mark) written in the same transaction.
 */
export function rebuildSlice(db: Database, after: number, budgetMs = SLICE_MS): RebuiltSlice {
  return db.transaction(() => {
    const started = performance.now();
    const seqs: number[] = [];
    for (;;) {
      const row = nextSource(db, seqs.at(-1) ?? after);
      if (!row) return endSlice(db, seqs, true);
      replaceRows(db, row.seq, documentOf(db, row));
      seqs.push(row.seq);
      if (seqs.length >= SLICE_ROWS || performance.now() - started > budgetMs) return endSlice(db, seqs, false);
    }
  });
}

/** Changes whenever another connection commits. */
const dataVersion = (db: Database) => Number(db.raw.pragma('data_version', { simple: true }));

export interface BuiltSlice {
  after: number;
  seqs: number[];
  docs: SearchDocument[];
  /** Nothing followed the last of them when they were read. */
  end: boolean;
  dataVersion: number;
}

/**
 * The first half of a slice for a connection of its own: the documents of the captures after
 * `after`, built outside any transaction (converting long notes is most of the work), until about
 * `budgetMs` have passed.
 */
export function buildSlice(db: Database, after: number, budgetMs = SLICE_MS): BuiltSlice {
  const built: BuiltSlice = { after, seqs: [], docs: [], end: false, dataVersion: dataVersion(db) };
  const started = performance.now();
  while (built.seqs.length < BUILT_ROWS && performance.now() - started <= budgetMs) {
    const row = nextSource(db, built.seqs.at(-1) ?? after);
    if (!row) {
      built.end = true;
      break;
    }
    built.docs.push(documentOf(db, row));
    built.seqs.push(row.seq);
  }
  return built;
}

/**
 * The second half: writes the built documents in one transaction. If another connection committed
 * since they were read, any of them may be out of date, and the slice is built again inside it.
 */
export function writeSlice(db: Database, built: BuiltSlice): RebuiltSlice {
  return db.transaction(() => {
    if (dataVersion(db) !== built.dataVersion) return rebuildSlice(db, built.after);
    built.docs.forEach((doc, i) => replaceRows(db, built.seqs[i]!, doc));
    return endSlice(db, built.seqs, built.end);
  });
}

/** Pages one merge command writes at most; a slice runs a few of them. */
const MERGE_PAGES = 16;

/**
 * One slice of merging a full-text table's segments, in one short transaction of merge commands
 * of a few pages each, until about `budgetMs` have passed. Resolves false once nothing is left to
 * merge. By default (`levels` 'all') every level is merged together, as the table's 'optimize'
 * command would in a single transaction of seconds on a large library, so repeating it optimizes
 * by steps; 'crowded' merges only the levels that hold several segments, as the table's own
 * merges after each write would.
 */
export function mergeSlice(db: Database, table: (typeof SEARCH_TABLES)[number], budgetMs = SLICE_MS, levels: 'all' | 'crowded' = 'all'): boolean {
  const changes = () => count(db, 'SELECT total_changes() AS n');
  return db.transaction(() => {
    const started = performance.now();
    do {
      const before = changes();
      // The table name is one of the fixed search tables, never outside input.
      db.run(`INSERT INTO ${table} (${table}, rank) VALUES ('merge', ?)`, [levels === 'all' ? -MERGE_PAGES : MERGE_PAGES]);
      // A merge that did any work changes at least two rows of the table's own records.
      if (changes() - before < 2) return false;
    } while (performance.now() - started <= budgetMs);
    return true;
  });
}
