// Stored capture vectors and the brute-force nearest-neighbour search over them. The table and
// the model-version file exist only while an embedder is configured; captures written since the
// last search are embedded before the next vector query, in batches.
import { createHash } from 'node:crypto';
import fs from 'node:fs';
import path from 'node:path';
import type { Database } from '../db/database.js';
import type { Embedder } from './embedder.js';
import { indexState } from './indexer.js';

const BATCH = 64;
export const VERSION_FILE = '.embedding-model-version';

/** The text a capture is embedded from: what the user wrote and what it is about. */
const SOURCE_SQL = `SELECT s.rowid AS seq, s.title, s.tags, s.summary, s.footnote, ifnull(substr(l.notes, 1, 4000), '') AS notes
  FROM captures_short_fts s LEFT JOIN captures_long_fts l ON l.rowid = s.rowid WHERE s.rowid = ?`;

interface Source {
  seq: number;
  title: string;
  tags: string;
  summary: string;
  footnote: string;
  notes: string;
}

export interface Neighbour {
  seq: number;
  cosine: number;
}

export class VectorIndex {
  private vectors = new Map<number, Float32Array>();
  private catchingUp: Promise<void> | null = null;

  constructor(
    private readonly db: Database,
    private readonly embedder: Embedder,
    dataDir: string,
  ) {
    db.raw.exec(`CREATE TABLE IF NOT EXISTS capture_vectors (
      capture_seq INTEGER PRIMARY KEY REFERENCES captures(seq) ON DELETE CASCADE,
      model TEXT NOT NULL, dim INTEGER NOT NULL, vec BLOB NOT NULL, source_hash TEXT NOT NULL) STRICT`);
    const versionFile = path.join(dataDir, VERSION_FILE);
    const stored = fs.existsSync(versionFile) ? fs.readFileSync(versionFile, 'utf8').trim() : null;
    if (stored !== embedder.id) {
      db.run('DELETE FROM capture_vectors');
      fs.writeFileSync(versionFile, `${embedder.id}\n`, { mode: 0o600 });
    }
    for (const row of db.all<{ capture_seq: number; vec: Buffer }>('SELECT capture_seq, vec FROM capture_vectors WHERE model = ?', [embedder.id])) {
      this.vectors.set(row.capture_seq, new Float32Array(row.vec.buffer.slice(row.vec.byteOffset, row.vec.byteOffset + row.vec.byteLength)));
    }
    // Every capture not embedded yet is due.
    const changed = indexState(db).changed;
    for (const row of db.all<{ seq: number }>('SELECT seq FROM captures')) if (!this.vectors.has(row.seq)) changed.add(row.seq);
  }

  get size(): number {
    return this.vectors.size;
  }

  /** Embeds what changed since the last call; concurrent callers share one run. */
  catchUp(): Promise<void> {
    this.catchingUp ??= this.run().finally(() => {
      this.catchingUp = null;
    });
    return this.catchingUp;
  }

  private async run(): Promise<void> {
    const changed = indexState(this.db).changed;
    while (changed.size > 0) {
      const batch = [...changed].slice(0, BATCH);
      for (const seq of batch) changed.delete(seq);
      const sources: Source[] = [];
      for (const seq of batch) {
        const source = this.db.first<Source>(SOURCE_SQL, [seq]);
        if (source) sources.push(source);
        else {
          this.vectors.delete(seq);
          this.db.run('DELETE FROM capture_vectors WHERE capture_seq = ?', [seq]);
        }
      }
      if (sources.length === 0) continue;
      const texts = sources.map((s) => [s.title, s.tags, s.summary, s.footnote, s.notes].filter((t) => t !== '').join('\n'));
      const embedded = await this.embedder.embed(texts);
      this.db.transaction(() => {
        sources.forEach((source, i) => {
          const vec = embedded[i];
          // The capture may have gone while the model worked.
          if (!vec || !this.db.first('SELECT 1 FROM captures WHERE seq = ?', [source.seq])) return;
          const hash = createHash('sha256').update(texts[i]!).digest('hex');
          this.db.run(
            `INSERT INTO capture_vectors (capture_seq, model, dim, vec, source_hash) VALUES (?, ?, ?, ?, ?)
             ON CONFLICT(capture_seq) DO UPDATE SET model = excluded.model, dim = excluded.dim, vec = excluded.vec, source_hash = excluded.source_hash`,
            [source.seq, this.embedder.id, vec.length, Buffer.from(vec.buffer, vec.byteOffset, vec.byteLength), hash],
          );
          this.vectors.set(source.seq, vec);
        });
      });
    }
  }

  /** The closest captures to a text, best first, no closer than `floor`. */
  async nearest(text: string, k: number, floor: number): Promise<Neighbour[]> {
    await this.catchUp();
    const [query] = await this.embedder.embed([text]);
    if (!query) return [];
    const found: Neighbour[] = [];
    for (const [seq, vec] of this.vectors) {
      let dot = 0;
      for (let i = 0; i < vec.length && i < query.length; i++) dot += vec[i]! * query[i]!;
      if (dot >= floor) found.push({ seq, cosine: dot });
    }
    found.sort((a, b) => b.cosine - a.cosine || a.seq - b.seq);
    return found.slice(0, k);
  }
}
