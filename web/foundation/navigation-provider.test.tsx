import { act, renderHook, waitFor } from "@testing-library/react";
import { afterEach, describe, expect, it, vi } from "vitest";
import { useAppStore } from "./app-store";
import { ACTIVE_WORKSPACE_KEY, useHalviEntity, useHalviPagination } from "./data-provider";
import { timelineGroupsOf } from "./navigation-derive";
import {
  lastProjectKey,
  lastViewKey,
  useNavigationActions,
  useNavigationData,
  useNavigationDetail,
  useNavigationFeed,
  useNavigationFilter,
  useNavigationSelection,
  useNavigationView,
  type UseNavigationDetail,
} from "./navigation-provider";
import type { NavigationActions } from "./navigation-context";
import { createMemorySearchHistory, type SearchChange } from "./navigation-url";
import type { Capture, CaptureSearchResult } from "./records";
import { fakeApi, type FakeApiState } from "./test-fake-api";
import { TestProviders } from "./test-providers";
import { makeCapture, makeProject, makeWorkspace } from "./test-records";
import type { StubRequest } from "./test-stub-server";
import { stubbedApi } from "./test-stubbed-api";

const api = stubbedApi();
const initialStore = useAppStore.getState();

afterEach(() => {
  localStorage.clear();
  useAppStore.setState(initialStore, true);
});

const sleep = (ms: number) => new Promise((resolve) => setTimeout(resolve, ms));

function deferred() {
  let resolve: () => void = () => {};
  const promise = new Promise<void>((r) => (resolve = r));
  return { promise, resolve };
}

function world(fields: Partial<FakeApiState> = {}): FakeApiState {
  return {
    workspaces: [makeWorkspace("w1"), makeWorkspace("w2")],
    projects: { w1: [makeProject("p1"), makeProject("p2")], w2: [makeProject("q1", { workspaceId: "w2" })] },
    captures: {
      w1: [
        makeCapture("a", { title: "Alpha", projectId: "p1", source: "web" }),
        makeCapture("b", { title: "Beta", projectId: "p1", source: "manual" }),
        makeCapture("c", { title: "Gamma", projectId: "p2", status: "archived" }),
      ],
      w2: [makeCapture("z", { title: "Zeta" })],
    },
    ...fields,
  };
}

function mount(state: FakeApiState, initial: SearchChange = {}, useDetail?: UseNavigationDetail) {
  api.connect(fakeApi(state));
  const history = createMemorySearchHistory(initial);
  const { result, unmount } = renderHook(
    () => ({
      actions: useNavigationActions(),
      selection: useNavigationSelection(),
      view: useNavigationView(),
      filter: useNavigationFilter(),
      data: useNavigationData(),
      feed: useNavigationFeed(),
      entity: useHalviEntity(),
      pagination: useHalviPagination(),
    }),
    {
      wrapper: ({ children }) => (
        <TestProviders client={api.client} history={history} useDetail={useDetail}>
          {children}
        </TestProviders>
      ),
    },
  );
  const search = () => history.getSnapshot();
  // Ready once the workspace's memory has been restored and its captures are on screen.
  const ready = () => waitFor(() => expect(result.current.entity.capturesLoaded && history.entries().length > 1).toBe(true));
  return { result, history, search, ready, unmount };
}

const searches = () => api.stub.requests.filter((r) => r.url.includes("query="));
const params = (request: StubRequest) => new URL(request.url, "http://stub").searchParams;
const ids = (captures: readonly Capture[]) => captures.map((c) => c.id);

describe("hooks outside the provider", () => {
  const hooks = {
    useNavigationActions,
    useNavigationSelection,
    useNavigationView,
    useNavigationFilter,
    useNavigationData,
    useNavigationDetail,
    useNavigationFeed,
  };
  it.each(Object.entries(hooks))("%s throws its own text", (name, hook) => {
    vi.spyOn(console, "error").mockImplementation(() => {});
    expect(() => renderHook(() => hook())).toThrow(`${name} must be used within a NavigationProvider`);
  });
});

