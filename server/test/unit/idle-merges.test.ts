// The search tables' segments are merged once writes pause, not inside the writes' commits.
import { describe, expect, it } from 'vitest';
import type { Database } from '../../src/db/database.js';
import { openStore } from '../../src/db/open.js';
import { IdleMerges } from '../../src/search/idle-merges.js';
import { SEARCH_TABLES, mergeSlice } from '../../src/search/indexer.js';
import { eventually, quiet, tempFolder } from '../harness.js';

/** The tables a merge of their crowded levels would find work in; rolled back, so they stay as they were. */
function crowded(db: Database): string[] {
  const undo = new Error('undo');
  const found: string[] = [];
  try {
    db.transaction(() => {
      for (const table of SEARCH_TABLES) if (mergeSlice(db, table, 0, 'crowded')) found.push(table);
      throw undo;
    });
  } catch (error) {
    if (error !== undo) throw error;
  }
  return found;
}

/** One capture's rows in every search table, in a transaction of its own as a request's write. */
function write(db: Database, seq: number): void {
  db.transaction(() => {
    db.run("INSERT INTO captures_short_fts (rowid, title, tags, summary, footnote) VALUES (?, ?, '', '', '')", [seq, `Buoy ${seq}`]);
    db.run("INSERT INTO captures_long_fts (rowid, notes, preview, body, ocr) VALUES (?, ?, '', '', '')", [seq, `Bell buoy number ${seq}, off the point.`]);
    db.run("INSERT INTO captures_trigram (rowid, title, tags, footnote, summary) VALUES (?, ?, '', '', '')", [seq, `Buoy ${seq}`]);
  });
}

describe('idle merges', () => {
  it('leave the writes their segments while they come, and merge them once they pause', async () => {
    const store = await openStore({ dataDir: tempFolder(), log: quiet });
    const db = store.halvi;
    const merges = new IdleMerges(db, quiet, 150);
    try {
      merges.start();
      // A write every 20 ms for half a second: never a pause as long as the idle time.
      for (let seq = 1; seq <= 25; seq++) {
        write(db, seq);
        await new Promise((resolve) => setTimeout(resolve, 20));
      }
      expect(crowded(db)).toEqual([...SEARCH_TABLES]);
      await eventually(() => crowded(db), (tables) => tables.length === 0, 5000);
      for (const table of SEARCH_TABLES) db.run(`INSERT INTO ${table} (${table}) VALUES ('integrity-check')`);
      expect(db.all("SELECT rowid FROM captures_long_fts WHERE captures_long_fts MATCH 'bell AND point'")).toHaveLength(25);
      expect(db.all("SELECT rowid FROM captures_short_fts WHERE captures_short_fts MATCH 'buoy'")).toHaveLength(25);
    } finally {
      merges.stop();
      store.close();
    }
  });
});
