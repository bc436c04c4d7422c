import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import type { GroupMeta } from "../../foundation/app-store";
import type { Group } from "../../foundation/records";
import { createGroupMetaSaver, GROUP_META_SAVE_DELAY_MS } from "./group-meta-save";
import { makeGroup } from "./test-board-api";

beforeEach(() => vi.useFakeTimers());
afterEach(() => vi.useRealTimers());

/** A saver over a group list of its own; `answer` decides how each send ends. */
function saverOver(groups: Group[], answer: () => Promise<unknown> = () => Promise.resolve()) {
  const state = { groups };
  const sent: [string, GroupMeta][] = [];
  const saver = createGroupMetaSaver({
    groups: () => state.groups,
    setGroups: (update) => {
      state.groups = typeof update === "function" ? update(state.groups) : update;
    },
    send: (id, meta) => {
      sent.push([id, meta]);
      return answer();
    },
  });
  let map: Record<string, GroupMeta> = Object.fromEntries(groups.map((g) => [g.id, { title: g.title, notes: g.notes }]));
  const edit = (id: string, meta: Partial<GroupMeta>) => {
    const before = map;
    map = { ...map, [id]: { ...map[id]!, ...meta } };
    saver.changed(before, map);
  };
  return { state, sent, saver, edit };
}

describe("group title and notes saving", () => {
  it("sends the last of a run of edits once, 800 ms after it, and keeps the saved values on the record", async () => {
    const { state, sent, edit } = saverOver([makeGroup("g", ["a", "b"], { title: "Old", notes: "n" }), makeGroup("h", ["c", "d"])]);
    for (const title of ["N", "Ne", "New"]) {
      edit("g", { title });
      await vi.advanceTimersByTimeAsync(GROUP_META_SAVE_DELAY_MS - 100);
    }
    expect(sent).toEqual([]);
    await vi.advanceTimersByTimeAsync(100);
    expect(sent).toEqual([["g", { title: "New", notes: "n" }]]);
    expect(state.groups[0]).toMatchObject({ title: "New", notes: "n" });
    // Later changes of the map that leave this entry alone send nothing again.
    edit("h", { title: "" });
    await vi.advanceTimersByTimeAsync(GROUP_META_SAVE_DELAY_MS * 2);
    expect(sent).toHaveLength(1);
  });

  it("sends at once on a flush, not again when the timer would have fired or while the first is on its way", async () => {
    let finish: () => void = () => {};
    const { sent, saver, edit } = saverOver([makeGroup("g", ["a", "b"])], () => new Promise<void>((r) => (finish = r)));
    edit("g", { title: "Typed" });
    saver.flush();
    expect(sent).toEqual([["g", { title: "Typed", notes: "" }]]);
    edit("g", { title: "Typed!" });
    edit("g", { title: "Typed" });
    await vi.advanceTimersByTimeAsync(GROUP_META_SAVE_DELAY_MS * 2);
    expect(sent).toHaveLength(1);
    finish();
    await vi.advanceTimersByTimeAsync(0);
    saver.flush();
    expect(sent).toHaveLength(1);
  });

  it("sends an edit of a group the page no longer shows, as after a switch of workspace", async () => {
    const { state, sent, saver, edit } = saverOver([makeGroup("g", ["a", "b"])]);
    edit("g", { notes: "Kept" });
    state.groups = [];
    saver.flush();
    expect(sent).toEqual([["g", { title: "", notes: "Kept" }]]);
  });

  it("logs a refused save and leaves the record as it was", async () => {
    vi.spyOn(console, "error").mockImplementation(() => {});
    const { state, edit } = saverOver([makeGroup("g", ["a", "b"], { title: "Old" })], () => Promise.reject(new Error("Broken")));
    edit("g", { title: "New" });
    await vi.advanceTimersByTimeAsync(GROUP_META_SAVE_DELAY_MS);
    expect(console.error).toHaveBeenCalledWith("Failed to persist board layout:", expect.any(Error));
    expect(state.groups[0]!.title).toBe("Old");
  });
});