describe("view, filters and targets", () => {
  it("shows the feed for every project, and a project's board once one is chosen", async () => {
    const { result, search, ready } = mount(world(), { view: "board" });
    await ready();
    await waitFor(() => expect(search().view).toBe("feed"));
    expect(result.current.data.isBoardAvailable).toBe(false);
    expect(ids(result.current.filter.visibleCaptures)).toEqual(["a", "b"]);

    act(() => result.current.filter.setProjectFilter("p1"));
    await waitFor(() => expect(search()).toMatchObject({ project: "p1", view: "board" }));
    expect(result.current.view.captureViewMode).toBe("board");
    expect(result.current.data.isViewingEmptyGroup).toBe(true);
    expect(result.current.data.captureProjectId).toBe("p1");
    act(() => result.current.filter.setCaptureProjectIdOverride("p2"));
    expect(result.current.data.captureProjectId).toBe("p2");
  });

  it("leaves the archive for the board with status all, and keeps it when a capture opens from it", async () => {
    const { result, search, ready } = mount(world());
    await ready();
    act(() => result.current.actions.navigateTo({ type: "archive" }));
    expect(result.current.data.currentNav).toEqual({ type: "archive" });
    expect(ids(result.current.filter.visibleCaptures)).toEqual(["c"]);

    act(() => result.current.actions.openCapture("c", "card-c"));
    expect(search()).toMatchObject({ capture: "c", status: "archived" });
    expect(useAppStore.getState().originCardId).toBe("card-c");
    expect(result.current.data.currentNav).toEqual({ type: "capture", captureId: "c" });
    expect(result.current.selection.selected?.id).toBe("c");

    act(() => result.current.actions.navigateTo({ type: "board" }));
    expect(search()).toMatchObject({ capture: "", status: "all" });
    expect(result.current.data.currentNav).toEqual({ type: "board" });
  });

  it("steps through the shown captures in place and puts the focus back on the card when the panel closes", async () => {
    const { result, history, search, ready } = mount(world());
    await ready();
    const card = document.createElement("div");
    card.setAttribute("data-card-id", "b");
    card.innerHTML = "<span>Beta</span><button>open</button>";
    document.body.append(card);

    act(() => result.current.actions.openCapture("a"));
    const depth = history.entries().length;
    expect([result.current.data.canNavigatePrev, result.current.data.canNavigateNext]).toEqual([false, true]);
    act(() => result.current.actions.navigateNext());
    expect(search().capture).toBe("b");
    expect(history.entries().length).toBe(depth);
    expect(result.current.data.captureNavIndex).toBe(1);
    expect(result.current.data.canNavigateNext).toBe(false);
    act(() => result.current.actions.navigateNext());
    expect(search().capture).toBe("b");

    act(() => result.current.actions.closePanel());
    expect(search().capture).toBe("");
    await waitFor(() => expect(document.activeElement).toBe(card.querySelector("button")));
    card.remove();
  });

  it("going back from a view opened straight from its address puts the board in its place", async () => {
    const cases: [string, SearchChange, (actions: NavigationActions) => void][] = [
      ["a group's Escape", { group: "g1" }, (actions) => actions.navigateBack()],
      ["a capture's close", { capture: "a" }, (actions) => actions.closePanel()],
    ];
    for (const [name, initial, back] of cases) {
      // An address naming a place is kept as it is: the workspace's memory adds no entry before it.
      const { result, history, search, unmount } = mount(world(), { project: "p1", ...initial });
      await waitFor(() => expect(result.current.entity.capturesLoaded).toBe(true));
      act(() => back(result.current.actions));
      expect([search().capture, search().group, search().project], name).toEqual(["", "", "p1"]);
      expect([history.entries().length, history.index()], name).toEqual([1, 0]);
      unmount();
    }
  });

  it("closes a capture that no loaded list holds, saving pending edits first", async () => {
    const flushPendingAutosave = vi.fn();
    const { result, search, ready } = mount(world(), {}, () => ({ flushPendingAutosave }));
    await ready();
    act(() => result.current.actions.openCapture("gone"));
    await waitFor(() => expect(search().capture).toBe(""));
    expect(flushPendingAutosave).toHaveBeenCalled();
  });

  it("keeps a capture named by the address open while its board's later pages are on their way", async () => {
    const laterPage = deferred();
    const state = world({
      pageSize: 1,
      before: async (_request, url) => {
        if (url.pathname === "/api/captures" && url.searchParams.has("cursor") && url.searchParams.has("projectId")) await laterPage.promise;
      },
    });
    const { result, search } = mount(state, { project: "p1", view: "board", capture: "b" });
    await waitFor(() => expect(result.current.entity.capturesLoaded && result.current.pagination.hasNextCaptures).toBe(true));
    act(() => result.current.pagination.fetchNextCaptures());
    await waitFor(() => expect(result.current.pagination.isFetchingNextCaptures).toBe(true));
    await sleep(50);
    expect(search().capture).toBe("b");
    laterPage.resolve();
    await waitFor(() => expect(result.current.selection.selected?.id).toBe("b"));
    expect(search().capture).toBe("b");
  });
});

