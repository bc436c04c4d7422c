import { act, renderHook, waitFor as waitForDefault } from "@testing-library/react";
import { afterEach, describe, expect, it, vi } from "vitest";
import { useAppStore } from "../../foundation/app-store";
import { useHalviEntity, useHalviUI } from "../../foundation/data-provider";
import { lastProjectKey, useNavigationData, useNavigationFilter } from "../../foundation/navigation-provider";
import { createMemorySearchHistory } from "../../foundation/navigation-url";
import type { Capture } from "../../foundation/records";
import { TestProviders } from "../../foundation/test-providers";
import { makeCapture, makeProject, makeWorkspace } from "../../foundation/test-records";
import type { StubRequest } from "../../foundation/test-stub-server";
import { startFirstReads } from "../../foundation/first-reads";
import { stubbedApi } from "../../foundation/test-stubbed-api";
import { BoardProvider, useBoardActions, useBoardData, useBoardDrag, useBoardRefs, useBoardView } from "./board-provider";
import { compareKeys } from "./order-keys";
import { boardApi, makeGroup, type BoardApiState } from "./test-board-api";

const toasts = vi.hoisted(() => ({ success: vi.fn(), error: vi.fn() }));
vi.mock("sonner", () => ({ toast: toasts }));

const api = stubbedApi();
let unmountBoard: (() => void) | null = null;
const initialStore = useAppStore.getState();

afterEach(() => {
  // Unmounted here, while the stub still answers the flush that unmounting sends.
  unmountBoard?.();
  unmountBoard = null;
  localStorage.clear();
  useAppStore.setState(initialStore, true);
  vi.restoreAllMocks();
  toasts.success.mockReset();
  toasts.error.mockReset();
});

// Generous: these run beside other suites on a busy machine; a pass is still a pass within a second.
vi.setConfig({ testTimeout: 20_000 });
const waitFor = <T,>(check: () => T, options: { timeout?: number } = {}) =>
  waitForDefault(check, { timeout: Math.max(options.timeout ?? 0, 5_000) });

const sleep = (ms: number) => new Promise((resolve) => setTimeout(resolve, ms));

function deferred() {
  let resolve: () => void = () => {};
  const promise = new Promise<void>((r) => (resolve = r));
  return { promise, resolve };
}

function world(captures: Capture[], fields: Partial<BoardApiState> = {}): BoardApiState {
  return {
    workspaces: [makeWorkspace("w1")],
    projects: { w1: [makeProject("p1"), makeProject("p2")] },
    captures: { w1: captures },
    layouts: {},
    groups: [],
    savedPositions: [],
    ...fields,
  };
}

const inP1 = (id: string, boardColumn: number | null, fi: string | null = null) =>
  makeCapture(id, { projectId: "p1", boardColumn, fi });

/** Mounts the providers on project p1's board, as the workspace's remembered project. */
function mount(state: BoardApiState, project = "p1", beforeRender = () => {}) {
  api.connect(boardApi(state));
  localStorage.setItem(lastProjectKey("w1"), project);
  beforeRender();
  const history = createMemorySearchHistory({});
  const { result, unmount } = renderHook(
    () => ({
      actions: useBoardActions(),
      view: useBoardView(),
      data: useBoardData(),
      entity: useHalviEntity(),
      ui: useHalviUI(),
      filter: useNavigationFilter(),
      nav: useNavigationData(),
    }),
    {
      wrapper: ({ children }) => (
        <TestProviders client={api.client} history={history}>
          <BoardProvider>{children}</BoardProvider>
        </TestProviders>
      ),
    },
  );
  unmountBoard = unmount;
  const columns = () => result.current.data.boardSlots;
  const ready = () =>
    waitFor(() => expect(result.current.filter.projectFilter === project && result.current.entity.capturesLoaded).toBe(true));
  return { result, unmount, columns, ready };
}

const positionSaves = () => api.stub.requests.filter((r) => r.method === "PUT" && r.url === "/api/board-positions");
const layoutSaves = () => api.stub.requests.filter((r) => r.method === "PUT" && r.url === "/api/board-layout");
const bodyOf = (request: StubRequest) => JSON.parse(request.body) as Record<string, unknown>;

