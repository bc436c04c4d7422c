import { describe, expect, test } from "vitest";
import { columnAtX, columnViewportBox, horizontalViewportBox, minimapBars, minimapSize } from "./board-geometry";

describe("minimap size", () => {
  test.each([
    // columns, track width, map width
    [1, 40, 56],
    [2, 40, 98],
    [5, 40, 224],
    [8, 26, 238],
    [20, 16, 240],
  ])("%i columns: tracks %i px, map %i px", (columns, track, map) => {
    const size = minimapSize(columns);
    expect(size.trackWidth).toBe(track);
    expect(size.mapWidth).toBe(map);
    expect(size.mapHeight).toBe(176);
  });
});

describe("minimap boxes", () => {
  test("bars share the tallest column's scale, at least 2 px, 1 px apart", () => {
    const bars = minimapBars(
      [
        { scrollTop: 0, scrollHeight: 1400, clientHeight: 700 },
        { scrollTop: 0, scrollHeight: 700, clientHeight: 700 },
      ],
      [
        [
          { id: "a", height: 700, isGroup: false },
          { id: "b", height: 5, isGroup: true },
        ],
        [{ id: "c", height: 350, isGroup: false }],
      ],
    );
    expect(bars).toEqual([
      [
        { id: "a", top: 0, height: 70, isGroup: false },
        { id: "b", top: 71, height: 2, isGroup: true },
      ],
      [{ id: "c", top: 0, height: 35, isGroup: false }],
    ]);
  });

  test("a column's box only when it overflows; the horizontal box only when the board does", () => {
    expect(columnViewportBox({ scrollTop: 0, scrollHeight: 500, clientHeight: 500 })).toBeNull();
    expect(columnViewportBox({ scrollTop: 700, scrollHeight: 1400, clientHeight: 70 })).toEqual({ top: 70, height: 8 });
    expect(horizontalViewportBox({ scrollLeft: 0, scrollWidth: 900, clientWidth: 900 }, 100)).toBeNull();
    expect(horizontalViewportBox({ scrollLeft: 500, scrollWidth: 1000, clientWidth: 50 }, 100)).toEqual({ left: 58, width: 12 });
  });
});

describe("column under the pointer", () => {
  const edges = [
    { left: 10, right: 100 },
    { left: 108, right: 200 },
    { left: 208, right: 300 },
  ];
  test.each([
    [5, 0],
    [50, 0],
    [104, 0],
    [108, 1],
    [250, 2],
    [900, 2],
  ])("x %i gives column %i", (x, column) => expect(columnAtX(edges, x)).toBe(column));
});
