import { describe, expect, it } from "vitest";
import { activeWorkspaceOf } from "./data-derive";
import { makeWorkspace } from "./test-records";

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
