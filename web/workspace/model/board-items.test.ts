import { describe, expect, it } from "vitest";
import type { Capture } from "../../foundation/records";
import { makeCapture } from "../../foundation/test-records";
import {
  buildBoardSlots,
  columnIndexByDropId,
  findSlotIndex,
  groupIdByCaptureId,
  groupMemberLists,
  groupsInScope,
  inBoardPosition,
  selectedGroupCapturesOf,
  type BoardItem,
} from "./board-items";
import { makeGroup } from "./test-board-api";

const show = (slots: BoardItem[][]) =>
  slots.map((column) => column.map((item) => (item.kind === "capture" ? item.capture.id : `${item.groupId}[${item.captures.map((c) => c.id)}]`)));

const at = (id: string, boardColumn: number | null, fi: string | null = null): Capture => makeCapture(id, { boardColumn, fi });

describe("board slots", () => {
  it("places captures and groups by column and key, groups first among equal keys", () => {
    const captures = [at("a", 0), at("b", 0, "Zz"), at("c", 1, "a1"), at("d", null), at("e", 1), at("f", 1)];
    const groups = [makeGroup("g", ["e", "f"], { boardColumn: 1, fi: null })];
    expect(show(buildBoardSlots(captures, groups, 2))).toEqual([["b", "a"], ["g[e,f]", "c"]]);
  });

  it("clamps columns beyond the board and leaves unplaced captures off it", () => {
    expect(show(buildBoardSlots([at("a", 7), at("b", -2), at("c", null)], [], 4))).toEqual([["b"], [], [], ["a"]]);
  });

  it("shows a group's one visible member alone at the group's place, and hides a group with none", () => {
    const groups = [makeGroup("g", ["x", "y"], { boardColumn: 2, fi: "a5" }), makeGroup("h", ["p", "q"])];
    const slots = buildBoardSlots([at("x", null), at("z", 2, "a3")], groups, 3);
    expect(show(slots)).toEqual([[], [], ["z", "x"]]);
  });

  it("takes a group's repeated ids once and finds items by bare or group id", () => {
    const groups = [makeGroup("g", ["a", "a", "b"], { boardColumn: 1 })];
    const slots = buildBoardSlots([at("a", null), at("b", null)], groups, 2);
    expect(show(slots)).toEqual([[], ["g[a,b]"]]);
    const ids = [[], ["group:g"]];
    expect([findSlotIndex(ids, "group:g"), findSlotIndex(ids, "g"), findSlotIndex(ids, "a")]).toEqual([1, 1, -1]);
  });

  it("gives the selected group's loaded members, or null when they do not make a group", () => {
    const captures = [at("a", 0), at("b", 0), at("c", 0)];
    const groups = [makeGroup("g", ["c", "a"]), makeGroup("h", ["b", "gone"])];
    expect(selectedGroupCapturesOf("g", groups, captures)?.map((c) => c.id)).toEqual(["c", "a"]);
    expect(selectedGroupCapturesOf("c", groups, captures)?.map((c) => c.id)).toEqual(["c", "a"]);
    expect(selectedGroupCapturesOf("h", groups, captures)).toBeNull();
  });
});

describe("board lookups", () => {
  const groups = [
    makeGroup("g", ["a", "b"], { projectId: "p1" }),
    makeGroup("h", ["c", "d", "e"], { projectId: "p2" }),
    makeGroup("loose", ["f", "g"], { projectId: null }),
    makeGroup("lone", ["x"], { projectId: "p1" }),
  ];

  it.each([
    { scope: null, shown: ["g", "h", "loose", "lone"] },
    { scope: "p1", shown: ["g", "lone"] },
    { scope: "p3", shown: [] },
  ])("the groups of scope $scope are $shown", ({ scope, shown }) => {
    expect(groupsInScope(groups, scope).map((group) => group.id)).toEqual(shown);
  });

  it("lists and maps only the groups that show as groups", () => {
    expect(groupMemberLists(groups)).toEqual([["a", "b"], ["c", "d", "e"], ["f", "g"]]);
    expect(Object.fromEntries(groupIdByCaptureId(groups))).toEqual({ a: "g", b: "g", c: "h", d: "h", e: "h", f: "loose", g: "loose" });
  });

  it("finds each slot's column by drop id, and orders captures by board position", () => {
    expect(Object.fromEntries(columnIndexByDropId([["a", "group:g"], [], ["b"]]))).toEqual({ a: 0, "group:g": 0, b: 2 });
    const captures = [makeCapture("late", { boardPosition: 3 }), makeCapture("first", { boardPosition: 0 }), makeCapture("mid", { boardPosition: 1 })];
    expect(inBoardPosition(captures).map((capture) => capture.id)).toEqual(["first", "mid", "late"]);
    expect(captures.map((capture) => capture.id)).toEqual(["late", "first", "mid"]);
  });
});