describe("search", () => {
  it("sends one request 200 ms after the last letter, and drops the search at once when cleared", async () => {
    const { result, ready } = mount(world());
    await ready();
    let lastTyped = 0;
    // One letter after the other, well inside the quiet period however busy the machine.
    for (const text of ["a", "al", "alp"]) {
      act(() => result.current.filter.setQuery(text));
      lastTyped = Date.now();
    }
    await waitFor(() => expect(ids(result.current.filter.filteredCaptures)).toEqual(["a"]));
    expect(searches().map((r) => params(r).get("query"))).toEqual(["alp"]);
    expect(Date.now() - lastTyped).toBeGreaterThanOrEqual(190);
    expect(result.current.filter).toMatchObject({ searchMode: "fts", searchResultCount: 1, hasActiveFilters: true });

    act(() => result.current.filter.setQuery("  "));
    expect(result.current.filter.searchMeta).toBeNull();
    expect(ids(result.current.filter.filteredCaptures)).toEqual(["a", "b"]);
    expect(result.current.filter.hasActiveFilters).toBe(false);
  });

  it.each([
    ["Web", null],
    ["web", "web"],
  ])("filters the shown captures by source %s without regard to case, sending source %s", async (source, sent) => {
    const { result, ready } = mount(world());
    await ready();
    expect(result.current.data.sourceFilters).toEqual(["all", "web", "manual"]);
    act(() => result.current.filter.setSourceFilter(source));
    expect(ids(result.current.filter.visibleCaptures)).toEqual(["a"]);
    act(() => result.current.filter.setQuery("a"));
    await waitFor(() => expect(searches()).toHaveLength(1));
    const request = params(searches()[0]!);
    expect(request.get("source")).toBe(sent);
    expect(request.get("excludeArchived")).toBe("1");
    expect(request.get("workspaceId")).toBe("w1");
  });

  it("keeps the earlier answer on screen while a text that continues it loads", async () => {
    const held = deferred();
    const state = world();
    state.before = async (request, url) => {
      if (url.searchParams.get("query") === "alph") await held.promise;
    };
    const { result, ready } = mount(state);
    await ready();
    act(() => result.current.filter.setQuery("alp"));
    await waitFor(() => expect(ids(result.current.filter.filteredCaptures)).toEqual(["a"]));

    act(() => result.current.filter.setQuery("alph"));
    await waitFor(() => expect(searches().map((r) => params(r).get("query"))).toContain("alph"));
    expect(result.current.filter.searchLoading).toBe(true);
    expect(ids(result.current.filter.filteredCaptures)).toEqual(["a"]);
    expect(result.current.filter.searchResultCount).toBe(1);

    // A text that does not continue the last one shows no old answer.
    act(() => result.current.filter.setQuery("bet"));
    await waitFor(() => expect(ids(result.current.filter.filteredCaptures)).toEqual(["b"]));
    held.resolve();
  });

  it("asks again while the visual lane reports pending images, until its figures stop moving", async () => {
    const answers: CaptureSearchResult[] = [1, 2, 3].map((round) => ({
      captures: [makeCapture("a", { title: "Alpha" })],
      search: {
        mode: "hybrid",
        totalReturned: 1,
        hits: {},
        diagnostics: {
          visual: { laneStatus: "ready", pendingAssets: round === 1 ? 2 : 1, indexedAssets: round === 1 ? 3 : 4, failedAssets: 0 },
        },
      },
    }));
    let served = 0;
    const { result, ready } = mount(world({ search: () => answers[Math.min(served++, 2)]! }));
    await ready();
    act(() => result.current.filter.setQuery("alpha"));
    await waitFor(() => expect(searches()).toHaveLength(2), { timeout: 2500 });
    await waitFor(() => expect(searches()).toHaveLength(3), { timeout: 2500 });
    await sleep(1500);
    expect(searches()).toHaveLength(3);
  }, 10_000);
});

