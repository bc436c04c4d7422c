// The board screen over the real providers and a stub data server: clicks after a drag, the
// footnote editor's saves, and the column header's rename.
import { act, fireEvent, render, screen, waitFor as waitForDefault } from "@testing-library/react";
import { afterEach, describe, expect, it, vi } from "vitest";
import { useAppStore } from "../../foundation/app-store";
import { lastProjectKey, useNavigationSelection } from "../../foundation/navigation-provider";
import { createMemorySearchHistory } from "../../foundation/navigation-url";
import type { Capture } from "../../foundation/records";
import { TestProviders } from "../../foundation/test-providers";
import { makeCapture, makeProject, makeWorkspace } from "../../foundation/test-records";
import { stubbedApi } from "../../foundation/test-stubbed-api";
import { BoardProvider, useBoardRefs } from "../model/board-provider";
import { boardApi, type BoardApiState } from "../model/test-board-api";
import { BoardGrid } from "./board-grid";

vi.mock("sonner", () => ({ toast: { success: vi.fn(), error: vi.fn() } }));
vi.setConfig({ testTimeout: 20_000 });
const waitFor = <T,>(check: () => T) => waitForDefault(check, { timeout: 5_000 });

const api = stubbedApi();
const initialStore = useAppStore.getState();
let unmountBoard: (() => void) | null = null;
afterEach(() => {
  unmountBoard?.();
  unmountBoard = null;
  localStorage.clear();
  useAppStore.setState(initialStore, true);
});

const seen: { selectedId: string | null; dragEndAt: { current: number } | null } = { selectedId: null, dragEndAt: null };
function Probe() {
  seen.selectedId = useNavigationSelection().selectedId;
  seen.dragEndAt = useBoardRefs().boardDragEndAtRef;
  return null;
}

function mount(captures: Capture[], columnNames: string[] = []) {
  const state: BoardApiState = {
    workspaces: [makeWorkspace("w1")],
    projects: { w1: [makeProject("p1")] },
    captures: { w1: captures },
    layouts: { "w1|p1": { columnCount: 2, columnNames } },
    groups: [],
    savedPositions: [],
  };
  api.connect(boardApi(state));
  localStorage.setItem(lastProjectKey("w1"), "p1");
  const history = createMemorySearchHistory({});
  const view = render(
    <TestProviders client={api.client} history={history}>
      <BoardProvider>
        <Probe />
        <BoardGrid onDeleteCapture={() => undefined} />
      </BoardProvider>
    </TestProviders>,
  );
  unmountBoard = view.unmount;
  return view;
}

const patches = () =>
  api.stub.requests.filter((r) => r.method === "PATCH" && r.url.startsWith("/api/captures/")).map((r) => JSON.parse(r.body));

const link = (id: string, fields: Partial<Capture> = {}) =>
  makeCapture(id, { projectId: "p1", boardColumn: 0, fi: "a0", url: `https://example.com/${id}`, displayLayout: "hero", ...fields });

describe("board cards", () => {
  it("ignores a click that comes within 150 ms of a drag's end", async () => {
    mount([link("c1", { title: "A picture", url: null, imageName: "a.png" })]);
    const card = await screen.findByRole("article", { name: "A picture" }, { timeout: 5000 });
    seen.dragEndAt!.current = Date.now();
    fireEvent.click(card);
    expect(seen.selectedId).toBeNull();
    seen.dragEndAt!.current = Date.now() - 200;
    fireEvent.click(card);
    await waitFor(() => expect(seen.selectedId).toBe("c1"));
  });

  it("saves a footnote once after typing stops, Escape puts the earlier one back, and unmounting sends unsaved typing", async () => {
    vi.useFakeTimers({ shouldAdvanceTime: true });
    try {
      mount([link("c1", { title: "Noted", footnote: "first" })]);
      fireEvent.click(await screen.findByText("first", {}, { timeout: 5000 }));
      const area = await screen.findByRole("textbox", { name: "Your note" });
      fireEvent.change(area, { target: { value: "second" } });
      await act(() => vi.advanceTimersByTimeAsync(1100));
      await waitFor(() => expect(patches()).toEqual([{ footnote: "second" }]));

      fireEvent.keyDown(area, { key: "Escape" });
      await waitFor(() => expect(patches()).toEqual([{ footnote: "second" }, { footnote: "first" }]));
      await waitFor(() => expect(screen.getByText("first")).toBeTruthy());

      fireEvent.click(screen.getByText("first"));
      const again = await screen.findByRole("textbox", { name: "Your note" });
      fireEvent.keyDown(again, { key: "Escape" });
      await act(() => vi.advanceTimersByTimeAsync(1100));
      expect(patches()).toHaveLength(2);

      fireEvent.click(screen.getByText("first"));
      fireEvent.change(await screen.findByRole("textbox", { name: "Your note" }), { target: { value: "typed just now" } });
      unmountBoard?.();
      unmountBoard = null;
      await waitFor(() => expect(patches().at(-1)).toEqual({ footnote: "typed just now" }));
    } finally {
      vi.useRealTimers();
    }
  });
});

describe("column header", () => {
  it("saves a trimmed new name once, nothing for the same name, and Escape keeps the old one", async () => {
    mount([link("c1", { title: "One" })], ["Ideas"]);
    const layoutSaves = () => api.stub.requests.filter((r) => r.method === "PUT" && r.url === "/api/board-layout");
    fireEvent.click(await screen.findByRole("button", { name: "Ideas" }, { timeout: 5000 }));
    let field = screen.getByRole("textbox", { name: "Rename column" });
    fireEvent.change(field, { target: { value: "  Ideas  " } });
    fireEvent.keyDown(field, { key: "Enter" });
    fireEvent.blur(field);
    expect(layoutSaves()).toHaveLength(0);

    fireEvent.click(screen.getByRole("button", { name: "Ideas" }));
    field = screen.getByRole("textbox", { name: "Rename column" });
    fireEvent.change(field, { target: { value: "Drafts" } });
    fireEvent.keyDown(field, { key: "Escape" });
    expect(screen.getByRole("button", { name: "Ideas" })).toBeTruthy();

    fireEvent.click(screen.getByRole("button", { name: "Ideas" }));
    field = screen.getByRole("textbox", { name: "Rename column" });
    fireEvent.change(field, { target: { value: "  Reading  " } });
    fireEvent.keyDown(field, { key: "Enter" });
    fireEvent.blur(field);
    await waitFor(() => expect(layoutSaves()).toHaveLength(1));
    expect(JSON.parse(layoutSaves()[0]!.body).columnNames).toEqual(["Reading"]);
    expect(screen.getByRole("button", { name: "Reading" })).toBeTruthy();
  });
});
