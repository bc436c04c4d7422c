import { describe, expect, test } from "vitest";
import { blockBoundaryBefore, removeTags, splitCode } from "./markdown-source";

// Short texts from pieces that make the patterns' openers, closers and line ends collide.
function texts(pieces: string[], count = 3_000, seed = 11): string[] {
  let state = seed;
  const next = () => (state = (state * 1_103_515_245 + 12_345) % 2 ** 31) / 2 ** 31;
  return Array.from({ length: count }, () =>
    Array.from({ length: Math.floor(next() * 14) }, () => pieces[Math.floor(next() * pieces.length)]).join(""),
  );
}

// The linear scans must give exactly what the plain patterns give, on every text.
describe("linear replacements agree with their patterns", () => {
  test("removeTags", () => {
    const wrapper = /\\?<\/?(?:div|span)(?=[\s/>])[^>]*>\\?/gi;
    for (const text of texts(["<", ">", "</", "div", "SPAN", " ", "\\", "/", "a"])) {
      expect([text, removeTags(text, /\\?<\/?(?:div|span)(?=[\s/>])/gi, true)]).toEqual([text, text.replace(wrapper, "")]);
      expect([text, removeTags(text, /</g, false)]).toEqual([text, text.replace(/<[^>]*>/g, "")]);
    }
  });
});

describe("splitCode", () => {
  test("the parts put together give the text back", () => {
    for (const text of texts(["`", "```", "~~~", "\n", "\n\n", "    ", "> ", "- ", "a", "<div>"])) {
      expect(splitCode(text).map((part) => part.text).join("")).toBe(text);
    }
  });

  test.each([
    ["a `b` c", [["a ", false], ["`b`", true], [" c", false]]],
    ["x\n```\ny\n```\nz", [["x\n", false], ["```\ny\n```\n", true], ["z", false]]],
    ["```\nnever closed\n\nstill code", [["```\nnever closed\n\nstill code", true]]],
  ] as const)("%j", (text, parts) => {
    expect(splitCode(text).map((part) => [part.text, part.code])).toEqual(parts);
  });
});

describe("blockBoundaryBefore", () => {
  test.each([
    ["short", 10, 5],
    ["one\n\ntwo\n\nthree", 12, 10],
    // not inside a fenced block, even at its blank lines
    ["a\n\n```\nb\n\nc\n```\nd", 13, 3],
    ["no blank\nline at all", 12, 9],
    ["x".repeat(20), 8, 8],
    ["ab\u{1F600}cd", 3, 2],
  ])("%j cut before %i at %i", (text, limit, cut) => {
    expect(blockBoundaryBefore(text, limit)).toBe(cut);
  });
});
