import { act, fireEvent, render, screen, waitFor } from "@testing-library/react";
import { toast } from "sonner";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { apiReimportLibrary, apiReimportProgress } from "../foundation/api-client";
import type { ReimportResult } from "../foundation/records";
import { LibraryReimportDialog } from "./library-reimport-dialog";
import { PROGRESS_POLL_MS, useReimportRun } from "./reimport-run";

vi.mock("../foundation/api-client", () => ({ apiReimportLibrary: vi.fn(), apiReimportProgress: vi.fn() }));
vi.mock("sonner", () => ({ toast: { success: vi.fn(), error: vi.fn() } }));
const reimport = vi.mocked(apiReimportLibrary);
const progress = vi.mocked(apiReimportProgress);

const RESULT: ReimportResult = { workspacesCreated: 1, projectsCreated: 2, capturesCreated: 14, errors: ["a", "b"] };

/** A re-import the test ends itself. */
function heldReimport() {
  let finish: (result: ReimportResult) => void = () => {};
  reimport.mockReturnValueOnce(new Promise((resolve) => (finish = resolve)));
  return (result: ReimportResult) => act(async () => finish(result));
}

beforeEach(() => {
  vi.useFakeTimers({ shouldAdvanceTime: true });
  useReimportRun.setState({ phase: "ready", progress: null, result: null, error: null, watched: false });
});
afterEach(() => {
  vi.useRealTimers();
  vi.clearAllMocks();
});

describe("library re-import dialog", () => {
  it("shows the count done while it runs, then what was created, and reloads on Done", async () => {
    const finish = heldReimport();
    progress.mockResolvedValue({ filesChecked: 120, capturesCreated: 37 });
    const reload = vi.fn();
    render(<LibraryReimportDialog onClose={vi.fn()} reload={reload} />);
    fireEvent.click(screen.getByRole("button", { name: "Reimport" }));
    expect(screen.getByRole("button", { name: "Reimporting..." })).toHaveProperty("disabled", true);
    await act(() => vi.advanceTimersByTimeAsync(PROGRESS_POLL_MS));
    expect(screen.getByRole("status").textContent).toBe("Checked 120 files, created 37 captures");

    await finish(RESULT);
    expect(screen.getByText("Created 1 workspace, 2 projects and 14 captures.")).toBeTruthy();
    expect(screen.getByText("2 files could not be imported")).toBeTruthy();
    expect(screen.queryByRole("status")).toBeNull();
    expect(toast.success).not.toHaveBeenCalled();
    fireEvent.click(screen.getByRole("button", { name: "Done" }));
    expect(reload).toHaveBeenCalledOnce();
  });

  it("can be hidden while it runs; the run goes on and a toast tells how it ended", async () => {
    const finish = heldReimport();
    progress.mockResolvedValue(null);
    const onClose = vi.fn();
    const { unmount } = render(<LibraryReimportDialog onClose={onClose} />);
    fireEvent.click(screen.getByRole("button", { name: "Reimport" }));
    fireEvent.click(screen.getByRole("button", { name: "Hide" }));
    expect(onClose).toHaveBeenCalledOnce();
    unmount();

    await finish(RESULT);
    expect(toast.success).toHaveBeenCalledWith(
      "Created 1 workspace, 2 projects and 14 captures.",
      expect.objectContaining({ description: "2 files could not be imported", action: expect.objectContaining({ label: "Reload" }) }),
    );
    // No more readings once it has ended.
    const readings = progress.mock.calls.length;
    await act(() => vi.advanceTimersByTimeAsync(PROGRESS_POLL_MS * 3));
    expect(progress.mock.calls.length).toBe(readings);
  });

  it("shows the data server's text when the re-import fails, and can be closed", async () => {
    reimport.mockRejectedValueOnce(new Error("A library re-import is already running."));
    const onClose = vi.fn();
    render(<LibraryReimportDialog onClose={onClose} />);
    fireEvent.click(screen.getByRole("button", { name: "Reimport" }));
    await waitFor(() => expect(screen.getByRole("alert").textContent).toBe("A library re-import is already running."));
    fireEvent.click(screen.getByRole("button", { name: "Cancel" }));
    expect(onClose).toHaveBeenCalledOnce();
  });
});
