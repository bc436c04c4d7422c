import { describe, expect, it } from "vitest";
import { createQueryClient, flattenCapturePages, otherCaptureLists, queryKeys, repageCaptures, type CapturePages } from "./query-cache";
import { makeCapture } from "./test-records";

const ids = (n: number, from = 0) => Array.from({ length: n }, (_, i) => makeCapture(`c${from + i}`));

function pagesOf(sizes: number[]): CapturePages {
  let next = 0;
  const pages = sizes.map((size, index) => {
    const captures = ids(size, next);
    next += size;
    return { captures, nextCursor: index < sizes.length - 1 ? `cursor-${index + 1}` : null };
  });
  return { pages, pageParams: sizes.map((_, index) => (index === 0 ? undefined : `cursor-${index}`)) };
}

describe("capture pages", () => {
  it("flattens pages in order and keeps a capture's first place only", () => {
    const a = makeCapture("a");
    const b = makeCapture("b");
    const c = makeCapture("c");
    const data: CapturePages = {
      pages: [
        { captures: [a, b], nextCursor: "x" },
        { captures: [{ ...b, title: "later copy" }, c], nextCursor: null },
      ],
      pageParams: [undefined, "x"],
    };
    expect(flattenCapturePages(data)).toEqual([a, b, c]);
    expect(flattenCapturePages(undefined)).toEqual([]);
  });

  it.each([
    { old: [100, 100, 37], total: 238, sizes: [101, 100, 37], cursors: ["cursor-1", "cursor-2", null] },
    { old: [100, 100, 37], total: 50, sizes: [0, 13, 37], cursors: ["cursor-1", "cursor-2", null] },
    { old: [100, 100], total: 30, sizes: [0, 30], cursors: ["cursor-1", null] },
    { old: [100], total: 3, sizes: [3], cursors: [null] },
    { old: [], total: 2, sizes: [2], cursors: [null] },
    { old: [5, 5], total: 0, sizes: [0], cursors: [null] },
  ])("repages $old over $total captures as $sizes", ({ old, total, sizes, cursors }) => {
    const before = old.length > 0 ? pagesOf(old) : undefined;
    const list = ids(total, 1000);
    const after = repageCaptures(before, list)!;
    expect(after.pages.map((page) => page.captures.length)).toEqual(sizes);
    expect(after.pages.flatMap((page) => page.captures)).toEqual(list);
    expect(after.pages.map((page) => page.nextCursor)).toEqual(cursors);
    expect(after.pageParams).toHaveLength(sizes.length);
  });

  it("has no pages for an empty list without old pages", () => {
    expect(repageCaptures(undefined, [])).toBeUndefined();
  });
});

describe("keys", () => {
  it("leaves absent scope values out, so an unfiltered filter matches only the unfiltered list", () => {
    const client = createQueryClient();
    for (const key of [
      queryKeys.captures("w1"),
      queryKeys.captures("w1", "p1"),
      queryKeys.captures("w1", "p2"),
      queryKeys.captures("w2"),
      queryKeys.captureCounts("w1"),
      queryKeys.captureSearch("w1", "ab"),
    ]) {
      client.setQueryData(key, { pages: [], pageParams: [] });
    }
    const cache = client.getQueryCache();
    expect(queryKeys.captures("w1", null)).toEqual(queryKeys.captures("w1", ""));
    expect(cache.findAll({ queryKey: queryKeys.captures("w1"), exact: true }).map((q) => q.queryKey)).toEqual([
      ["captures", { workspaceId: "w1" }],
    ]);
    expect(cache.findAll({ predicate: otherCaptureLists("w1", "p1") }).map((q) => q.queryKey)).toEqual([
      ["captures", { workspaceId: "w1" }],
      ["captures", { workspaceId: "w1", projectId: "p2" }],
    ]);
    expect(cache.findAll({ predicate: otherCaptureLists("w1") }).map((q) => q.queryKey)).toEqual([
      ["captures", { workspaceId: "w1", projectId: "p1" }],
      ["captures", { workspaceId: "w1", projectId: "p2" }],
    ]);
  });
});
