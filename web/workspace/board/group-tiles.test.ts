import { describe, expect, test } from "vitest";
import { balancedTiles, tileWeight } from "./group-tiles";

describe("group tiles", () => {
  test.each([
    { weights: [190, 40, 40], left: [0], right: [1, 2] },
    { weights: [40, 40], left: [0], right: [1] },
    // Everything would go left: the last one moves over.
    { weights: [10, 10, 100], left: [0, 1], right: [2] },
    { weights: [1, 1, 1, 1000], left: [0, 1, 2], right: [3] },
    { weights: [150], left: [0], right: [] },
  ])("$weights go $left left and $right right", ({ weights, left, right }) => {
    expect(balancedTiles(weights)).toEqual({ left, right });
  });

  test("a single column is never left empty while the other holds more than one", () => {
    for (let seed = 1; seed < 200; seed += 1) {
      const weights = Array.from({ length: 2 + (seed % 5) }, (_, i) => ((seed * (i + 7) * 37) % 400) + 1);
      const { left, right } = balancedTiles(weights);
      expect(left.length + right.length).toBe(weights.length);
      expect(left.length > 0 && right.length > 0).toBe(true);
    }
  });

  test.each([
    [{ hasPicture: true, hasText: true, hasFootnote: false }, 190],
    [{ hasPicture: false, hasText: true, hasFootnote: true }, 70],
    [{ hasPicture: false, hasText: false, hasFootnote: false }, 40],
  ])("weight of %o is %i", (content, weight) => {
    expect(tileWeight(content)).toBe(weight);
  });
});
