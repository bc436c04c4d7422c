// Board positions wait here and go to the data server in one batch per quiet period. Each item
// keeps only its latest assignment. A batch that fails goes back in the queue (unless a newer
// assignment of the same item is waiting or was sent since) and is tried again with back-off;
// only a batch the server refuses outright is given up, with a console line.
import { ApiError } from "../../foundation/api-client";
import type { PositionAssignment } from "../../foundation/records";
import { isLocalId } from "./board-items";

export const POSITION_SAVE_DELAY_MS = 600;
const RETRY_FIRST_MS = 1_000;
const RETRY_LONGEST_MS = 30_000;

export type PositionSaver = (assignments: PositionAssignment[], options: { keepalive: boolean }) => Promise<void>;

export interface PositionQueue {
  queue(type: PositionAssignment["type"], id: string, column: number, fi: string): void;
  cancel(type: PositionAssignment["type"], id: string): void;
  /** Sends what waits now; `keepalive` for a page that is going away. */
  flush(options?: { keepalive?: boolean }): void;
  pending(): PositionAssignment[];
  /** Resolves once no batch is on its way. */
  idle(): Promise<void>;
}

/** Retrying cannot help a refusal; it can help a dropped connection, a busy or restarting server. */
function isRetryable(error: unknown): boolean {
  if (!(error instanceof ApiError)) return true;
  return error.status >= 500 || error.status === 408 || error.status === 429;
}

export function retryDelay(failures: number): number {
  return Math.min(RETRY_LONGEST_MS, RETRY_FIRST_MS * 2 ** Math.max(0, failures - 1));
}

export function createPositionQueue(save: PositionSaver, delayMs = POSITION_SAVE_DELAY_MS): PositionQueue {
  let entries = new Map<string, PositionAssignment>();
  // The batch each item was last sent in, so a failed older batch never overwrites a newer one.
  const lastBatch = new Map<string, number>();
  let batchCount = 0;
  let failures = 0;
  let timer: ReturnType<typeof setTimeout> | null = null;
  const inFlight = new Set<Promise<void>>();

  const clearTimer = () => {
    if (timer !== null) clearTimeout(timer);
    timer = null;
  };
  const schedule = (ms: number) => {
    clearTimer();
    timer = setTimeout(() => flush(), ms);
  };

  const flush = (options: { keepalive?: boolean } = {}) => {
    clearTimer();
    if (entries.size === 0) return;
    const batch = [...entries.values()];
    entries = new Map();
    const batchId = ++batchCount;
    for (const entry of batch) lastBatch.set(`${entry.type}:${entry.id}`, batchId);
    const sent: Promise<void> = save(batch, { keepalive: options.keepalive === true })
      .then(
        () => {
          failures = 0;
        },
        (error: unknown) => {
          if (!isRetryable(error)) {
            console.error("Failed to save board positions:", error);
            return;
          }
          const back = new Map<string, PositionAssignment>();
          for (const entry of batch) {
            const key = `${entry.type}:${entry.id}`;
            if (lastBatch.get(key) === batchId && !entries.has(key)) back.set(key, entry);
          }
          if (back.size === 0) return;
          entries = new Map([...back, ...entries]);
          failures += 1;
          console.warn("Board positions not saved, trying again:", error);
          schedule(retryDelay(failures));
        },
      )
      .finally(() => inFlight.delete(sent));
    inFlight.add(sent);
  };

  return {
    queue(type, id, column, fi) {
      if (isLocalId(id)) return;
      const key = `${type}:${id}`;
      entries.set(key, { type, id, column, fi });
      // While a retry waits out its back-off, new moves join it instead of hurrying it.
      if (failures === 0 || timer === null) schedule(delayMs);
    },
    cancel(type, id) {
      const key = `${type}:${id}`;
      entries.delete(key);
      // An answer still on its way must not bring a cancelled assignment back.
      lastBatch.delete(key);
    },
    flush,
    pending: () => [...entries.values()],
    async idle() {
      while (inFlight.size > 0) await Promise.all([...inFlight]);
    },
  };
}