describe("captures opened from search results", () => {
  function paged() {
    const captures = ["c1", "c2", "c3", "c4", "c5"].map((id) => makeCapture(id, { title: `Note ${id}` }));
    return { state: world({ captures: { w1: captures, w2: [] }, pageSize: 2 }), captures };
  }

  it("stay open though they are outside the loaded pages, also once the search is cleared", async () => {
    const { state } = paged();
    const { result, search, ready } = mount(state);
    await ready();
    expect(ids(result.current.entity.captures)).toEqual(["c1", "c2"]);
    act(() => result.current.filter.setQuery("Note c5"));
    await waitFor(() => expect(ids(result.current.filter.filteredCaptures)).toEqual(["c5"]));

    act(() => result.current.actions.openCapture("c5"));
    await sleep(50);
    expect(search().capture).toBe("c5");
    expect(result.current.selection.selected?.title).toBe("Note c5");
    act(() => result.current.filter.setQuery(""));
    await sleep(50);
    expect(search().capture).toBe("c5");
    expect(result.current.selection.selected?.id).toBe("c5");

    act(() => result.current.actions.navigateTo({ type: "board" }));
    expect(result.current.selection.selected).toBeNull();
  });

  it("stay open when the opener hands over the record it found", async () => {
    const { state, captures } = paged();
    const { result, search, ready } = mount(state);
    await ready();
    act(() => result.current.actions.openCapture("c4", null, captures[3]));
    await sleep(50);
    expect(search().capture).toBe("c4");
    expect(result.current.selection.selected?.id).toBe("c4");
  });
});

