// The full-text tables' segment merges, run while the server is idle. FTS5 merges a table's
// segments as each write commits; such a merge lands in whichever write's commit crossed the
// threshold, and a notes write that does one takes several times as long as the others. The
// tables' own merges are turned off (automerge 0, set by a migration), and this merges what the
// writes left once they pause: short slices, the request queue served between them, stopped at
// the next write. A table left unmerged through a long run of writes still merges by itself at
// its crisis threshold, so the segments stay bounded.
import type { Database } from '../db/database.js';
import type { Logger } from '../log.js';
import { SEARCH_TABLES, mergeSlice } from './indexer.js';

/** How long after the last write the merges begin. */
export const IDLE_MS = 1000;
/** One slice's budget: what a request arriving meanwhile may wait. */
const SLICE_MS = 5;

const yieldToRequests = () => new Promise<void>((resolve) => setImmediate(resolve));

export class IdleMerges {
  private lastWrite = 0;
  private timer: NodeJS.Timeout | undefined;
  private running = false;
  private mergingNow = false;
  private stopped = false;

  constructor(
    private readonly db: Database,
    private readonly log: Logger,
    private readonly idleMs = IDLE_MS,
  ) {}

  /**
   * Merges from now on follow the writes of `db`. Not at once: a merge command counts as a write
   * even when it finds nothing to do, and a session that only reads writes nothing. What an
   * earlier run left is merged after this one's first writes.
   */
  start(): void {
    this.db.onWrite(() => this.noteWrite());
  }

  private noteWrite(): void {
    if (this.mergingNow) return; // the merges' own writes
    this.lastWrite = performance.now();
    if (!this.timer && !this.running && !this.stopped) this.arm(this.idleMs);
  }

  private arm(ms: number): void {
    this.timer = setTimeout(() => {
      this.timer = undefined;
      const quiet = performance.now() - this.lastWrite;
      if (quiet < this.idleMs) this.arm(this.idleMs - quiet);
      else void this.merge();
    }, ms);
    this.timer.unref();
  }

  /** Merges slice by slice until nothing is left or a write comes; then waits for the next pause. */
  private async merge(): Promise<void> {
    this.running = true;
    const began = this.lastWrite;
    try {
      for (const table of SEARCH_TABLES) {
        for (;;) {
          if (this.stopped || this.lastWrite !== began) return;
          this.mergingNow = true;
          let more: boolean;
          try {
            more = mergeSlice(this.db, table, SLICE_MS, 'crowded');
          } finally {
            this.mergingNow = false;
          }
          if (!more) break;
          await yieldToRequests();
        }
      }
    } catch (error) {
      // A busy lock (the rebuild's connection) or a closed database: the next pause tries again.
      if (!this.stopped) this.log.warn('search.merge-failed', { error });
    } finally {
      this.running = false;
      if (this.lastWrite !== began && !this.stopped) this.arm(this.idleMs);
    }
  }

  stop(): void {
    this.stopped = true;
    this.db.onWrite(null);
    if (this.timer) clearTimeout(this.timer);
  }
}
