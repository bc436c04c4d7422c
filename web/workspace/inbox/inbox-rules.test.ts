import { describe, expect, test } from "vitest";
import { clickInboxCard, draggedInboxIds, inboxAge, sortInbox, type InboxClick } from "./inbox-rules";

const NOW = Date.parse("2026-03-10T12:00:00Z");
const ago = (ms: number) => new Date(NOW - ms).toISOString();
const MIN = 60_000;

describe("inbox age", () => {
  test.each([
    [59_000, "now"],
    [MIN, "1m"],
    [59 * MIN + 59_000, "59m"],
    [90 * MIN, "1h"],
    [23 * 60 * MIN + 59 * MIN, "23h"],
    [49 * 60 * MIN, "2d"],
    [-5 * MIN, "now"],
  ])("%i ms ago reads %s", (elapsed, label) => {
    expect(inboxAge(ago(elapsed), NOW)).toBe(label);
  });
});

describe("inbox sort", () => {
  const captures = [
    { id: "w-old", title: "beta", source: "web", createdAt: ago(3 * MIN) },
    { id: "f-new", title: "", source: "file", createdAt: ago(1 * MIN) },
    { id: "w-new", title: "  alpha", source: "web", createdAt: ago(2 * MIN) },
    { id: "f-old", title: "Zulu", source: "file", createdAt: ago(4 * MIN) },
  ] as const;
  const ids = (sort: Parameters<typeof sortInbox>[1]) => sortInbox(captures.map((c) => ({ ...c })), sort).map((c) => c.id);

  test.each([
    ["newest", ["f-new", "w-new", "w-old", "f-old"]],
    ["oldest", ["f-old", "w-old", "w-new", "f-new"]],
    // An empty title sorts as "Untitled"; titles are trimmed first.
    ["alpha", ["w-new", "w-old", "f-new", "f-old"]],
    ["source", ["f-new", "f-old", "w-new", "w-old"]],
  ] as const)("%s", (sort, expected) => {
    expect(ids(sort)).toEqual(expected);
  });
});

describe("clicking an inbox card", () => {
  const order = ["a", "b", "c", "d", "e"];
  const click = (overrides: Partial<InboxClick>) => {
    const result = clickInboxCard({ id: "c", shift: false, toggle: false, anchor: null, selected: new Set(), currentId: null, order, ...overrides });
    return { selected: [...result.selected].sort(), anchor: result.anchor, currentId: result.currentId };
  };

  test.each<[string, Partial<InboxClick>, { selected: string[]; anchor: string | null; currentId: string | null }]>([
    ["a plain click selects one and anchors it", {}, { selected: ["c"], anchor: "c", currentId: "c" }],
    ["Shift adds the range in list order, both ends, keeping the anchor", { id: "b", shift: true, anchor: "e", selected: new Set(["a"]) }, { selected: ["a", "b", "c", "d", "e"], anchor: "e", currentId: "b" }],
    ["Shift without an anchor is a plain click", { shift: true }, { selected: ["c"], anchor: "c", currentId: "c" }],
    ["Shift with an anchor no longer listed is a plain click", { shift: true, anchor: "gone" }, { selected: ["c"], anchor: "c", currentId: "c" }],
    ["Ctrl adds and anchors", { toggle: true, selected: new Set(["a"]), anchor: "a" }, { selected: ["a", "c"], anchor: "c", currentId: "c" }],
    ["Ctrl removes a selected one", { toggle: true, selected: new Set(["a", "c"]) }, { selected: ["a"], anchor: "c", currentId: "c" }],
    ["the open card clicked again closes it", { currentId: "c", selected: new Set(["c"]) }, { selected: [], anchor: null, currentId: null }],
    ["the open card with a wider selection narrows to it", { currentId: "c", selected: new Set(["b", "c"]) }, { selected: ["c"], anchor: "c", currentId: "c" }],
  ])("%s", (_name, input, expected) => {
    expect(click(input)).toEqual(expected);
  });
});

describe("the ids a drag carries", () => {
  const order = ["a", "b", "c"];
  test.each([
    ["a selected card carries the selection in list order", "c", ["c", "a"], ["a", "c"]],
    ["an unselected card carries itself alone", "b", ["a", "c"], ["b"]],
  ])("%s", (_name, id, selected, expected) => {
    expect(draggedInboxIds(id, new Set(selected), order)).toEqual(expected);
  });
});