describe("hooks outside the provider", () => {
  const hooks = { useBoardActions, useBoardDrag, useBoardView, useBoardData, useBoardRefs };
  it.each(Object.entries(hooks))("%s throws its own text", (name, hook) => {
    vi.spyOn(console, "error").mockImplementation(() => {});
    expect(() => renderHook(() => hook())).toThrow(`${name} must be used within a BoardProvider`);
  });
});

describe("the start-up reads", () => {
  // Read ahead of the frame, the board's records must be the ones its hooks and its layout sync
  // then use: under other keys each would be asked for twice, or the board would not wait for them.
  it("are the board's first requests, each made once, for the address and the project restored", async () => {
    const state = world([inP1("a", 0), inP1("b", 2)], {
      layouts: { "w1|p1": { columnCount: 3, columnNames: ["A", "B", "C"] } },
      groups: [makeGroup("g1", ["a"], { projectId: "p1" })],
    });
    const { result, ready } = mount(state, "p1", () =>
      startFirstReads(api.client, { chosenWorkspaceId: "", search: { project: "all", capture: "", group: "" } }),
    );
    await ready();
    await waitFor(() => expect(result.current.view.columnCount).toBe(3));
    await waitFor(() => expect(result.current.data.serverGroupById.has("g1")).toBe(true));
    await sleep(100);
    const reads = api.stub.requests.filter((r) => r.method === "GET").map((r) => r.url);
    expect(reads.length - new Set(reads).size, reads.join("\n")).toBe(0);
    expect(reads).toContain("/api/board-layout?workspaceId=w1&projectId=p1");
  });
});

describe("every capture of the board", () => {
  it("loads all pages, and a column removal made meanwhile waits for the last one", async () => {
    const captures = Array.from({ length: 250 }, (_, i) => inP1(`c${i}`, i % 3));
    const lastPage = deferred();
    const state = world(captures, {
      pageSize: 100,
      layouts: { "w1|p1": { columnCount: 3, columnNames: ["A", "B", "C"] } },
      before: async (_request, url) => {
        if (url.pathname === "/api/captures" && url.searchParams.get("cursor") === "200") await lastPage.promise;
      },
    });
    const { result, columns, ready } = mount(state);
    await ready();
    await waitFor(() => expect(result.current.view.columnCount).toBe(3));
    await waitFor(() => expect(result.current.entity.captures).toHaveLength(200));

    act(() => result.current.actions.removeBoardSlot(0));
    await sleep(50);
    expect(result.current.view.columnCount).toBe(3);
    lastPage.resolve();

    await waitFor(() => expect(result.current.view.columnCount).toBe(2));
    expect(result.current.view.columnNames).toEqual(["B", "C"]);
    const byId = new Map(result.current.entity.captures.map((c) => [c.id, c]));
    for (let i = 0; i < 250; i += 1) expect(byId.get(`c${i}`)?.boardColumn).toBe(i % 3 === 2 ? 1 : 0);
    expect(columns().flat()).toHaveLength(250);
    // The receiving column keeps its cards first; the removed column's follow after them.
    const first = columns()[0]!;
    expect(first.slice(0, 83).every((id) => Number(id.slice(1)) % 3 === 1)).toBe(true);

    act(() => result.current.actions.flushPendingPositions());
    await waitFor(() => expect(state.savedPositions).toHaveLength(1));
    expect(new Set(state.savedPositions[0]!.map((a) => a.id)).size).toBe(250);
    expect(state.layouts["w1|p1"]).toEqual({ columnCount: 2, columnNames: ["B", "C"] });
  });
});

