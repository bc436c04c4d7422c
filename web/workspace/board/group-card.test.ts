import { describe, expect, test } from "vitest";
import { deleteGroupText } from "./group-card";

describe("the delete-group confirmation", () => {
  test.each([
    [0, "This group has no captures."],
    [1, "The 1 capture inside will be moved to your archive."],
    [3, "The 3 captures inside will be moved to your archive."],
  ])("a group of %i: %s", (count, text) => {
    expect(deleteGroupText(count)).toBe(text);
  });
});
