// Background work after listening: temp sweeps at start, then the purges, the uploads sweep and the
// database's upkeep at start and every 6 h.
// Each job runs in short slices and yields between them, so requests are never held up for long.
import fs from 'node:fs/promises';
import path from 'node:path';
import { JOB_INTERVAL_MS, TOMBSTONE_KEEP_DAYS } from '../config.js';
import { archiveCutoff, purgeArchived } from '../domain/captures.js';
import type { DomainContext } from '../domain/context.js';
import { sweepLibraryPartials } from '../files/library.js';
import { sweepUploads, uploadTempDir } from '../files/uploads.js';

const PURGE_SLICE = 200;
const yieldToRequests = () => new Promise<void>((resolve) => setImmediate(resolve));

export interface Jobs {
  /** Resolves when the start-up round is done (tests wait on it). */
  started: Promise<void>;
  stop(): void;
}

/** Upload temp files older than this process: a killed server's, never one being written now. */
async function sweepUploadTemps(ctx: DomainContext, startedAtMs: number): Promise<number> {
  const tmp = uploadTempDir(ctx);
  let removed = 0;
  for (const name of await fs.readdir(tmp).catch(() => [] as string[])) {
    const file = path.join(tmp, name);
    const stat = await fs.lstat(file).catch(() => null);
    if (!stat || stat.mtimeMs >= startedAtMs) continue;
    await fs.rm(file, { recursive: true, force: true });
    removed += 1;
  }
  return removed;
}

async function purgeArchive(ctx: DomainContext, now: Date, stopped: () => boolean): Promise<number> {
  const cutoff = archiveCutoff(now);
  let total = 0;
  for (;;) {
    if (stopped()) return total;
    const removed = purgeArchived(ctx, cutoff, PURGE_SLICE);
    total += removed;
    if (removed < PURGE_SLICE) return total;
    await yieldToRequests();
  }
}

/** Tombstones and dissolved groups are kept 30 days, long enough for a repeated DELETE or a sync. */
function purgeTombstones(ctx: DomainContext, now: Date): void {
  const cutoff = new Date(now.getTime() - TOMBSTONE_KEEP_DAYS * 86_400_000).toISOString();
  ctx.db.transaction(() => {
    ctx.db.run('DELETE FROM tombstones WHERE deleted_at < ?', [cutoff]);
    ctx.db.run('DELETE FROM capture_groups WHERE dissolved_at IS NOT NULL AND dissolved_at < ?', [cutoff]);
  });
}

/**
 * Lets SQLite refresh the statistics its plans rely on as the library grows, and folds the WAL
 * back into the database without waiting for readers, so the log does not grow between restarts.
 */
function databaseUpkeep(ctx: DomainContext): void {
  // A sampled ANALYZE keeps the first run over a large library short.
  ctx.db.raw.pragma('analysis_limit = 400');
  ctx.db.raw.pragma('optimize');
  ctx.db.raw.pragma('wal_checkpoint(PASSIVE)');
}

/**
 * The start-up round begins `delayMs` after the call; what it sweeps is measured from the call.
 * `upkeepElsewhere` hands the database's upkeep to another thread, and says false when it cannot.
 */
export function startJobs(ctx: DomainContext, clock: () => Date, delayMs = 0, upkeepElsewhere: () => boolean = () => false): Jobs {
  const startedAtMs = Date.now();
  let stopped = false;
  let timer: NodeJS.Timeout | undefined;

  const step = async (name: string, job: () => Promise<unknown> | unknown) => {
    if (stopped) return;
    try {
      const result = await job();
      if (typeof result === 'number' && result > 0) ctx.log.info(`jobs.${name}`, { removed: result });
    } catch (error) {
      if (!stopped) ctx.log.warn(`jobs.${name}-failed`, { error });
    }
    await yieldToRequests();
  };

  const periodic = async () => {
    await step('archive-purge', () => purgeArchive(ctx, clock(), () => stopped));
    await step('tombstone-purge', () => purgeTombstones(ctx, clock()));
    await step('uploads-sweep', () => sweepUploads(ctx, clock().getTime(), () => stopped));
    await step('database-upkeep', () => upkeepElsewhere() || databaseUpkeep(ctx));
  };

  const started = (async () => {
    if (delayMs > 0) await new Promise<void>((resolve) => setTimeout(resolve, delayMs).unref());
    await yieldToRequests();
    await step('uploads-temp-sweep', () => sweepUploadTemps(ctx, startedAtMs));
    await step('library-temp-sweep', () => sweepLibraryPartials(ctx));
    await periodic();
    if (!stopped) {
      timer = setInterval(() => void periodic(), JOB_INTERVAL_MS);
      timer.unref();
    }
  })();

  return {
    started,
    stop() {
      stopped = true;
      if (timer) clearInterval(timer);
    },
  };
}
