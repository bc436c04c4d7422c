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
  expect(quiet.mock.calls.some((call) => String(call[0]).includes("region=inbox"))).toBe(true);

  failing = false;
  fireEvent.click(screen.getByRole("button", { name: "Retry" }));
  expect(screen.getByText("Inbox is back")).toBeTruthy();
  quiet.mockRestore();
});
