import { describe, expect, it } from "vitest";
import type { Capture, Group } from "../../foundation/records";
import { makeCapture } from "../../foundation/test-records";
import { buildBoardSlots } from "./board-items";
import {
  addToColumn,
  columnRemoval,
  columnReorder,
  inboxToBoard,
  moveToSlot,
  placed,
  placementsByKind,
  removalFromGroup,
  type BoardSlots,
  type Placement,
} from "./board-operations";
import { makeGroup } from "./test-board-api";

const at = (id: string, boardColumn: number | null, fi: string | null = null): Capture => makeCapture(id, { boardColumn, fi });

function board(captures: Capture[], groups: Group[] = [], columnCount = 3): BoardSlots {
  return {
    slots: buildBoardSlots(captures, groups, columnCount),
    groupsById: new Map(groups.map((group) => [group.id, group] as const)),
    columnCount,
  };
}

const show = (placements: Placement[]) => placements.map((p) => `${p.dropId}@${p.column}:${p.fi}`);

describe("moveToSlot", () => {
  const column = [at("a", 0, "a0"), at("b", 0, "a1"), at("c", 0, "a2"), at("x", 1, "a0")];
  it.each<[string, string, number, string | null, "before" | "after" | null, string[]]>([
    ["after a target, between it and the next", "x", 0, "a", "after", ["x@0:a0V"]],
    ["before the first", "x", 0, "a", "before", ["x@0:Zz"]],
    ["to the end without a target", "a", 0, null, null, ["a@0:a3"]],
    ["to an empty column", "a", 2, null, null, ["a@2:a0"]],
    ["beyond the last column, clamped", "x", 9, null, null, ["x@2:a0"]],
    ["a target in another column: after its last", "x", 0, "nowhere", "after", ["x@0:a3"]],
    ["already right below the target: nothing", "b", 0, "a", "after", []],
    ["already right above the target: nothing", "a", 0, "b", "before", []],
    ["onto itself: nothing", "b", 0, "b", "after", []],
    ["a capture still being created: nothing", "pending-1", 0, null, null, []],
    ["a group still being made: nothing", "group:temp-1", 0, null, null, []],
  ])("%s", (_name, dropId, target, targetId, edge, expected) => {
    expect(show(moveToSlot(board(column), dropId, target, targetId, edge))).toEqual(expected);
  });

  it("re-keys two equal neighbours to make room between them", () => {
    const equal = board([at("a", 0, "a1"), at("b", 0, "a1"), at("x", 1)]);
    const placements = moveToSlot(equal, "x", 0, "a", "after");
    const byId = Object.fromEntries(placements.map((p) => [p.dropId, p.fi]));
    expect(Object.keys(byId).sort()).toEqual(["b", "x"]);
    expect(byId.x! > "a1" && byId.x! < byId.b!).toBe(true);
  });
});

describe("column edges and the inbox", () => {
  it.each<[string, Capture[], "top" | "bottom", string[]]>([
    ["top of a column starting at a0", [at("a", 0, "a0")], "top", ["n@0:Zz"]],
    ["bottom of a column ending at a0", [at("a", 0, "a0")], "bottom", ["n@0:a1"]],
    ["an empty column", [], "top", ["n@0:a0"]],
  ])("%s", (_name, captures, placement, expected) => {
    expect(show(addToColumn(board(captures), "n", 0, placement))).toEqual(expected);
  });

  it("puts an inbox capture at the top of the clamped column", () => {
    expect(inboxToBoard(board([at("a", 2, "a0")]), "i", 5)).toEqual({ placements: [], column: 2, fi: "Zz" });
  });
});

describe("removalFromGroup", () => {
  const captures = [at("a", null), at("b", null), at("c", null), at("d", 1, "a5")];
  it("puts the capture right below its group, which keeps the others", () => {
    const group = makeGroup("g", ["a", "b", "c"], { boardColumn: 1, fi: "a1" });
    const removal = removalFromGroup(board(captures, [group]), group, "a", 1);
    expect(removal.dissolves).toBe(false);
    expect(show(removal.placements)).toEqual(["a@1:a2"]);
    expect(removal.groups([group])[0]!.captureIds).toEqual(["b", "c"]);
  });

  it("dissolves a group of two in place: the other member takes the group's key", () => {
    const group = makeGroup("g", ["a", "b"], { boardColumn: 1, fi: "a1" });
    const removal = removalFromGroup(board(captures, [group]), group, "a", 1);
    expect(removal.dissolves).toBe(true);
    expect(show(removal.placements)).toEqual(["a@1:a2", "b@1:a1"]);
    expect(removal.groups([group])).toEqual([]);
  });
});

describe("column operations", () => {
  const groups = [makeGroup("g", ["p", "q"], { boardColumn: 2, fi: "a0" })];
  const records = { captures: [at("a", 0, "a0"), at("b", 1, "a0"), at("c", 2, "a1"), at("p", null), at("q", null)], groups };
  const layout = { count: 3, names: ["One", "Two", "Three"], collapsed: [0] };

  it("reordering moves every card of a moved column with its key, and the names and collapsed marks", () => {
    const { plan, placements } = columnReorder(records, layout, 0, 2);
    expect(plan).toMatchObject({ names: ["Two", "Three", "One"], collapsed: [2] });
    expect(show(placements).sort()).toEqual(["a@2:a0", "b@0:a0", "c@1:a1", "group:g@1:a0"]);
  });

  it("removing a column puts its cards after the receiving column's last, and renumbers the rest", () => {
    const { plan, placements } = columnRemoval(records, layout, 1);
    expect(plan).toMatchObject({ receiving: 0, names: ["One", "Three"] });
    expect(show(placements).sort()).toEqual(["b@0:a1", "c@1:a1", "group:g@1:a0"]);
  });
});

describe("writing placements", () => {
  it("splits by kind, drops groups outside the scope, and sets column and key on the records", () => {
    const group = makeGroup("g", ["a", "b"]);
    const byKind = placementsByKind(
      [
        { dropId: "a", column: 1, fi: "a3" },
        { dropId: "group:g", column: 2, fi: "a0" },
        { dropId: "group:other", column: 0, fi: "a0" },
      ],
      new Map([["g", group]]),
    );
    expect([[...byKind.captures.keys()], [...byKind.groups.keys()]]).toEqual([["a"], ["g"]]);
    const list = placed([at("a", null), at("b", 0, "a0")], byKind.captures);
    expect(list.map((c) => [c.id, c.boardColumn, c.fi])).toEqual([
      ["a", 1, "a3"],
      ["b", 0, "a0"],
    ]);
  });
});
