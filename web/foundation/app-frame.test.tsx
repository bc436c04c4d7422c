import { fireEvent, render, screen } from "@testing-library/react";
import type { ReactNode } from "react";
import { describe, expect, it, vi } from "vitest";
import { AppFrame } from "./app-frame";

// The frame alone: its providers pass their children through and the layout is a stand-in, so
// nothing reads records; the re-import dialog is the real one.
const { passThrough } = vi.hoisted(() => ({ passThrough: ({ children }: { children: ReactNode }) => children }));
vi.mock("./data-provider", () => ({ HalviDataProvider: passThrough, readStoredWorkspace: () => "" }));
vi.mock("./navigation-provider", () => ({ NavigationProvider: passThrough }));
vi.mock("../workspace/model/board-provider", () => ({ BoardProvider: passThrough, useBoardActions: () => ({ flushPendingPositions: vi.fn() }) }));
vi.mock("./app-layout", () => ({ AppLayout: () => <main data-testid="app-layout" /> }));

describe("application frame", () => {
  it("offers the re-import beside the layout only when created with its flag, until the dialog closes", async () => {
    const withFlag = render(<AppFrame reimportAvailable />);
    const dialog = await screen.findByRole("dialog", { name: "Reimport library" });
    expect(screen.getByTestId("app-layout")).toBeTruthy();
    fireEvent.click(screen.getByRole("button", { name: "Cancel" }));
    expect(dialog.isConnected).toBe(false);
    expect(screen.getByTestId("app-layout")).toBeTruthy();
    withFlag.unmount();

    // As the route creates it. The dialog's code has loaded by now, so a dialog would show at once.
    render(<AppFrame />);
    expect(screen.getByTestId("app-layout")).toBeTruthy();
    expect(screen.queryByRole("dialog", { name: "Reimport library" })).toBeNull();
  });
});