describe("moves", () => {
  it("puts a card between two equal keys by re-keying them, and saves once per quiet period", async () => {
    const state = world([inP1("a", 0), inP1("b", 0), inP1("c", 0), inP1("d", 1)]);
    const { result, columns, ready } = mount(state);
    await ready();
    await waitFor(() => expect(columns()[0]).toEqual(["a", "b", "c"]));

    act(() => result.current.actions.moveItemToSlot("c", 0, "b", "before"));
    await waitFor(() => expect(columns()[0]).toEqual(["a", "c", "b"]));
    act(() => result.current.actions.moveItemToSlot("d", 0, "a", "after"));
    await waitFor(() => expect(columns()[0]).toEqual(["a", "d", "c", "b"]));
    act(() => result.current.actions.moveItemToSlot("d", 0));
    await waitFor(() => expect(columns()[0]).toEqual(["a", "c", "b", "d"]));
    const keys = result.current.data.slotBoardItems[0]!.map((item) => (item.kind === "capture" ? (item.capture.fi ?? "a0") : ""));
    expect(keys.every((key, i) => i === 0 || compareKeys(keys[i - 1]!, key) < 0)).toBe(true);

    expect(positionSaves()).toHaveLength(0);
    await waitFor(() => expect(state.savedPositions).toHaveLength(1));
    const saved = new Map(state.savedPositions[0]!.map((a) => [a.id, a]));
    expect([...saved.keys()].sort()).toEqual(["b", "c", "d"]);
    expect(saved.get("d")).toMatchObject({ type: "capture", column: 0, fi: keys[3] });

    // Dropping a card where it already is changes and sends nothing: the next save, of a real move
    // sent at once, holds that move alone.
    act(() => result.current.actions.moveItemToSlot("c", 0, "a", "after"));
    act(() => result.current.actions.moveItemToSlot("d", 1));
    act(() => result.current.actions.flushPendingPositions());
    await waitFor(() => expect(state.savedPositions).toHaveLength(2));
    expect(state.savedPositions[1]!.map((a) => a.id)).toEqual(["d"]);
    expect(positionSaves()).toHaveLength(2);
  });

  it("tries a failed position save again, and sends waiting moves as the page goes away", async () => {
    vi.spyOn(console, "warn").mockImplementation(() => {});
    let refused = 0;
    const state = world([inP1("a", 0), inP1("b", 0, "a1")], {
      before: (request) => {
        if (request.url === "/api/board-positions" && refused === 0) {
          refused += 1;
          return { status: 503, json: { error: "Busy." } };
        }
      },
    });
    const { result, ready } = mount(state);
    await ready();
    await waitFor(() => expect(result.current.data.boardSlots[0]).toEqual(["a", "b"]));

    act(() => result.current.actions.moveItemToSlot("a", 1));
    await waitFor(() => expect(state.savedPositions).toHaveLength(1));
    expect(positionSaves()).toHaveLength(2);
    expect(state.savedPositions[0]).toEqual([{ type: "capture", id: "a", column: 1, fi: "a0" }]);

    act(() => result.current.actions.moveItemToSlot("b", 1));
    const sent = vi.spyOn(globalThis, "fetch");
    act(() => void window.dispatchEvent(new Event("pagehide")));
    // Sent as the page goes, not after the quiet period, and made to outlive the page.
    const [target, init] = sent.mock.calls.find(([url]) => String(url).endsWith("/api/board-positions")) ?? [];
    expect(target).toBeDefined();
    expect(init?.keepalive).toBe(true);
    await waitFor(() => expect(state.savedPositions).toHaveLength(2));
    expect(state.savedPositions[1]!.map((a) => a.id)).toEqual(["b"]);
  });

  it("never names a group still being made to the data server", async () => {
    const state = world([inP1("a", 0), inP1("b", 0), inP1("c", 1)]);
    const { result, ready } = mount(state);
    await ready();
    const temp = makeGroup("temp-1700000000000-abcde", ["a", "b"], { boardColumn: 0, fi: "a0" });
    act(() => result.current.entity.setServerGroups((list) => [...list, temp]));
    await waitFor(() => expect(result.current.data.boardSlots[0]).toEqual([`group:${temp.id}`]));
    api.stub.requests.length = 0;

    act(() => {
      result.current.actions.moveItemToSlot(`group:${temp.id}`, 1);
      result.current.actions.moveItemToProject(temp.id, "group", "p2", "Two");
      result.current.view.setGroupViewMode(temp.id, "grid");
      void result.current.actions.removeFromGroup(temp.id, "a");
      result.current.actions.flushPendingPositions();
    });
    await sleep(700);
    const named = api.stub.requests.filter((r) => r.url.includes("temp-") || r.body.includes("temp-"));
    expect(named.map((r) => `${r.method} ${r.url}`)).toEqual([]);
    expect(result.current.data.boardSlots[0]).toEqual([`group:${temp.id}`]);
  });

  it("takes a capture out of a group of two right below where it stood, and puts everything back when refused", async () => {
    const state = world([inP1("a", null), inP1("b", null), inP1("c", 1, "a1")], {
      groups: [makeGroup("g", ["a", "b"], { boardColumn: 1, fi: "a0" })],
    });
    const { result, columns, ready } = mount(state);
    await ready();
    await waitFor(() => expect(columns()[1]).toEqual(["group:g", "c"]));

    await act(() => result.current.actions.removeFromGroup("g", "a"));
    await waitFor(() => expect(columns()[1]).toEqual(["b", "a", "c"]));
    expect(result.current.data.serverGroupById.has("g")).toBe(false);
    await waitFor(() => expect(state.savedPositions.flat().map((p) => `${p.id}@${p.column}`).sort()).toEqual(["a@1", "b@1"]));

    state.groups = [makeGroup("h", ["b", "c"], { boardColumn: 0, fi: "a0" })];
    state.before = (request) => (request.method === "DELETE" ? { status: 500, json: { error: "Broken." } } : undefined);
    act(() => result.current.entity.setServerGroups(state.groups.map((g) => ({ ...g }))));
    await waitFor(() => expect(columns()[0]).toEqual(["group:h"]));
    await act(() => result.current.actions.removeFromGroup("h", "c"));
    await waitFor(() => expect(result.current.data.serverGroupById.get("h")?.captureIds).toEqual(["b", "c"]));
    expect(toasts.error).toHaveBeenCalledWith("Failed to remove from group");
  });

  it("moves a capture to another project at column 0 and says so at once", async () => {
    const state = world([inP1("a", 2, "a3")]);
    const { result, ready } = mount(state);
    await ready();
    await waitFor(() => expect(result.current.data.boardSlots[2]).toEqual(["a"]));
    act(() => result.current.actions.moveItemToProject("a", "capture", "p2", "Two"));
    expect(toasts.success).toHaveBeenCalledWith("Moved to Two");
    await waitFor(() => expect(result.current.entity.captures.find((c) => c.id === "a")).toMatchObject({ projectId: "p2", boardColumn: 0, fi: "a0" }));
    await waitFor(() => expect(state.savedPositions).toEqual([[{ type: "capture", id: "a", column: 0, fi: "a0" }]]));
    expect(api.stub.requests.some((r) => r.method === "PATCH" && r.url === "/api/captures/a" && bodyOf(r).projectId === "p2")).toBe(true);
  });
});

