import { fireEvent, render, screen } from "@testing-library/react";
import { expect, it, vi } from "vitest";
import { ErrorBoundary } from "./error-boundary";

it("a failing region shows Retry and renders again, while the region beside it keeps working", () => {
  const quiet = vi.spyOn(console, "error").mockImplementation(() => {});
  let failing = true;
  function Inbox() {
    if (failing) throw new Error("the inbox broke");
    return <p>Inbox is back</p>;
  }
  render(
    <>
      <ErrorBoundary name="inbox" compact>
        <Inbox />
      </ErrorBoundary>
      <ErrorBoundary name="main" compact>
        <p>Main content works</p>
      </ErrorBoundary>
    </>,
  );
  expect(screen.getByRole("alert").textContent).toContain("Something went wrong");
  expect(screen.getByText("Main content works")).toBeTruthy();
  const logged = quiet.mock.calls.find((call) => call[0] === "[ErrorBoundary]");
  expect(logged?.[1]).toEqual(new Error("the inbox broke"));
  expect(String(logged?.[2])).toContain("Inbox");

  failing = false;
  fireEvent.click(screen.getByRole("button", { name: "Retry" }));
  expect(screen.getByText("Inbox is back")).toBeTruthy();
  quiet.mockRestore();
});

it("a given fallback stands in for the built-in message, in either form", () => {
  const quiet = vi.spyOn(console, "error").mockImplementation(() => {});
  function Broken(): never {
    throw new Error("broken");
  }
  for (const compact of [true, false]) {
    const { unmount } = render(
      <ErrorBoundary compact={compact} fallback={<p>Nothing to show here</p>}>
        <Broken />
      </ErrorBoundary>,
    );
    expect(screen.getByText("Nothing to show here")).toBeTruthy();
    expect(screen.queryByText("Something went wrong")).toBeNull();
    unmount();
  }
  quiet.mockRestore();
});
