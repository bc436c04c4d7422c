import { act, renderHook } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, test, vi } from "vitest";
import type { Category, Project } from "../../foundation/records";
import { buildSidebarTree } from "./sidebar-order";
import { useStagedTree } from "./use-staged-tree";

// Categories of nine projects each: ten rows apiece.
function treeOf(categoryCount: number, prefix = "k") {
  const categories = Array.from({ length: categoryCount }, (_, c) => ({ id: `${prefix}${c}`, sortOrder: c, parentId: null }) as Category);
  const projects = categories.flatMap((category) => Array.from({ length: 9 }, (_, p) => ({ id: `${category.id}.${p}`, categoryId: category.id }) as Project));
  return buildSidebarTree(projects, categories, undefined, undefined, undefined);
}

// Requested frames by handle; a handle is never reused, so a late cancel cannot hit a newer frame.
let frames = new Map<number, FrameRequestCallback>();
let lastHandle = 0;
const nextFrame = () =>
  act(() => {
    const due = [...frames.values()];
    frames = new Map();
    for (const callback of due) callback(performance.now());
  });

beforeEach(() => {
  frames = new Map();
  vi.stubGlobal("requestAnimationFrame", (callback: FrameRequestCallback) => {
    frames.set(++lastHandle, callback);
    return lastHandle;
  });
  vi.stubGlobal("cancelAnimationFrame", (handle: number) => frames.delete(handle));
});
afterEach(() => vi.unstubAllGlobals());

describe("a long sidebar tree shown over frames", () => {
  const shownIds = (tree: ReturnType<typeof treeOf>) => tree.categories.map((node) => node.category.id);

  test("no rows in the render the tree arrives in, thirty in the next frame, thirty more each frame; then every change at once until another workspace's tree", async () => {
    const { result, rerender } = renderHook(({ tree, workspaceId }) => useStagedTree(tree, workspaceId), {
      initialProps: { tree: treeOf(7), workspaceId: "w1" },
    });
    expect(shownIds(result.current)).toEqual([]);
    await nextFrame();
    expect(shownIds(result.current)).toEqual(["k0", "k1", "k2"]);
    await nextFrame();
    expect(shownIds(result.current)).toEqual(["k0", "k1", "k2", "k3", "k4", "k5"]);
    await nextFrame();
    expect(shownIds(result.current)).toHaveLength(7);

    // Whole once: a tree grown by far more than a frame's rows shows at once.
    rerender({ tree: treeOf(12), workspaceId: "w1" });
    expect(shownIds(result.current)).toHaveLength(12);

    rerender({ tree: treeOf(7, "other"), workspaceId: "w2" });
    expect(shownIds(result.current)).toEqual([]);
    await nextFrame();
    expect(shownIds(result.current)).toEqual(["other0", "other1", "other2"]);
  });

  test("an empty tree (the categories still being read) does not end the staging", async () => {
    const { result, rerender } = renderHook(({ tree }) => useStagedTree(tree, "w1"), { initialProps: { tree: treeOf(0) } });
    await nextFrame();
    rerender({ tree: treeOf(7) });
    await nextFrame();
    expect(shownIds(result.current)).toEqual(["k0", "k1", "k2"]);
  });
});
