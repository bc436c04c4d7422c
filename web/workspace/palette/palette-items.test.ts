import { expect, test } from "vitest";
import type { Capture, CaptureSearchResult } from "../../foundation/records";
import { askItemLabel, asksAQuestion, paletteActions, searchResultItems, type PaletteState } from "./palette-items";

test.each([
  ["three words", "pricing page notes", false],
  ["the same words asked", "pricing page notes?", true],
  ["a question mark alone", "?", false],
  ["a question in under three characters", " a? ", false],
  ["five words without a mark", "what I saved on pricing", true],
  ["the issue's question", "What did I save about pricing?", true],
])("%s: the Ask item is offered %s", (_name, query, offered) => {
  expect(asksAQuestion(query)).toBe(offered);
});

test("a question of 70 characters shows its first 57 and an ellipsis; one of 60 shows whole", () => {
  const long = "x".repeat(70);
  expect(askItemLabel(long)).toBe(`Ask: “${"x".repeat(57)}...”`);
  expect(askItemLabel(` ${"y".repeat(60)} `)).toBe(`Ask: “${"y".repeat(60)}”`);
});

const board: PaletteState = { view: "board", viewMode: "board", feedLayout: "stream", inboxOpen: false };
const shown = (state: Partial<PaletteState>) =>
  paletteActions.filter((action) => action.shown({ ...board, ...state })).map((action) => action.label({ ...board, ...state }));
const always = ["Focus quick capture", "Create new project", "Open Inbox", "Open Settings", "Ask Halvi", "Toggle search bar"];

test.each<[string, Partial<PaletteState>, string[]]>([
  ["the board", {}, [...always, "Switch to Feed view"]],
  ["the feed in stream layout", { viewMode: "feed" }, [...always, "Switch to Board view", "Switch to Timeline layout"]],
  ["the feed in timeline layout", { viewMode: "feed", feedLayout: "timeline" }, [...always, "Switch to Board view", "Switch to Stream layout"]],
  ["an open capture", { view: "capture", viewMode: "feed" }, [...always, "Go to Board"]],
  ["a group", { view: "group" }, [...always, "Go to Board"]],
  ["the archive as a board", { view: "archive" }, [...always, "Go to Board", "Switch to Feed view"]],
])("the actions offered on %s", (_name, state, labels) => {
  expect(shown(state)).toEqual(labels);
});

test("the inbox action follows the inbox, and the hints are the shortcuts' own keys", () => {
  expect(shown({ inboxOpen: true })).toContain("Close Inbox");
  const hints = Object.fromEntries(paletteActions.filter((a) => a.hint).map((a) => [a.name, a.hint]));
  expect(hints).toEqual({ focusCapture: "/", askHalvi: "Ctrl+Alt+K", toggleSearch: "Ctrl+F", goToBoard: "Ctrl+[" });
});

function capture(fields: Partial<Capture>): Capture {
  return { id: "c", projectId: null, title: "", autoTags: [], createdAt: "2026-03-04T15:07:00", ...fields } as Capture;
}

test("search results: titles, project and date, snippets or the match description, and Enriched", () => {
  const answer: CaptureSearchResult = {
    captures: [
      capture({ id: "a", title: "Pricing page", projectId: "p1", autoTags: ["pricing"] }),
      capture({ id: "b", projectId: "gone" }),
      capture({ id: "c", title: "<b>Loose</b>" }),
    ],
    search: {
      mode: "fts",
      totalReturned: 3,
      hits: {
        a: { matchedOn: "title", scoreBand: "strong", snippet: "  " },
        b: { matchedOn: "notes", scoreBand: "good", snippet: " …the pricing tiers… " },
      },
    },
  };
  const items = searchResultItems(answer, [{ id: "p1", name: "Market" }], false);
  expect(items.map(({ title, subtitle, snippet }) => ({ title, subtitle, snippet }))).toEqual([
    { title: "Pricing page", subtitle: "Market · Mar 4, 3:07 PM", snippet: "Matched in the capture title." },
    { title: "Untitled capture", subtitle: "Unknown · Mar 4, 3:07 PM", snippet: "…the pricing tiers…" },
    { title: "<b>Loose</b>", subtitle: "Unassigned · Mar 4, 3:07 PM", snippet: null },
  ]);
  expect(items[2]?.hit).toBeNull();
  expect(searchResultItems(answer, [], true).map((item) => item.captureId)).toEqual(["a"]);
});
