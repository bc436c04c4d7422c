// @vitest-environment node
// The context the model is handed: which captures' texts go in, in what form, and where the
// 2,000-character limit cuts it off.
import { describe, expect, it } from "vitest";
import { askContext } from "./ask-from-captures";

const capture = (title: string, texts: { autoSummary?: string | null; summary?: string | null; notes?: string } = {}) => ({
  title,
  autoSummary: texts.autoSummary ?? null,
  summary: texts.summary ?? null,
  notes: texts.notes ?? "",
});

// An entry "N. T\nSummary: S" of exactly `length` characters.
const sized = (title: string, length: number) => capture(title, { autoSummary: "x".repeat(length - `1. ${title}\nSummary: `.length) });

describe("askContext", () => {
  it("takes the first summary text present, an empty automatic one included", () => {
    const context = askContext([
      capture("", { autoSummary: "Made by the model", summary: "Written by hand" }),
      capture("Hand", { summary: "Written by hand", notes: "Notes" }),
      capture("Notes", { notes: "n".repeat(250) }),
      capture("Blank summary", { autoSummary: "", summary: "Not used" }),
      capture("Nothing"),
    ]);
    expect(context.split("\n\n")).toEqual([
      "1. Untitled\nSummary: Made by the model",
      "2. Hand\nSummary: Written by hand",
      `3. Notes\nSummary: ${"n".repeat(200)}`,
      "4. Blank summary\nSummary: ",
      "5. Nothing\nSummary: ",
    ]);
  });

  it.each([
    { what: "900 + 900 fit, the next 300 would pass 2,000", sizes: [900, 900, 300], kept: 2 },
    { what: "entries adding up to exactly 2,000 all fit", sizes: [1000, 1000], kept: 2 },
    { what: "a first entry over the limit leaves the context empty", sizes: [2001, 20], kept: 0 },
    { what: "the first entry that does not fit ends it, a smaller later one is not tried", sizes: [1500, 600, 20], kept: 1 },
  ])("$what", ({ sizes, kept }) => {
    const captures = sizes.map((length, index) => sized(`C${index}`, length));
    const context = askContext(captures);
    expect(context === "" ? 0 : context.split("\n\n").length).toBe(kept);
    expect(context.length).toBe(sizes.slice(0, kept).reduce((sum, n) => sum + n, 0) + 2 * Math.max(kept - 1, 0));
  });
});