describe("per-workspace memory", () => {
  it("restores the last project once the project list has arrived, with the stored view", async () => {
    localStorage.setItem(lastProjectKey("w1"), "p2");
    localStorage.setItem(lastViewKey("w1"), JSON.stringify({ view: "feed", feedLayout: "stream", status: "inbox" }));
    const held = deferred();
    const state = world();
    state.before = async (_request, url) => {
      if (url.pathname === "/api/projects") await held.promise;
    };
    const { result, search } = mount(state, { status: "ready" });
    await waitFor(() => expect(result.current.entity.activeWorkspaceId).toBe("w1"));
    await sleep(50);
    expect(search().project).toBe("all");

    held.resolve();
    await waitFor(() => expect(search()).toMatchObject({ project: "p2", view: "feed", feedLayout: "stream", status: "inbox", capture: "" }));
    await sleep(50);
    expect(search().view).toBe("feed");
  });

  it.each<[string, SearchChange]>([
    ["a project", { project: "p1", view: "board" }],
    ["a capture", { capture: "a" }],
    ["a group", { group: "g1" }],
  ])("an address that names %s at start keeps it; switching workspaces later restores", async (_name, initial) => {
    localStorage.setItem(lastProjectKey("w1"), "p2");
    localStorage.setItem(lastViewKey("w1"), JSON.stringify({ view: "feed", feedLayout: "stream", status: "inbox" }));
    localStorage.setItem(lastProjectKey("w2"), "q1");
    const { result, history, search } = mount(world(), initial);
    await waitFor(() => expect(result.current.entity.projectsLoaded && result.current.entity.capturesLoaded).toBe(true));
    await sleep(50);
    expect(search()).toMatchObject(initial);
    expect(search()).toMatchObject({ feedLayout: "timeline", status: "all" });
    expect(history.entries()).toHaveLength(1);

    act(() => result.current.entity.setActiveWorkspaceId("w2"));
    await waitFor(() => expect(search()).toMatchObject({ project: "q1", capture: "", group: "" }));
  });

  it.each([
    ["a deleted project restores all", "p9", JSON.stringify({ view: "board", feedLayout: "stream", status: "ready" }), { project: "all", feedLayout: "stream", status: "ready" }],
    ["a view that is not JSON restores only the project", "p1", "{view", { project: "p1", view: "board", feedLayout: "timeline", status: "all" }],
    ["invalid stored values are left out", "all", JSON.stringify({ view: "grid", feedLayout: 3, status: "done" }), { project: "all", view: "feed", feedLayout: "timeline", status: "all" }],
  ])("%s", async (_name, project, view, expected) => {
    localStorage.setItem(lastProjectKey("w1"), project);
    localStorage.setItem(lastViewKey("w1"), view);
    const { search, ready } = mount(world(), { feedLayout: "timeline" });
    await ready();
    await waitFor(() => expect(search()).toMatchObject(expected));
  });

  it("writes each workspace's project and view, and brings them back when switching", async () => {
    const { result, search, ready } = mount(world());
    await ready();
    await sleep(50);
    act(() => result.current.filter.setProjectFilter("p1"));
    await waitFor(() => expect(search().view).toBe("board"));
    act(() => result.current.view.setFeedLayout("stream"));
    expect(localStorage.getItem(lastProjectKey("w1"))).toBe("p1");
    expect(JSON.parse(localStorage.getItem(lastViewKey("w1"))!)).toEqual({ view: "board", feedLayout: "stream", status: "all" });

    act(() => result.current.entity.setActiveWorkspaceId("w2"));
    await waitFor(() => expect(result.current.entity.activeWorkspaceId).toBe("w2"));
    await waitFor(() => expect(search().project).toBe("all"));
    await waitFor(() => expect(ids(result.current.filter.visibleCaptures)).toEqual(["z"]));
    await sleep(50);
    act(() => result.current.filter.setProjectFilter("q1"));
    expect(localStorage.getItem(lastProjectKey("w2"))).toBe("q1");
    expect(localStorage.getItem(lastProjectKey("w1"))).toBe("p1");

    act(() => result.current.entity.setActiveWorkspaceId("w1"));
    await waitFor(() => expect(search()).toMatchObject({ project: "p1", feedLayout: "stream", view: "board" }));
    expect(localStorage.getItem(ACTIVE_WORKSPACE_KEY)).toBeNull();
  });
});

describe("timeline", () => {
  it("groups by local day in order of first appearance, labelled relative to today", () => {
    const at = (day: number, hour: number, minute = 0) => new Date(2026, 0, day, hour, minute).toISOString();
    const captures = [
      makeCapture("late", { createdAt: at(6, 0, 10) }),
      makeCapture("night", { createdAt: at(5, 23, 50) }),
      makeCapture("early", { createdAt: at(6, 0, 1) }),
      makeCapture("old", { createdAt: at(2, 9) }),
    ];
    const groups = timelineGroupsOf(captures, new Date(2026, 0, 6, 23, 59));
    expect(groups.map((g) => [g.key, g.label, ids(g.captures)])).toEqual([
      ["2026-01-06", "Today", ["late", "early"]],
      ["2026-01-05", "Yesterday", ["night"]],
      ["2026-01-02", "Fri, Jan 2", ["old"]],
    ]);
  });
});
