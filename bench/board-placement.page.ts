// Runs in Chromium for bench/board-placement.mjs: places a board of 1,000 captures and 100 groups
// into 8 columns, beside a bare baseline that only buckets the same records and sorts by key.
import { generateNKeysBetween } from "fractional-indexing";
import type { Capture, Group } from "../web/foundation/records";
import { buildBoardSlots } from "../web/workspace/model/board-items";

const COLUMNS = 8;
const CAPTURES = 1_000;
const GROUPS = 100;

// A fixed pseudo-random sequence, so every run measures the same board.
function random(seed: number) {
  let state = seed;
  return () => ((state = (state * 1_103_515_245 + 12_345) % 2 ** 31) / 2 ** 31);
}

function board() {
  const next = random(7);
  const keys = generateNKeysBetween(null, null, CAPTURES + GROUPS);
  const time = "2025-01-01T00:00:00.000Z";
  const captures: Capture[] = Array.from({ length: CAPTURES }, (_, i) => ({
    id: `c${i}`, projectId: "p1", title: `Capture ${i}`, url: null, source: "manual", notes: "", notesFormat: null,
    footnote: "", summary: null, tags: [], autoSummary: null, autoTags: [], category: "uncategorized", status: "ready",
    imageName: null, fileName: null, fileSize: null, mimeType: null, displayLayout: "auto", filePath: null,
    // A tenth without a key and a few beyond the board, as real boards have.
    boardColumn: Math.floor(next() * (COLUMNS + 1)), boardPosition: i, fi: next() < 0.1 ? null : keys[Math.floor(next() * keys.length)]!,
    r2Keys: null, createdAt: time, updatedAt: time,
  }));
  // Groups of two or three members each, taken from the front of the list.
  const groups: Group[] = Array.from({ length: GROUPS }, (_, g) => ({
    id: `g${g}`, workspaceId: "w1", projectId: "p1", title: "", notes: "", notesFormat: null, sortOrder: g,
    captureIds: Array.from({ length: 2 + (g % 2) }, (_, m) => `c${g * 3 + m}`),
    boardColumn: Math.floor(next() * COLUMNS), boardPosition: g, fi: keys[Math.floor(next() * keys.length)]!,
    viewMode: "compact", createdAt: time, updatedAt: time,
  }));
  return { captures, groups };
}

function baseline(captures: readonly Capture[], groups: readonly Group[]) {
  const columns: { key: string }[][] = Array.from({ length: COLUMNS }, () => []);
  for (const group of groups) columns[Math.min(group.boardColumn ?? 0, COLUMNS - 1)]!.push({ key: group.fi ?? "a0" });
  for (const capture of captures) {
    if (capture.boardColumn !== null) columns[Math.min(capture.boardColumn, COLUMNS - 1)]!.push({ key: capture.fi ?? "a0" });
  }
  for (const column of columns) column.sort((a, b) => (a.key < b.key ? -1 : a.key > b.key ? 1 : 0));
  return columns;
}

function median(values: number[]): number {
  const sorted = [...values].sort((a, b) => a - b);
  const middle = Math.floor(sorted.length / 2);
  return sorted.length % 2 ? sorted[middle]! : (sorted[middle - 1]! + sorted[middle]!) / 2;
}

// Each sample averages a few runs, as the page's clock is coarse (0.1 ms in Chromium).
function measure(run: () => unknown, samples = 60, runsPerSample = 10): number {
  for (let i = 0; i < 20; i += 1) run();
  const times: number[] = [];
  for (let s = 0; s < samples; s += 1) {
    const start = performance.now();
    for (let r = 0; r < runsPerSample; r += 1) run();
    times.push((performance.now() - start) / runsPerSample);
  }
  return median(times);
}

const { captures, groups } = board();
const placed = buildBoardSlots(captures, groups, COLUMNS).reduce((sum, column) => sum + column.length, 0);
(window as unknown as { boardBench: unknown }).boardBench = {
  placed,
  placement: measure(() => buildBoardSlots(captures, groups, COLUMNS)),
  baseline: measure(() => baseline(captures, groups)),
};
