import { describe, expect, test, vi } from "vitest";
import { CardHeights, cardsInBand, cardTops, ESTIMATED_CARD_HEIGHT, ESTIMATED_GROUP_HEIGHT, windowParts, type WindowPart } from "./card-heights";

const GAP = 10;

/** Lays the parts out as a flex column with `gap` does: where each card lands, and the total length. */
function layOut(parts: WindowPart[], heights: number[]) {
  const placed = new Map<number, number>();
  let y = 0;
  let first = true;
  const put = (height: number) => {
    if (!first) y += GAP;
    first = false;
    const top = y;
    y += height;
    return top;
  };
  for (const part of parts) {
    if (part.kind === "space") put(part.height);
    else for (let i = part.start; i < part.end; i += 1) placed.set(i, put(heights[i]!));
  }
  return { placed, length: y };
}

describe("column window", () => {
  const heights = [120, 300, 80, 200, 200, 50, 400, 90];
  const tops = cardTops(heights, GAP);

  test.each([
    // band from, band to, pinned, cards in the page
    [0, 250, [], [0, 1]],
    [450, 700, [], [2, 3]],
    [1200, 1600, [], [6, 7]],
    [450, 700, [0, 7], [0, 2, 3, 7]],
    [450, 700, [3, 5], [2, 3, 5]],
    [5000, 6000, [4], [4]],
  ])("band %i to %i with %j pinned: every card in the page stands where the whole column puts it", (from, to, pinned, inPage) => {
    const parts = windowParts(tops, GAP, cardsInBand(tops, GAP, from, to), pinned);
    const { placed, length } = layOut(parts, heights);
    expect([...placed.keys()].sort((a, b) => a - b)).toEqual(inPage);
    for (const [index, top] of placed) expect(top).toBe(tops[index]);
    expect(length).toBe(tops[heights.length]! - GAP);
    // Two spaces never follow each other: a stretch left out is one element.
    parts.forEach((part, i) => expect(part.kind === "space" && parts[i + 1]?.kind === "space").toBe(false));
  });

  test("a band over no card leaves one space for the whole column, and an empty column nothing", () => {
    expect(windowParts(tops, GAP, { start: 3, end: 3 }, [])).toEqual([{ kind: "space", start: 0, height: tops[heights.length]! - GAP }]);
    expect(windowParts(cardTops([], GAP), GAP, { start: 0, end: 0 }, [])).toEqual([]);
  });
});

describe("heights model", () => {
  test("estimates until measured, and tells its listeners only of a change", () => {
    const model = new CardHeights();
    const listener = vi.fn();
    model.subscribe(listener);
    const before = model.getNow();
    expect(before.heightOf({ id: "a", isGroup: false })).toBe(ESTIMATED_CARD_HEIGHT);
    expect(before.heightOf({ id: "g", isGroup: true })).toBe(ESTIMATED_GROUP_HEIGHT);

    model.record([
      ["a", 130],
      ["g", 410],
    ]);
    expect(listener).toHaveBeenCalledTimes(1);
    expect(model.getNow()).not.toBe(before);
    expect(model.getNow().heightOf({ id: "a", isGroup: false })).toBe(130);

    const after = model.getNow();
    model.record([["a", 130]]);
    expect(listener).toHaveBeenCalledTimes(1);
    expect(model.getNow()).toBe(after);
  });
});
