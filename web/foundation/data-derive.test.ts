import { describe, expect, it } from "vitest";
import { activeWorkspaceOf, workspaceInboxOf } from "./data-derive";
import type { CaptureStatus } from "./records";
import { makeCapture, makeWorkspace } from "./test-records";

describe("activeWorkspaceOf", () => {
  const placeholder = makeWorkspace("temp-1700000000000");
  it.each<[string, string[], string, string | null]>([
    ["the chosen one", ["w1", "w2"], "w2", "w2"],
    ["the first for an id that is gone", ["w1", "w2"], "gone", "w1"],
    ["none without workspaces", [], "", null],
    ["never one still being created, chosen or first", ["temp-1700000000000", "w1"], "temp-1700000000000", "w1"],
    ["none while the only one is still being created", ["temp-1700000000000"], "", null],
  ])("is %s", (_name, ids, chosen, expected) => {
    const list = ids.map((id) => (id === placeholder.id ? placeholder : makeWorkspace(id)));
    expect(activeWorkspaceOf(list, chosen)?.id ?? null).toBe(expected);
  });
});

describe("workspaceInboxOf", () => {
  const capture = (id: string, status: CaptureStatus, title = id) => makeCapture(id, { status, title });
  it.each<[string, ReturnType<typeof capture>[], ReturnType<typeof capture>[] | undefined, string[]]>([
    ["the loaded inbox before the workspace's own read arrives", [capture("a", "inbox"), capture("b", "ready")], undefined, ["a"]],
    ["inbox captures the loaded list does not hold, after its own", [capture("a", "inbox")], [capture("z", "inbox"), capture("a", "inbox")], ["a", "z"]],
    // Archived or moved on the page a moment ago, while the read still says inbox.
    ["never one the loaded list has taken out of the inbox", [capture("a", "archived"), capture("b", "ready")], [capture("a", "inbox"), capture("b", "inbox")], []],
    ["never one the read holds with another status", [], [capture("a", "archived"), capture("b", "inbox")], ["b"]],
  ])("holds %s", (_name, loaded, workspaceInbox, expected) => {
    expect(workspaceInboxOf(loaded, workspaceInbox).map((c) => c.id)).toEqual(expected);
  });

  it("takes the loaded list's record, which carries the page's latest edits", () => {
    const [listed] = workspaceInboxOf([capture("a", "inbox", "edited")], [capture("a", "inbox", "as read")]);
    expect(listed?.title).toBe("edited");
  });
});
