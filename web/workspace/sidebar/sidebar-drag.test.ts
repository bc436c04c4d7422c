import { describe, expect, test } from "vitest";
import { dropLineFor, nextCategoryGap, nextProjectDrop, type ProjectDropPosition } from "./sidebar-drag";

// Two root projects (middles 10, 30), category k at 50 with projects at 70 and 90.
const rows = [
  { projectId: "a", categoryId: null, middle: 10 },
  { projectId: "b", categoryId: null, middle: 30 },
  { projectId: "c", categoryId: "k", middle: 70 },
  { projectId: "d", categoryId: "k", middle: 90 },
];
const categories = [{ categoryId: "k", top: 50 }];

describe("project drop position", () => {
  test.each<{ case: string; previous: ProjectDropPosition | null; y: number; expected: ProjectDropPosition | null }>([
    { case: "first move", previous: null, y: 20, expected: { slot: 1, categoryId: null, index: 0 } },
    { case: "into the category", previous: { slot: 1, categoryId: null, index: 1 }, y: 80, expected: { slot: 3, categoryId: "k", index: 1 } },
    { case: "jitter below a middle is ignored", previous: { slot: 1, categoryId: null, index: 1 }, y: 33, expected: null },
    { case: "5 px past the middle moves", previous: { slot: 1, categoryId: null, index: 0 }, y: 36, expected: { slot: 2, categoryId: null, index: 1 } },
    { case: "jitter above a middle is ignored", previous: { slot: 2, categoryId: null, index: 2 }, y: 27, expected: null },
    { case: "same slot, nothing", previous: { slot: 2, categoryId: null, index: 2 }, y: 40, expected: null },
  ])("$case", ({ previous, y, expected }) => {
    expect(nextProjectDrop(rows, categories, "a", previous, y)).toEqual(expected);
  });

  test.each([
    { position: { slot: 3, categoryId: "k", index: 0 }, line: { kind: "project", id: "c", edge: "top" } },
    { position: { slot: 4, categoryId: "k", index: 2 }, line: { kind: "project", id: "d", edge: "bottom" } },
    { position: { slot: 0, categoryId: null, index: 0 }, line: { kind: "root" }, dragged: "b", only: [rows[1]!] },
    { position: { slot: 0, categoryId: "k", index: 0 }, line: { kind: "category", id: "k" }, only: [rows[0]!] },
  ])("drop line for $position.categoryId at $position.index", ({ position, line, dragged = "a", only = rows }) => {
    expect(dropLineFor(only, dragged, position)).toEqual(line);
  });
});

describe("category gap", () => {
  test.each([
    { previous: null, y: 5, expected: 0 },
    { previous: 0, y: 12, expected: null },
    { previous: 0, y: 16, expected: 1 },
    { previous: 2, y: 27, expected: null },
    { previous: 2, y: 24, expected: 1 },
  ])("from $previous at $y", ({ previous, y, expected }) => {
    expect(nextCategoryGap([10, 30], previous, y)).toEqual(expected);
  });
});
