import { describe, expect, test } from "vitest";
import { columnDropIndex, columnGapFor, dropZoneFor, reorderedWithinGroup } from "./board-drag-rules";

/** The offsets from the card's top where the pointer merges, as [first, last]. */
function mergeSpan(height: number, lastZone: "merge" | "edge" | undefined): [number, number] | null {
  const merging = Array.from({ length: height + 1 }, (_, offset) => offset).filter((offset) => dropZoneFor(height, offset, lastZone) === "merge");
  return merging.length ? [merging[0]!, merging[merging.length - 1]!] : null;
}

describe("drop zone", () => {
  test.each([
    { height: 59, idle: null, merging: null },
    { height: 100, idle: [23, 77], merging: [13, 87] },
    { height: 60, idle: [15, 45], merging: [5, 55] },
  ])("a card $height px high merges strictly inside $idle, and once merging inside $merging", ({ height, idle, merging }) => {
    // Whole-pixel spans: 22–78 (exclusive) is 23..77.
    expect(mergeSpan(height, "edge")).toEqual(idle);
    expect(mergeSpan(height, "merge")).toEqual(merging);
  });

  test("the edge bands are open at their inner boundary", () => {
    expect(dropZoneFor(100, 22, "edge")).toBe("edge");
    expect(dropZoneFor(100, 22.5, "edge")).toBe("merge");
    expect(dropZoneFor(100, 12.5, "merge")).toBe("merge");
    expect(dropZoneFor(100, 88, "merge")).toBe("edge");
    expect(dropZoneFor(60, 46, "edge")).toBe("edge");
    expect(dropZoneFor(60, 4, "merge")).toBe("edge");
  });
});

describe("in-group reorder", () => {
  test.each([
    { ids: ["a", "b", "c"], dragged: "a", target: "c", next: ["b", "c", "a"] },
    { ids: ["a", "b", "c"], dragged: "c", target: "a", next: ["c", "a", "b"] },
    { ids: ["a", "b", "c"], dragged: "b", target: "group", next: null },
    { ids: ["a", "b"], dragged: "a", target: "a", next: null },
  ])("$dragged onto $target in $ids", ({ ids, dragged, target, next }) => {
    expect(reorderedWithinGroup(ids, dragged, target)).toEqual(next);
  });
});

describe("column drop", () => {
  const reordered = (order: number[], from: number, to: number) => {
    const next = [...order];
    const [moved] = next.splice(from, 1);
    next.splice(to, 0, moved!);
    return next;
  };
  test.each([
    { from: 0, onto: 2, order: [1, 2, 0, 3], gap: 3 },
    { from: 3, onto: 1, order: [0, 3, 1, 2], gap: 1 },
    { from: 1, onto: 0, order: [1, 0, 2, 3], gap: 0 },
  ])("column $from dropped on $onto", ({ from, onto, order, gap }) => {
    expect(reordered([0, 1, 2, 3], from, columnDropIndex(from, onto))).toEqual(order);
    expect(columnGapFor(from, onto)).toBe(gap);
  });
  test("over itself or nothing there is no gap", () => {
    expect(columnGapFor(2, 2)).toBe(-1);
    expect(columnGapFor(2, null)).toBe(-1);
  });
});
