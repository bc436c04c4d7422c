// The search index is kept by application code inside the same transaction as every capture
// write (building a document needs Markdown and HTML turned into text, which triggers cannot do).
// Rows are keyed by the capture's `seq`, which stays stable across VACUUM.
import type { Database } from '../db/database.js';
import type { DomainContext } from '../domain/context.js';
import { buildDocument, buildShortFields, type DocumentSource, type SearchDocument } from './document.js';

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
  const page = row.url === null ? undefined : db.first<{ text: string }>('SELECT text FROM page_texts WHERE url = ?', [row.url]);
  return buildDocument(row, page?.text ?? null);
}

function writeRows(db: Database, seq: number, row: DocumentSource): void {
  replaceRows(db, seq, documentOf(db, row));
}

function replaceRows(db: Database, seq: number, doc: SearchDocument): void {
  db.run('DELETE FROM captures_fts WHERE rowid = ?', [seq]);
  db.run('DELETE FROM captures_trigram WHERE rowid = ?', [seq]);
  db.run(
    'INSERT INTO captures_fts (rowid, title, tags, summary, footnote, notes, preview, body, ocr) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?)',
    [seq, doc.title, doc.tags, doc.summary, doc.footnote, doc.notes, doc.preview, doc.body, doc.ocr],
  );
  db.run('INSERT INTO captures_trigram (rowid, title, tags, footnote, summary) VALUES (?, ?, ?, ?, ?)', [
    seq,
    doc.title,
    doc.tags,
    doc.footnote,
    doc.summary,
  ]);
}

/** A capture was created or changed: its search rows must match it before the commit. */
export function indexCapture(ctx: DomainContext, seq: number): void {
  const row = ctx.db.first<DocumentSource>(`SELECT ${SOURCE_COLUMNS} FROM captures WHERE seq = ?`, [seq]);
  if (!row) {
    unindexCapture(ctx, seq);
    return;
  }
  writeRows(ctx.db, seq, row);
  indexState(ctx.db).changed.add(seq);
}

/** The capture columns its short search fields are built from; everything else feeds the long ones. */
export const SHORT_SOURCE_COLUMNS = ['title', 'footnote', 'summary', 'tags', 'auto_summary', 'auto_tags'] as const;

type StoredLongFields = Pick<SearchDocument, 'notes' | 'preview' | 'body' | 'ocr'>;

/**
 * Only short fields of a capture changed (a renamed title, new tags): its notes, preview and page
 * text are taken from the index as they stand instead of being converted again from the source.
 */
export function reindexShortFields(ctx: DomainContext, seq: number): void {
  const stored = ctx.db.first<StoredLongFields>('SELECT notes, preview, body, ocr FROM captures_fts WHERE rowid = ?', [seq]);
  const row = ctx.db.first<DocumentSource>(`SELECT ${SOURCE_COLUMNS} FROM captures WHERE seq = ?`, [seq]);
  if (!stored || !row) {
    indexCapture(ctx, seq);
    return;
  }
  const doc = buildShortFields(row);
  replaceRows(ctx.db, seq, { ...doc, ...stored });
  indexState(ctx.db).changed.add(seq);
}

/** A capture is about to be removed: drop its search rows in the same transaction. */
export function unindexCapture(ctx: DomainContext, seq: number): void {
  ctx.db.run('DELETE FROM captures_fts WHERE rowid = ?', [seq]);
  ctx.db.run('DELETE FROM captures_trigram WHERE rowid = ?', [seq]);
  indexState(ctx.db).changed.add(seq);
}

const count = (db: Database, sql: string) => db.first<{ n: number }>(sql)?.n ?? 0;

/**
 * Whether the index can be trusted as it is: built by this version of the document code and
 * holding one row per capture in both tables. The docsize shadow tables have one small row per
 * document, so counting them does not read the indexed text.
 */
export function indexIsConsistent(db: Database): boolean {
  const version = db.first<{ value: string }>('SELECT value FROM meta WHERE key = ?', [VERSION_KEY])?.value;
  const captures = count(db, 'SELECT count(*) AS n FROM captures');
  if (version !== INDEX_VERSION) return captures === 0 && count(db, 'SELECT count(*) AS n FROM captures_fts_docsize') === 0;
  return (
    captures === count(db, 'SELECT count(*) AS n FROM captures_fts_docsize') &&
    captures === count(db, 'SELECT count(*) AS n FROM captures_trigram_docsize')
  );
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
  if (indexIsConsistent(db)) {
    const empty = count(db, 'SELECT count(*) AS n FROM captures') === 0;
    // A progress mark left beside a sound index is stale: a later rebuild must not resume at it.
    if (empty || metaValue(db, PROGRESS_KEY) !== undefined) db.transaction(() => markBuilt(db));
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
  for (const table of ['captures_fts', 'captures_trigram']) {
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
      writeRows(db, row.seq, row);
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

/** Merges the index's segments; run when the server is idle. */
export function optimizeIndex(db: Database): void {
  db.run("INSERT INTO captures_fts (captures_fts) VALUES ('optimize')");
  db.run("INSERT INTO captures_trigram (captures_trigram) VALUES ('optimize')");
}
