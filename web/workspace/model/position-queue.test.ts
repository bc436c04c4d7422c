import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { ApiError } from "../../foundation/api-client";
import type { PositionAssignment } from "../../foundation/records";
import { createPositionQueue, type PositionSaver } from "./position-queue";

beforeEach(() => {
  vi.useFakeTimers();
  vi.spyOn(console, "warn").mockImplementation(() => {});
  vi.spyOn(console, "error").mockImplementation(() => {});
});
afterEach(() => {
  vi.useRealTimers();
  vi.restoreAllMocks();
});

/** A saver that answers each batch with the next outcome ("ok", or an error to reject with). */
function saver(outcomes: (string | Error)[] = []) {
  const batches: { at: number; batch: PositionAssignment[]; keepalive: boolean }[] = [];
  const save: PositionSaver = (batch, { keepalive }) => {
    batches.push({ at: Date.now(), batch, keepalive });
    const outcome = outcomes.shift() ?? "ok";
    return outcome === "ok" ? Promise.resolve() : Promise.reject(outcome);
  };
  return { save, batches };
}

const ids = (batch: PositionAssignment[]) => batch.map((a) => `${a.id}@${a.column}:${a.fi}`);

describe("position queue", () => {
  it("sends one batch per quiet period, each item with its last position, in first-queued order", async () => {
    const { save, batches } = saver();
    const queue = createPositionQueue(save);
    const start = Date.now();
    queue.queue("capture", "a", 0, "a0");
    await vi.advanceTimersByTimeAsync(400);
    queue.queue("group", "g", 1, "a1");
    queue.queue("capture", "a", 2, "a5");
    queue.queue("capture", "pending-x", 0, "a0");
    queue.queue("group", "temp-1-abcde", 0, "a0");
    await vi.advanceTimersByTimeAsync(599);
    expect(batches).toHaveLength(0);
    await vi.advanceTimersByTimeAsync(1);
    expect(batches.map((b) => [b.at - start, ids(b.batch)])).toEqual([[1000, ["a@2:a5", "g@1:a1"]]]);
  });

  it("tries a failed batch again with growing back-off until it goes through", async () => {
    const { save, batches } = saver([new TypeError("Failed to fetch"), new ApiError("busy", 503, null), "ok"]);
    const queue = createPositionQueue(save);
    queue.queue("capture", "a", 0, "a0");
    await vi.advanceTimersByTimeAsync(600);
    await vi.advanceTimersByTimeAsync(1000);
    await vi.advanceTimersByTimeAsync(2000);
    await vi.advanceTimersByTimeAsync(60_000);
    expect(batches.map((b) => b.at - batches[0]!.at)).toEqual([0, 1000, 3000]);
    expect(queue.pending()).toEqual([]);
  });

  it("never lets a failed older batch overwrite a newer position or a cancelled one", async () => {
    let fail: (error: Error) => void = () => {};
    const batches: string[][] = [];
    const save: PositionSaver = (batch) => {
      batches.push(ids(batch));
      return batches.length === 1 ? new Promise((_resolve, reject) => (fail = reject)) : Promise.resolve();
    };
    const queue = createPositionQueue(save);
    queue.queue("capture", "a", 0, "a0");
    queue.queue("capture", "b", 0, "a1");
    queue.queue("capture", "c", 0, "a2");
    queue.flush();
    queue.queue("capture", "a", 3, "a9"); // newer, still waiting
    queue.cancel("capture", "c"); // rolled back while the batch was out
    fail(new TypeError("Failed to fetch"));
    await queue.idle();
    expect(queue.pending().map((a) => a.id)).toEqual(["b", "a"]);
    expect(queue.pending().find((a) => a.id === "a")?.column).toBe(3);
  });

  it("gives up a batch the server refuses, saying so on the console", async () => {
    const { save, batches } = saver([new ApiError("Bad positions.", 400, null)]);
    const queue = createPositionQueue(save);
    queue.queue("capture", "a", 0, "a0");
    queue.flush({ keepalive: true });
    await queue.idle();
    await vi.advanceTimersByTimeAsync(60_000);
    expect(batches).toHaveLength(1);
    expect(batches[0]!.keepalive).toBe(true);
    expect(console.error).toHaveBeenCalledWith("Failed to save board positions:", expect.any(ApiError));
  });
});
