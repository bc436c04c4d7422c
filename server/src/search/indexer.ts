// The search index is kept by application code inside the same transaction as every capture
// write (building a document needs Markdown and HTML turned into text, which triggers cannot do).
// Rows are keyed by the capture's `seq`, which stays stable across VACUUM.
import type { Database } from '../db/database.js';
import type { DomainContext } from '../domain/context.js';
import { buildDocument, buildShortFields, type DocumentSource, type SearchDocument } from './document.js';

/** Bumped whenever documents are built differently, so the next start rebuilds them all. */
export const INDEX_VERSION = '1';
const VERSION_KEY = 'search.index-version';

/** A rebuild works in slices that hold the database at most this long, so requests keep flowing. */
const SLICE_MS = 10;
const SLICE_ROWS = 2000;

export type LexicalStatus = 'ready' | 'rebuilding';

interface IndexState {
  status: LexicalStatus;
  /** Captures written since the vector lane last looked; only read when an embedder exists. */
  changed: Set<number>;
}

const states = new WeakMap<Database, IndexState>();

export function indexState(db: Database): IndexState {
  let state = states.get(db);
  if (!state) {
    state = { status: 'ready', changed: new Set() };
    states.set(db, state);
  }
  return state;
}

const SOURCE_COLUMNS = 'seq, title, url, notes, notes_format, footnote, summary, tags, auto_summary, auto_tags, link_preview';

function writeRows(db: Database, seq: number, row: DocumentSource): void {
  const page = row.url === null ? undefined : db.first<{ text: string }>('SELECT text FROM page_texts WHERE url = ?', [row.url]);
  replaceRows(db, seq, buildDocument(row, page?.text ?? null));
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

function markBuilt(db: Database): void {
  db.run('INSERT INTO meta (key, value) VALUES (?, ?) ON CONFLICT(key) DO UPDATE SET value = excluded.value', [VERSION_KEY, INDEX_VERSION]);
}

const yieldToRequests = () => new Promise<void>((resolve) => setImmediate(resolve));

/**
 * Checks the index after start and rebuilds it when it cannot be trusted: orphan rows go, then
 * every capture is indexed again in short slices. Searches keep working meanwhile (on a partial
 * index) and health reports "rebuilding". Resolves to the number of captures re-indexed.
 */
export async function checkAndRebuild(db: Database, stopped: () => boolean = () => false): Promise<number> {
  if (indexIsConsistent(db)) {
    if (count(db, 'SELECT count(*) AS n FROM captures') === 0) markBuilt(db);
    return 0;
  }
  const state = indexState(db);
  state.status = 'rebuilding';
  let done = 0;
  try {
    db.transaction(() => {
      db.run('DELETE FROM captures_fts WHERE rowid NOT IN (SELECT seq FROM captures)');
      db.run('DELETE FROM captures_trigram WHERE rowid NOT IN (SELECT seq FROM captures)');
    });
    let after = 0;
    for (;;) {
      if (stopped()) return done;
      const last = db.transaction(() => {
        const started = performance.now();
        let seq = after;
        let rows = 0;
        for (;;) {
          const row = db.first<DocumentSource & { seq: number }>(
            `SELECT ${SOURCE_COLUMNS} FROM captures WHERE seq > ? ORDER BY seq LIMIT 1`,
            [seq],
          );
          if (!row) return null;
          writeRows(db, row.seq, row);
          state.changed.add(row.seq);
          seq = row.seq;
          rows += 1;
          done += 1;
          if (rows >= SLICE_ROWS || performance.now() - started > SLICE_MS) return seq;
        }
      });
      if (last === null) break;
      after = last;
      await yieldToRequests();
    }
    markBuilt(db);
    return done;
  } finally {
    state.status = 'ready';
  }
}

/** Merges the index's segments; run when the server is idle. */
export function optimizeIndex(db: Database): void {
  db.run("INSERT INTO captures_fts (captures_fts) VALUES ('optimize')");
  db.run("INSERT INTO captures_trigram (captures_trigram) VALUES ('optimize')");
}
