import { describe, expect, test } from "vitest";
import { boardBackgroundUrl, cssUrl, withCacheBuster } from "./board-background";

const ORIGIN = "http://127.0.0.1:4312";

describe("boardBackgroundUrl", () => {
  test.each([
    ["no entry", null, "sunrise", null],
    ["scenery by day", { type: "landing" }, "sunrise", "/landing-bg-light.webp"],
    ["scenery by night", { type: "landing" }, "sunset", "/landing-bg-dark.webp"],
    ["custom path keeps its cache-buster", { type: "custom", customUrl: "/api/uploads/a.png?t=5" }, "sunrise", `${ORIGIN}/api/uploads/a.png?t=5`],
    ["custom with a host loads from the data server", { type: "custom", customUrl: "http://old:9/api/uploads/b.png?t=7" }, "sunrise", `${ORIGIN}/api/uploads/b.png?t=7`],
    ["custom without an address", { type: "custom", customUrl: "" }, "sunrise", null],
    ["custom that is no address", { type: "custom", customUrl: "not a url" }, "sunrise", null],
    ["unknown type", { type: "video" }, "sunrise", null],
  ] as const)("%s", (_, choice, theme, expected) => {
    expect(boardBackgroundUrl(choice, theme, ORIGIN)).toBe(expected);
  });
});

test("cssUrl escapes what would end the string or the declaration", () => {
  expect(cssUrl('/a")b\\c\nd')).toBe('url("/a\\22 )b\\5c c\\a d")');
  expect(cssUrl("/api/uploads/x.png?t=1")).toBe('url("/api/uploads/x.png?t=1")');
});

test("withCacheBuster joins with ? or &", () => {
  expect(withCacheBuster("/api/uploads/x.png", 9)).toBe("/api/uploads/x.png?t=9");
  expect(withCacheBuster("/api/uploads/x.png?v=2", 9)).toBe("/api/uploads/x.png?v=2&t=9");
});
