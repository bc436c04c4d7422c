import { describe, expect, test } from "vitest";
import { deriveCaptureTitle, extractLinkFromText } from "./capture-title";

describe("extractLinkFromText", () => {
  test.each([
    ["see (www.example.com/page).", { rawValue: "www.example.com/page", normalized: "https://www.example.com/page" }],
    ["Read HTTPS://Example.com/a?b=1!?", { rawValue: "HTTPS://Example.com/a?b=1", normalized: "HTTPS://Example.com/a?b=1" }],
    ["first http://a.com, then https://b.com", { rawValue: "http://a.com", normalized: "http://a.com" }],
    ["no link here, just www", null],
    ["", null],
  ])("%j", (text, expected) => {
    expect(extractLinkFromText(text)).toEqual(expected);
  });
});

describe("deriveCaptureTitle", () => {
  test.each([
    ["https://acme.atlassian.net/browse/PROJ-123", "PROJ-123"],
    ["Fix this first https://acme.jira.com/browse/ABC-9", "ABC-9"],
    ["https://www.example.com/some-path/deeper_page/x", "example.com · some path / deeper page"],
    ["https://acme.atlassian.net/wiki/spaces/TEAM", "acme.atlassian.net · wiki / spaces"],
    ["Meeting notes\nhttps://e.com/a", "Meeting notes"],
    ["https://e.com/a\n\n   \n  second line  ", "second line"],
    ["https://example.com/", "example.com"],
    ["http://localhost:3000/dash", "localhost:3000 · dash"],
    // malformed escapes stay as written, well-formed ones are decoded
    ["https://example.com/100%/caf%C3%A9", "example.com · 100% / café"],
    ["https://example.com/%E2%82/%zz%41%", "example.com · %E2%82 / %zzA%"],
    ["https://example.com/a%2Db", "example.com · a-b"],
    ["https://[bad", "Captured link"],
    ["", "Untitled capture"],
    ["  \n\t ", "Untitled capture"],
    ["a".repeat(200), "a".repeat(180)],
    ["😀".repeat(181), "😀".repeat(180)],
  ])("%j", (text, expected) => {
    expect(deriveCaptureTitle(text, extractLinkFromText(text))).toBe(expected);
  });

  test("a long path title is cut to 180 characters", () => {
    const title = deriveCaptureTitle("", { rawValue: "x", normalized: `https://e.com/${"b".repeat(300)}` });
    expect(title).toBe(`e.com · ${"b".repeat(172)}`);
  });
});
