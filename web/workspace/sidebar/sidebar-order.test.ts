import { describe, expect, test } from "vitest";
import type { Category, Project } from "../../foundation/records";
import { buildSidebarTree, categoryOrderAfterDrop, insertedAt, orderedByList, treeWithin } from "./sidebar-order";

const project = (id: string, categoryId: string | null = null) => ({ id, categoryId }) as Project;
const category = (id: string, sortOrder: number, parentId: string | null = null) => ({ id, sortOrder, parentId }) as Category;
const ids = (list: { id: string }[]) => list.map((item) => item.id);

describe("display order", () => {
  test.each([
    { list: undefined, expected: ["a", "b", "c"] },
    { list: [], expected: ["a", "b", "c"] },
    { list: ["c", "a"], expected: ["c", "a", "b"] },
    { list: ["gone", "b"], expected: ["b", "a", "c"] },
  ])("listed first, the rest in cache order: $list", ({ list, expected }) => {
    expect(ids(orderedByList([project("a"), project("b"), project("c")], list))).toEqual(expected);
  });

  test("categories nest by parent, children by sortOrder, top level by the saved list then sortOrder", () => {
    const categories = [category("k1", 3), category("k2", 1), category("k3", 2), category("c2", 2, "k1"), category("c1", 1, "k1"), category("orphan", 0, "missing")];
    const projects = [project("p1"), project("p2", "k1"), project("p3", "k1"), project("p4", "c1"), project("p5", "deleted")];
    const tree = buildSidebarTree(projects, categories, ["p5"], ["k1"], { k1: ["p3"] });
    expect(ids(tree.uncategorised)).toEqual(["p5", "p1"]);
    expect(tree.categories.map((node) => node.category.id)).toEqual(["k1", "orphan", "k2", "k3"]);
    const [k1] = tree.categories;
    expect(ids(k1!.projects)).toEqual(["p3", "p2"]);
    expect(k1!.children.map((node) => [node.category.id, ids(node.projects)])).toEqual([["c1", ["p4"]], ["c2", []]]);
  });

  test("a parent loop in stored data ends", () => {
    const tree = buildSidebarTree([], [category("a", 0, "b"), category("b", 0, "a")], undefined, undefined, undefined);
    expect(tree.categories).toEqual([]);
  });
});

describe("a long tree shown over several frames", () => {
  // Two root projects; k1 holds two projects and a child category with one (five rows), k2 none.
  const tree = buildSidebarTree(
    [project("r1"), project("r2"), project("a", "k1"), project("b", "k1"), project("c", "c1")],
    [category("k1", 0), category("c1", 0, "k1"), category("k2", 1)],
    undefined,
    undefined,
    undefined,
  );
  const shown = (rows: number) => {
    const part = treeWithin(tree, rows);
    return { whole: part === tree, projects: ids(part.uncategorised), categories: part.categories.map((node) => node.category.id) };
  };

  test.each([
    { rows: 0, expected: { whole: false, projects: ["r1"], categories: [] }, case: "no rows: still the first entry" },
    { rows: 1, expected: { whole: false, projects: ["r1"], categories: [] }, case: "one row" },
    { rows: 6, expected: { whole: false, projects: ["r1", "r2"], categories: [] }, case: "a category only whole, with its child" },
    { rows: 7, expected: { whole: false, projects: ["r1", "r2"], categories: ["k1"] }, case: "room for the first category" },
    { rows: 8, expected: { whole: true, projects: ["r1", "r2"], categories: ["k1", "k2"] }, case: "all of it" },
  ])("$case", ({ rows, expected }) => {
    expect(shown(rows)).toEqual(expected);
  });

  test("a first category larger than the rows allowed is shown whole", () => {
    const categoriesOnly = buildSidebarTree([project("a", "k1"), project("b", "k1")], [category("k1", 0), category("k2", 1)], undefined, undefined, undefined);
    expect(treeWithin(categoriesOnly, 1).categories.map((node) => node.category.id)).toEqual(["k1"]);
  });
});

describe("drops", () => {
  test.each([
    { order: ["a", "b", "c"], gap: 0, expected: null, case: "onto its own place" },
    { order: ["a", "b", "c"], gap: 1, expected: null, case: "just below itself" },
    { order: ["a", "b", "c"], gap: 3, expected: ["b", "c", "a"], case: "to the end" },
    { order: ["a", "b", "c"], gap: 2, expected: ["b", "a", "c"], case: "one down" },
    { order: ["b", "c", "a"], gap: 0, expected: ["a", "b", "c"], case: "to the top" },
    { order: ["b", "c"], gap: 0, expected: null, case: "not in the list" },
  ])("category $case", ({ order, gap, expected }) => {
    expect(categoryOrderAfterDrop(order, "a", gap)).toEqual(expected);
  });

  test.each([
    { list: ["a", "b"], index: 0, expected: ["x", "a", "b"] },
    { list: ["a", "x", "b"], index: 2, expected: ["a", "b", "x"] },
    { list: [], index: 5, expected: ["x"] },
  ])("project inserted at $index of $list", ({ list, index, expected }) => {
    expect(insertedAt(list, "x", index)).toEqual(expected);
  });
});
