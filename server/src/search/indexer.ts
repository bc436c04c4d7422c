// The search index is kept by application code inside the same transaction as every capture
// write (building a document needs Markdown and HTML turned into text, which triggers cannot do).
// Every capture write calls these two; the search work fills in the documents.
import type { DomainContext } from '../domain/context.js';

/** A capture was created or changed: its search rows must match it before the commit. */
export function indexCapture(_ctx: DomainContext, _seq: number): void {
  // Documents are not built yet; until they are, the index holds no rows to keep in step.
}

/** A capture is about to be removed: drop its search rows in the same transaction. */
export function unindexCapture(ctx: DomainContext, seq: number): void {
  ctx.db.run('DELETE FROM captures_fts WHERE rowid = ?', [seq]);
  ctx.db.run('DELETE FROM captures_trigram WHERE rowid = ?', [seq]);
}
