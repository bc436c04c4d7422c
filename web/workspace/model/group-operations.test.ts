import { describe, expect, it } from "vitest";
import type { Capture, Group } from "../../foundation/records";
import { makeCapture } from "../../foundation/test-records";
import { buildBoardSlots, columnPositions } from "./board-items";
import { placed, placementsByKind, type BoardSlots, type Placement } from "./board-operations";
import { dropTargetOf, membersBack, reorderedIds, restoredGroup, ungroupPlacements } from "./group-operations";
import { makeGroup } from "./test-board-api";

const at = (id: string, boardColumn: number | null, fi: string | null = null): Capture => makeCapture(id, { boardColumn, fi });

function board(captures: Capture[], groups: Group[], columnCount = 2): BoardSlots {
  return {
    slots: buildBoardSlots(captures, groups, columnCount),
    groupsById: new Map(groups.map((group) => [group.id, group] as const)),
    columnCount,
  };
}

/** The column's drop ids after the placements are written and the group is gone. */
function columnAfter(captures: Capture[], groups: Group[], ungrouped: Group, placements: Placement[], column = 0): { ids: string[]; keys: string[] } {
  const rest = groups.filter((g) => g.id !== ungrouped.id);
  const byKind = placementsByKind(placements, new Map(rest.map((g) => [g.id, g] as const)));
  const slots = buildBoardSlots(placed(captures, byKind.captures), placed(rest, byKind.groups), 2)[column]!;
  const positions = columnPositions(slots, new Map(placed(rest, byKind.groups).map((g) => [g.id, g] as const)));
  return { ids: positions.map((p) => p.dropId), keys: positions.map((p) => p.key) };
}

describe("ungroupPlacements", () => {
  it.each<[string, Capture[], string[], string | null, Group[], string[]]>([
    [
      "the stack keeps its order before the next card, whatever the list order",
      [at("c", null), at("b", null), at("a", null), at("x", 0, "a0"), at("y", 0, "a2")],
      ["a", "b", "c"],
      "a1",
      [],
      ["x", "a", "b", "c", "y"],
    ],
    [
      "equal keys around the group are re-keyed so no two cards share one",
      [at("a", null), at("b", null), at("x", 0, "a1"), at("y", 0, "a1")],
      ["a", "b"],
      "a1",
      [],
      ["a", "b", "x", "y"],
    ],
    [
      "a group at the end of its column",
      [at("b", null), at("a", null), at("x", 0, "a0")],
      ["a", "b"],
      "a3",
      [],
      ["x", "a", "b"],
    ],
    [
      "a member that showed alone goes back into the stack's order",
      [at("b", 0, "a5"), at("x", 0, "a2")],
      ["a", "b"],
      "a1",
      [],
      ["b", "x"],
    ],
    [
      "a group before another group with the same key",
      [at("a", null), at("b", null), at("p", null), at("q", null)],
      ["a", "b"],
      "a0",
      [makeGroup("h", ["p", "q"], { boardColumn: 0, fi: "a0" })],
      ["a", "b", "group:h"],
    ],
  ])("%s", (_name, captures, members, fi, others, expected) => {
    const group = makeGroup("g", members, { boardColumn: 0, fi });
    const groups = [group, ...others];
    const placements = ungroupPlacements(board(captures, groups), group, 0);
    const after = columnAfter(captures, groups, group, placements);
    expect(after.ids).toEqual(expected);
    expect(new Set(after.keys).size).toBe(after.keys.length);
    expect([...after.keys].sort()).toEqual(after.keys);
  });

  it("gives the first member the group's key and the next members keys up to the next card's", () => {
    const captures = [at("b", null), at("a", null), at("c", null), at("x", 0, "a2")];
    const group = makeGroup("g", ["a", "b", "c"], { boardColumn: 0, fi: "a1" });
    const placements = ungroupPlacements(board(captures, [group]), group, 0);
    const keys = new Map(placements.map((p) => [p.dropId, p.fi]));
    expect(keys.get("a")).toBe("a1");
    const sequence = ["a1", keys.get("b")!, keys.get("c")!, "a2"];
    expect(new Set(sequence).size).toBe(4);
    expect([...sequence].sort()).toEqual(sequence);
    expect(placements.map((p) => p.dropId).sort()).toEqual(["a", "b", "c"]);
  });

  it("uses the column the group shows in when it has none of its own", () => {
    const group = makeGroup("g", ["a", "b"], { boardColumn: null, fi: null });
    expect(ungroupPlacements(board([at("a", null), at("b", null)], [group]), group, 1).map((p) => p.column)).toEqual([1, 1]);
  });
});

describe("small rules", () => {
  it("reorders as the data server does: listed members first, the others after, strangers ignored", () => {
    expect(reorderedIds(["a", "b", "c", "d"], ["c", "x", "a", "c"])).toEqual(["c", "a", "b", "d"]);
  });

  it("reads a drop target as a group by its id or its drop id, else as a capture", () => {
    const groups = new Map([["g", makeGroup("g", ["a", "b"])]]);
    expect([dropTargetOf("g", groups), dropTargetOf("group:h", groups), dropTargetOf("a", groups)]).toEqual([
      { kind: "group", groupId: "g" },
      { kind: "group", groupId: "h" },
      { kind: "capture", captureId: "a" },
    ]);
  });

  it("gives a member that comes back from a deleted group the group's place when it had none", () => {
    const group = makeGroup("g", ["a", "b"], { boardColumn: 2, fi: "a4" });
    expect(membersBack([at("a", null), at("b", 1, "a0")], group, -1).map((c) => [c.id, c.boardColumn, c.fi])).toEqual([
      ["a", 2, "a4"],
      ["b", 1, "a0"],
    ]);
  });
});

describe("putting a group back", () => {
  it("puts a removed group back where the data server's order has it, and replaces one still there", () => {
    const [a, b, c] = [1, 2, 3].map((n) => makeGroup(`g${n}`, ["x", "y"], { sortOrder: n }));
    expect(restoredGroup([a!, c!], b!).map((g) => g.id)).toEqual(["g1", "g2", "g3"]);
    expect(restoredGroup([a!, b!], c!).map((g) => g.id)).toEqual(["g1", "g2", "g3"]);
    expect(restoredGroup([a!, { ...b!, captureIds: ["x"] }], b!)[1]!.captureIds).toEqual(["x", "y"]);
  });
});
