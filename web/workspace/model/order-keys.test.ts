import { describe, expect, it } from "vitest";
import { compareKeys, keyBetween, keyForSlot, rekeyColumn } from "./order-keys";

const increasing = (keys: readonly string[]) => keys.every((key, i) => i === 0 || compareKeys(keys[i - 1]!, key) < 0);

describe("order keys", () => {
  it.each([
    [null, null, "a0"],
    [null, "a0", "Zz"],
    ["a0", null, "a1"],
    ["a0", "a1", "a0V"],
  ])("keyBetween(%s, %s) is %s", (lower, upper, key) => {
    expect(keyBetween(lower, upper)).toBe(key);
  });

  it.each([
    ["a0", "a0"],
    ["a1", "a0"],
    ["zz", null],
  ])("refuses %s .. %s", (lower, upper) => {
    expect(() => keyBetween(lower, upper)).toThrow();
  });

  it("compares by character code: digits, then upper case, then lower case", () => {
    expect(["a", "Z", "0"].sort(compareKeys)).toEqual(["0", "Z", "a"]);
  });
});

describe("re-keying a column", () => {
  it.each([
    ["equal keys in the middle", ["Zz", "a0", "a0", "a0", "a1"], [2, 3]],
    ["a column of unkeyed items", ["a0", "a0", "a0"], [1, 2]],
    ["a key the dependency refuses", ["a0", "a00", "a1"], [1]],
    ["an already total order", ["a0", "a1", "a2"], []],
  ])("%s changes only what it must, and leaves the order total", (_name, keys, changedIndexes) => {
    const changed = rekeyColumn(keys);
    expect([...changed.keys()].sort()).toEqual(changedIndexes);
    const repaired = keys.map((key, i) => changed.get(i) ?? key);
    expect(increasing(repaired)).toBe(true);
  });

  it("finds a key between equal neighbours by re-keying them first", () => {
    const keys = ["a0", "a0", "a0"];
    const { key, rekeyed } = keyForSlot(keys, 2);
    const repaired = keys.map((k, i) => rekeyed.get(i) ?? k);
    expect(increasing([...repaired.slice(0, 2), key, ...repaired.slice(2)])).toBe(true);
  });

  it("leaves the column alone when there is room", () => {
    expect(keyForSlot(["a0", "a1"], 1)).toEqual({ key: "a0V", rekeyed: new Map() });
  });
});
