import { describe, expect, test } from "vitest";
import { columnOffset, droppedOrder, mostVisible, scrollStep, stripLayout, visibleShare, wheelDelta, type ScrollState } from "./group-document-strip";

describe("the strip's layout", () => {
  test.each([
    { count: 1, viewport: 1200, layout: { columnWidth: 1200, contentWidth: 1200, maxScroll: 0 } },
    // (1200 - 12) / 3 = 396 is under the minimum, so the columns stay 450 and the strip scrolls.
    { count: 3, viewport: 1200, layout: { columnWidth: 450, contentWidth: 1362, maxScroll: 162 } },
    { count: 2, viewport: 1206, layout: { columnWidth: 600, contentWidth: 1206, maxScroll: 0 } },
    { count: 0, viewport: 800, layout: { columnWidth: 450, contentWidth: 0, maxScroll: 0 } },
  ])("$count captures in $viewport pixels", ({ count, viewport, layout }) => {
    expect(stripLayout(count, viewport)).toEqual(layout);
  });

  test("a jump ends at the column's start, never past the strip's end", () => {
    const { columnWidth, maxScroll } = stripLayout(6, 1000);
    expect(columnOffset(1, columnWidth, maxScroll)).toBe(456);
    expect(columnOffset(5, columnWidth, maxScroll)).toBe(maxScroll);
  });
});

describe("the strip's momentum", () => {
  const glide = (start: ScrollState, maxScroll: number) => {
    let state = start;
    let frames = 0;
    for (;;) {
      const next = scrollStep(state, 0, maxScroll);
      if (!next.moving) return { state: next, frames };
      state = next;
      frames += 1;
    }
  };

  test("a 40-pixel impulse glides 52 frames, about 180 pixels further, and stops", () => {
    const { state, frames } = glide({ position: 40, velocity: 40 * 0.3, jump: null }, 10_000);
    expect(frames).toBe(52);
    expect(state.position - 40).toBeGreaterThan(175);
    expect(state.position - 40).toBeLessThan(185);
    expect(state.velocity).toBe(0);
  });

  test("the glide stops at the strip's ends", () => {
    expect(glide({ position: 100, velocity: 30, jump: null }, 150).state.position).toBe(150);
    expect(glide({ position: 10, velocity: -30, jump: null }, 150).state.position).toBe(0);
  });

  test("a jump eases out over 400 ms and then rests with no velocity", () => {
    const jump = { from: 0, to: 800, startedAt: 1000 };
    const at = (now: number) => scrollStep({ position: 0, velocity: 5, jump }, now, 10_000);
    expect(at(1200).position).toBe(700); // 1 - 0.5³ of the way
    expect(at(1200).jump).toBe(jump);
    const done = at(1400);
    expect([done.position, done.velocity, done.jump]).toEqual([800, 0, null]);
  });

  test.each([
    { event: { deltaX: 30, deltaY: 0, shiftKey: false }, delta: 30 },
    { event: { deltaX: 0, deltaY: 40, shiftKey: false }, delta: null },
    { event: { deltaX: 0, deltaY: 40, shiftKey: true }, delta: 40 },
    { event: { deltaX: 20, deltaY: 10, shiftKey: true }, delta: 20 },
    { event: { deltaX: 0.6, deltaY: 0, shiftKey: false }, delta: null },
  ])("wheel $event moves the strip by $delta", ({ event, delta }) => {
    expect(wheelDelta(event)).toBe(delta);
  });
});

test("the active column comes from the latest ratio of every column, not only the last report's", () => {
  const ids = ["a", "b", "c"];
  const ratios = new Map<string, number>();
  // The first report names every column; later ones name only the columns that crossed a threshold.
  for (const [id, ratio] of [["a", 1], ["b", 0.25], ["c", 0]] as const) ratios.set(id, ratio);
  expect(mostVisible(ids, ratios)).toBe("a");
  ratios.set("b", 0.5); // only b reported: a is still the most in view
  expect(mostVisible(ids, ratios)).toBe("a");
  ratios.set("a", 0.5); // a tie goes to the first in the list
  expect(mostVisible(ids, ratios)).toBe("a");
  ratios.set("a", 0.25);
  expect(mostVisible(ids, ratios)).toBe("b");
  expect(mostVisible(ids, new Map([["a", 0]]))).toBeNull();
});

test.each([
  { dragged: "c", target: "a", side: "before", order: ["c", "a", "b"] },
  { dragged: "c", target: "a", side: "after", order: ["a", "c", "b"] },
  { dragged: "a", target: "c", side: "after", order: ["b", "c", "a"] },
  { dragged: "a", target: "a", side: "after", order: null },
  { dragged: "b", target: "a", side: "after", order: null },
  { dragged: "gone", target: "a", side: "before", order: null },
] as const)("dropping $dragged $side $target gives $order", ({ dragged, target, side, order }) => {
  expect(droppedOrder(["a", "b", "c"], dragged, target, side)).toEqual(order);
});

test.each([
  { column: [100, 550], share: 1 },
  { column: [-0.3, 449.7], share: 1 }, // off by a fraction of a pixel: wholly in view as painted
  { column: [-20.784, 429.216], share: 429 / 450 },
  { column: [456, 906], share: 420 / 450 },
  { column: [860, 1310], share: 16 / 450 },
  { column: [900, 1350], share: 0 },
])("a column at $column in a viewport at 0..876 shows $share of itself", ({ column, share }) => {
  expect(visibleShare({ left: column[0]!, right: column[1]! }, { left: 0, right: 876 })).toBeCloseTo(share, 4);
});
