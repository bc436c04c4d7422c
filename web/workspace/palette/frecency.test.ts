import { beforeEach, expect, test } from "vitest";
import { FRECENCY_KEY, pruneFrecency, readFrecency, recordFrecency } from "./frecency";

const HOUR = 3_600_000;
const DAY = 24 * HOUR;
const now = Date.UTC(2026, 5, 1);

beforeEach(() => localStorage.clear());

const stored = () => JSON.parse(localStorage.getItem(FRECENCY_KEY) ?? "null");
const ids = (entries: { id: string }[]) => entries.map((entry) => entry.id);

test("five uses two weeks ago rank below one use an hour ago, and a chosen id counts up", () => {
  for (let n = 0; n < 5; n += 1) recordFrecency(localStorage, "w1", "project-old", now - 14 * DAY);
  recordFrecency(localStorage, "w1", "project-new", now - HOUR);
  const recent = pruneFrecency(localStorage, "w1", new Set(["project-old", "project-new"]), now);
  expect(ids(recent)).toEqual(["project-new", "project-old"]);
  expect(recent[1]).toMatchObject({ frequency: 5, lastUsed: now - 14 * DAY });
});

test("the thirty-first id of a workspace drops its lowest-scoring entry, and other workspaces keep theirs", () => {
  recordFrecency(localStorage, "w2", "project-elsewhere", now - 60 * DAY);
  recordFrecency(localStorage, "w1", "project-stale", now - 30 * DAY);
  for (let n = 1; n < 30; n += 1) recordFrecency(localStorage, "w1", `project-${n}`, now - n * HOUR);
  expect(readFrecency(localStorage, "w1")).toHaveLength(30);
  recordFrecency(localStorage, "w1", "project-31", now);
  const own = ids(readFrecency(localStorage, "w1"));
  expect(own).toHaveLength(30);
  expect(own).not.toContain("project-stale");
  expect(own[0]).toBe("project-31");
  expect(ids(readFrecency(localStorage, "w2"))).toEqual(["project-elsewhere"]);
});

test("pruning drops only the workspace's own entries whose records are gone", () => {
  recordFrecency(localStorage, "w1", "project-kept", now);
  recordFrecency(localStorage, "w1", "collection-gone", now);
  recordFrecency(localStorage, "w2", "project-other", now);
  expect(ids(pruneFrecency(localStorage, "w1", new Set(["project-kept"]), now))).toEqual(["project-kept"]);
  expect(ids(stored()).sort()).toEqual(["project-kept", "project-other"]);
});

test.each([
  ["not JSON", "{oops"],
  ["not a list", '{"id":"x"}'],
  ["an entry of the wrong shape", '[{"id":"project-1","lastUsed":"yesterday","frequency":1}]'],
])("an unreadable value (%s) is removed and reads as no entries", (_name, text) => {
  localStorage.setItem(FRECENCY_KEY, text);
  expect(readFrecency(localStorage, "w1")).toEqual([]);
  expect(localStorage.getItem(FRECENCY_KEY)).toBeNull();
});

test("entries stored without a workspace are taken by the workspace that reads them", () => {
  localStorage.setItem(FRECENCY_KEY, JSON.stringify([{ id: "action-settings", lastUsed: now, frequency: 2 }]));
  recordFrecency(localStorage, "w1", "action-settings", now);
  expect(stored()).toEqual([{ id: "action-settings", lastUsed: now, frequency: 3, workspaceId: "w1" }]);
});

test("a storage that refuses writes leaves the palette without recents, not broken", () => {
  const refusing = {
    getItem: () => null,
    setItem: () => {
      throw new Error("QuotaExceededError");
    },
    removeItem: () => {},
  } as unknown as Storage;
  expect(() => recordFrecency(refusing, "w1", "project-1", now)).not.toThrow();
  expect(readFrecency(refusing, "w1")).toEqual([]);
});