describe("columns", () => {
  it("reorders, renames and adds columns, moving cards and collapsed marks along, and saves the layout", async () => {
    const state = world([inP1("a", 0), inP1("b", 1), inP1("c", 3)], {
      layouts: { "w1|p1": { columnCount: 4, columnNames: ["A", "B", "C", "D"] } },
    });
    const { result, columns, ready } = mount(state);
    await ready();
    await waitFor(() => expect(result.current.view.columnNames).toEqual(["A", "B", "C", "D"]));
    act(() => useAppStore.getState().setCollapsedColumns([0]));

    await waitFor(() => expect(columns()).toEqual([["a"], ["b"], [], ["c"]]));
    act(() => result.current.actions.reorderColumns(0, 2));
    expect(result.current.view.columnNames).toEqual(["B", "C", "A", "D"]);
    expect(result.current.view.collapsedColumns).toEqual([2]);
    await waitFor(() => expect(columns()).toEqual([["b"], [], ["a"], ["c"]]));

    // One after the other, before the board renders again.
    act(() => {
      result.current.actions.addBoardSlot();
      result.current.actions.renameColumn(4, "E");
    });
    expect(result.current.view.columnCount).toBe(5);
    await waitFor(() => expect(state.layouts["w1|p1"]).toEqual({ columnCount: 5, columnNames: ["B", "C", "A", "D", "E"] }));
    // While a save is on its way only the newest layout waits: the added column's own save is sent
    // only when the reorder's had already settled.
    const sent = layoutSaves().map((r) => bodyOf(r).columnNames);
    const added = ["B", "C", "A", "D", ""];
    expect(sent.filter((names) => JSON.stringify(names) !== JSON.stringify(added))).toEqual([
      ["B", "C", "A", "D"],
      ["B", "C", "A", "D", "E"],
    ]);
    expect([2, 3]).toContain(sent.length);
    await waitFor(() => expect(state.savedPositions.flat().map((a) => `${a.id}@${a.column}`).sort()).toEqual(["a@2", "b@0"]));
  });

  it("shows a scope's cached layout at once, keeps the columns when a fetch fails, and lets no late answer undo an edit", async () => {
    vi.spyOn(console, "error").mockImplementation(() => {});
    let failP2 = false;
    const held = { p1: null as ReturnType<typeof deferred> | null };
    const state = world([inP1("a", 0)], {
      layouts: { "w1|p1": { columnCount: 3, columnNames: [] }, "w1|p2": { columnCount: 5, columnNames: [] } },
      before: async (request, url) => {
        if (request.method !== "GET" || url.pathname !== "/api/board-layout") return;
        if (url.searchParams.get("projectId") === "p2" && failP2) return { status: 500, json: { error: "Broken." } };
        if (url.searchParams.get("projectId") === "p1" && held.p1) await held.p1.promise;
      },
    });
    const { result, ready } = mount(state);
    await ready();
    await waitFor(() => expect(result.current.view.columnCount).toBe(3));
    act(() => result.current.filter.setProjectFilter("p2"));
    await waitFor(() => expect(result.current.view.columnCount).toBe(5));

    held.p1 = deferred();
    act(() => result.current.filter.setProjectFilter("p1"));
    expect(result.current.view.columnCount).toBe(3);
    act(() => result.current.actions.addBoardSlot());
    held.p1.resolve();
    await sleep(100);
    expect(result.current.view.columnCount).toBe(4);

    failP2 = true;
    act(() => result.current.filter.setProjectFilter("p2"));
    expect(result.current.view.columnCount).toBe(5);
    await waitFor(() => expect(console.error).toHaveBeenCalledWith("Failed to fetch board layout:", expect.anything()));
    expect(result.current.view.columnCount).toBe(5);
  });
});

