import { fireEvent, render, screen, waitFor } from "@testing-library/react";
import { describe, expect, it, vi } from "vitest";
import { apiReimportLibrary } from "../foundation/api-client";
import { LibraryReimportDialog } from "./library-reimport-dialog";

vi.mock("../foundation/api-client", () => ({ apiReimportLibrary: vi.fn() }));
const reimport = vi.mocked(apiReimportLibrary);

describe("library re-import dialog", () => {
  it("reports what was created and how many files failed, then reloads on Done", async () => {
    reimport.mockResolvedValueOnce({ workspacesCreated: 1, projectsCreated: 2, capturesCreated: 14, errors: ["a", "b"] });
    const reload = vi.fn();
    render(<LibraryReimportDialog onClose={vi.fn()} reload={reload} />);
    expect(screen.getByRole("dialog", { name: "Reimport library" })).toBeTruthy();
    fireEvent.click(screen.getByRole("button", { name: "Reimport" }));
    await waitFor(() => expect(screen.getByText("Created 1 workspace, 2 projects and 14 captures.")).toBeTruthy());
    expect(screen.getByText("2 files could not be imported")).toBeTruthy();
    expect(reload).not.toHaveBeenCalled();
    fireEvent.click(screen.getByRole("button", { name: "Done" }));
    expect(reload).toHaveBeenCalledOnce();
  });

  it("shows the data server's text when the re-import fails, and can be closed", async () => {
    reimport.mockRejectedValueOnce(new Error("A library re-import is already running."));
    const onClose = vi.fn();
    render(<LibraryReimportDialog onClose={onClose} />);
    fireEvent.click(screen.getByRole("button", { name: "Reimport" }));
    expect((await screen.findByRole("alert")).textContent).toBe("A library re-import is already running.");
    fireEvent.click(screen.getByRole("button", { name: "Cancel" }));
    expect(onClose).toHaveBeenCalledOnce();
  });
});
