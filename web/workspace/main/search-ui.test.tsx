import { fireEvent, render, screen } from "@testing-library/react";
import { expect, it, test, vi } from "vitest";
import { matchedOnDescription, matchedOnLabel, searchModeLabel, SearchEmptyState, statusScopeLabel } from "./search-ui";

test.each([
  ["footnote", "Note", "Matched in your note."],
  ["ocr", "Text in image", "Matched in text detected inside an image."],
  ["whatever", "Search match", "Matched in search."],
  ["constructor", "Search match", "Matched in search."],
])("matched on %s", (matchedOn, label, description) => {
  expect([matchedOnLabel(matchedOn), matchedOnDescription(matchedOn)]).toEqual([label, description]);
});

test.each([
  [searchModeLabel, "vector", "Semantic"],
  [searchModeLabel, "lexical", null],
  [statusScopeLabel, "ready", "Board"],
  [statusScopeLabel, "all", null],
  [statusScopeLabel, "toString", null],
])("%o of %s", (label, value, expected) => {
  expect(label(value)).toBe(expected);
});

it("the no-results card names its scopes and offers only the buttons it has callbacks for", () => {
  const clearQuery = vi.fn();
  const clearStatus = vi.fn();
  render(
    <SearchEmptyState
      query="  tides "
      projectName="Coast"
      sourceLabel={null}
      statusFilter="ready"
      onClearQuery={clearQuery}
      onClearProject={null}
      onClearSource={null}
      onClearStatus={clearStatus}
    />,
  );
  expect(screen.getByRole("heading").textContent).toBe("No results for “tides”");
  expect(screen.getByText("Nothing matched in Coast inside board.")).toBeTruthy();
  expect(screen.getAllByRole("button").map((button) => button.textContent)).toEqual(["Clear status scope", "Clear search"]);
  fireEvent.click(screen.getByRole("button", { name: "Clear status scope" }));
  expect(clearStatus).toHaveBeenCalledOnce();
});