describe("new captures", () => {
  it("shows a capture under a pending id until the data server answers, then the created one", async () => {
    const answer = deferred();
    const state = world([inP1("a", 0)], {
      before: async (request) => {
        if (request.method === "POST" && request.url === "/api/captures") await answer.promise;
      },
    });
    const { result, ready } = mount(state);
    await ready();
    let created: Promise<Capture | null> = Promise.resolve(null);
    act(() => {
      created = result.current.actions.createCaptureWithAnimation({ text: "A thought worth keeping", targetColumn: 1 });
    });
    await waitFor(() => expect(result.current.entity.captures[0]?.id).toMatch(/^pending-[0-9a-z]+-[0-9a-z]{4}$/));
    expect(result.current.entity.captures[0]).toMatchObject({ title: "A thought worth keeping", status: "ready", projectId: "p1", boardColumn: 1 });
    answer.resolve();
    const capture = await act(() => created);
    expect(capture?.id).toBe("new-1");
    await waitFor(() => expect(result.current.entity.captures.map((c) => c.id)).toEqual(["new-1", "a"]));
    expect(positionSaves()).toHaveLength(0);
  });

  it("sends a new capture to the inbox without a board, also when a project is picked for it", async () => {
    const answer = deferred();
    const state = world([inP1("a", 0)], {
      before: async (request) => {
        if (request.method === "POST" && request.url === "/api/captures") await answer.promise;
      },
    });
    const { result, ready } = mount(state, "all");
    await ready();
    act(() => result.current.filter.setCaptureProjectIdOverride("p1"));
    let created: Promise<Capture | null> = Promise.resolve(null);
    act(() => {
      created = result.current.actions.createCaptureWithAnimation({ text: "For later" });
    });
    await waitFor(() => expect(result.current.entity.captures[0]?.id).toMatch(/^pending-/));
    expect(result.current.entity.captures[0]).toMatchObject({ status: "inbox", projectId: "p1" });
    answer.resolve();
    await act(() => created);
  });

  it("asks for a project before an inbox capture goes on the board", async () => {
    const state = world([makeCapture("i", { status: "inbox" })]);
    const { result, ready } = mount(state, "all");
    await ready();
    await act(() => result.current.actions.moveFromInboxToBoard("i", 0));
    expect(result.current.ui.captureError).toBe("Select a group to drop into");
    await sleep(700);
    expect(result.current.entity.captures[0]).toMatchObject({ status: "inbox", boardColumn: null });
    expect(api.stub.requests.filter((r) => r.method !== "GET")).toEqual([]);
  });
});
