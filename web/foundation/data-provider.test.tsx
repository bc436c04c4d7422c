import { QueryClientProvider } from "@tanstack/react-query";
import { act, render, renderHook, waitFor } from "@testing-library/react";
import { useEffect, type ReactNode } from "react";
import { afterEach, describe, expect, it, vi } from "vitest";
import {
  ACTIVE_WORKSPACE_KEY,
  HalviDataProvider,
  STORAGE_FULL_TOAST,
  useCapturePreviews,
  useHalviCache,
  useHalviEntity,
  useHalviMutations,
  useHalviPagination,
  useHalviUI,
} from "./data-provider";
import { captureListQuery } from "./data-hooks";
import { createQueryClient } from "./query-cache";
import { fakeApi, multipartFields, type FakeApiState } from "./test-fake-api";
import { makeCapture, makeWorkspace } from "./test-records";
import { stubbedApi } from "./test-stubbed-api";

const toastError = vi.hoisted(() => vi.fn());
vi.mock("sonner", () => ({ toast: { error: toastError } }));

const api = stubbedApi();

afterEach(() => {
  localStorage.clear();
  toastError.mockReset();
  vi.restoreAllMocks();
});

function setup(state: FakeApiState, projectFilter = "all") {
  api.connect(fakeApi(state));
  const wrapper = ({ children }: { children: ReactNode }) => (
    <QueryClientProvider client={api.client}>
      <HalviDataProvider projectFilter={projectFilter}>{children}</HalviDataProvider>
    </QueryClientProvider>
  );
  return wrapper;
}

const requested = (path: string) =>
  api.stub.requests.filter((r) => r.url.startsWith(path)).map((r) => new URL(r.url, "http://stub").searchParams.get("workspaceId"));

const twoWorkspaces = (): FakeApiState => ({
  workspaces: [makeWorkspace("w1"), makeWorkspace("w2")],
  projects: {},
  captures: { w1: [makeCapture("a")], w2: [makeCapture("b"), makeCapture("c")] },
});

describe("hooks outside the provider", () => {
  const hooks = [
    ["useHalviEntity", useHalviEntity],
    ["useHalviPagination", useHalviPagination],
    ["useHalviUI", useHalviUI],
    ["useHalviCache", useHalviCache],
    ["useHalviMutations", useHalviMutations],
  ] as const;
  it.each(hooks)("%s throws its own text", (name, hook) => {
    vi.spyOn(console, "error").mockImplementation(() => {});
    expect(() => renderHook(() => hook())).toThrow(`${name} must be used within an HalviDataProvider`);
  });
});

describe("active workspace", () => {
  it.each([
    ["the stored workspace", "w2", "w2"],
    ["the first workspace for a stored id that is gone", "gone", "w1"],
    ["the first workspace with nothing stored", null, "w1"],
  ])("is %s", async (_name, stored, expected) => {
    if (stored !== null) localStorage.setItem(ACTIVE_WORKSPACE_KEY, stored);
    const wrapper = setup(twoWorkspaces());
    const { result } = renderHook(() => useHalviEntity(), { wrapper });
    await waitFor(() => expect(result.current.capturesLoaded).toBe(true));
    expect(result.current.activeWorkspaceId).toBe(expected);
    expect(result.current.activeWorkspace?.id).toBe(expected);
  });

  it("is empty without workspaces, and the workspace-scoped reads stay idle", async () => {
    const wrapper = setup({ workspaces: [], projects: {}, captures: {} });
    const { result } = renderHook(() => useHalviEntity(), { wrapper });
    await waitFor(() => expect(requested("/api/workspaces")).toHaveLength(1));
    await new Promise((resolve) => setTimeout(resolve, 50));
    expect(result.current.activeWorkspaceId).toBe("");
    expect(api.stub.requests.map((r) => r.url)).toEqual(["/api/workspaces"]);
  });

  it("switches every read to the workspace chosen, without writing the storage key", async () => {
    const wrapper = setup(twoWorkspaces());
    const { result } = renderHook(() => useHalviEntity(), { wrapper });
    await waitFor(() => expect(result.current.captures.map((c) => c.id)).toEqual(["a"]));
    act(() => result.current.setActiveWorkspaceId("w2"));
    await waitFor(() => expect(result.current.captures.map((c) => c.id)).toEqual(["b", "c"]));
    await waitFor(() => expect(result.current.captureCounts?.total).toBe(2));
    for (const path of ["/api/captures?", "/api/captures/counts", "/api/projects", "/api/groups"]) {
      expect(requested(path), path).toEqual(path === "/api/captures?" ? ["w1", "w1", "w2", "w2"] : ["w1", "w2"]);
    }
    // Each workspace's list and its own inbox read.
    const inboxReads = api.stub.requests.filter((r) => new URL(r.url, "http://stub").searchParams.get("status") === "inbox");
    expect(inboxReads.map((r) => new URL(r.url, "http://stub").searchParams.get("workspaceId"))).toEqual(["w1", "w2"]);
    expect(localStorage.getItem(ACTIVE_WORKSPACE_KEY)).toBeNull();
  });
});

describe("paging", () => {
  // As the board does: every page, asked for from an effect of a screen inside the provider.
  function AllPages({ onCount }: { onCount: (count: number) => void }) {
    const { capturesLoaded, captures } = useHalviEntity();
    const { hasNextCaptures, isFetchingNextCaptures, fetchNextCaptures } = useHalviPagination();
    useEffect(() => {
      if (capturesLoaded && hasNextCaptures && !isFetchingNextCaptures) fetchNextCaptures();
    }, [capturesLoaded, hasNextCaptures, isFetchingNextCaptures, fetchNextCaptures]);
    useEffect(() => {
      onCount(captures.length);
    }, [captures, onCount]);
    return null;
  }

  it("loads the next page of a list read ahead, asked for in the render that first shows it", async () => {
    const captures = Array.from({ length: 5 }, (_, i) => makeCapture(`c${i}`));
    const wrapper = setup({ workspaces: [makeWorkspace("w1")], projects: {}, captures: { w1: captures }, pageSize: 2 });
    // The start-up reads have the list before the workspaces have answered the provider.
    await api.client.prefetchInfiniteQuery(captureListQuery("w1", null));
    const counts: number[] = [];
    render(<AllPages onCount={(count) => counts.push(count)} />, { wrapper });
    await waitFor(() => expect(counts.at(-1)).toBe(5));
    const cursors = api.stub.requests.filter((r) => /^\/api\/captures\?(?!.*status=)/.test(r.url)).map((r) => new URL(r.url, "http://stub").searchParams.get("cursor"));
    expect(cursors).toEqual([null, "2", "4"]);
  });
});

describe("workspace operations", () => {
  it("select a workspace just created, and the first one left after deleting the active one", async () => {
    const state = twoWorkspaces();
    state.captures["w-new-3"] = [makeCapture("n")];
    const wrapper = setup(state);
    const { result } = renderHook(() => ({ entity: useHalviEntity(), mutations: useHalviMutations() }), { wrapper });
    await waitFor(() => expect(result.current.entity.capturesLoaded).toBe(true));

    await act(async () => void (await result.current.mutations.createWorkspace("Third")));
    await waitFor(() => expect(result.current.entity.activeWorkspaceId).toBe("w-new-3"));
    await waitFor(() => expect(result.current.entity.captures.map((c) => c.id)).toEqual(["n"]));

    await act(async () => result.current.mutations.deleteWorkspace("w-new-3"));
    expect(result.current.entity.activeWorkspaceId).toBe("w1");
    await act(async () => result.current.mutations.deleteWorkspace("w1"));
    await waitFor(() => expect(result.current.entity.activeWorkspaceId).toBe("w2"));
  });
});

describe("createCaptureDirectly", () => {
  it("sends the active workspace with the form, then enriches the link from its page", async () => {
    localStorage.setItem(ACTIVE_WORKSPACE_KEY, "w2");
    const state = twoWorkspaces();
    setup(state);
    api.stub.handle(async (request) => {
      if (request.url.startsWith("/api/content-resolve")) {
        return { status: 200, json: { resolution: { preview: { title: " Page title ", siteName: "Example" }, reader: null, note: null } } };
      }
      return fakeApi(state)(request);
    });
    const enrichInBackground = vi.fn();
    api.client = createQueryClient();
    const { result } = renderHook(
      () => ({ entity: useHalviEntity(), mutations: useHalviMutations(), previews: useCapturePreviews(["new-1"]) }),
      {
        wrapper: ({ children }) => (
          <QueryClientProvider client={api.client}>
            <HalviDataProvider enrichCaptureInBackground={enrichInBackground}>{children}</HalviDataProvider>
          </QueryClientProvider>
        ),
      },
    );
    await waitFor(() => expect(result.current.entity.capturesLoaded).toBe(true));
    const mutationsBefore = result.current.mutations;

    let created: unknown;
    await act(async () => {
      created = await result.current.mutations.createCaptureDirectly("p9", { text: "Read this https://example.com/a" });
    });
    expect(created).toMatchObject({ id: "new-1" });
    const post = api.stub.requests.find((r) => r.method === "POST")!;
    expect(multipartFields(post)).toEqual({
      title: "Read this",
      workspaceId: "w2",
      projectId: "p9",
      status: "ready",
      url: "https://example.com/a",
      notes: "Read this",
    });
    expect(enrichInBackground).toHaveBeenCalledWith(expect.objectContaining({ id: "new-1" }));

    await waitFor(() => expect(result.current.previews).toEqual({ "new-1": { title: " Page title ", siteName: "Example" } }));
    await waitFor(() => expect(api.stub.requests.some((r) => r.method === "PUT")).toBe(true));
    const patch = api.stub.requests.find((r) => r.method === "PATCH")!;
    expect([patch.url, JSON.parse(patch.body)]).toEqual(["/api/captures/new-1", { title: "Page title" }]);
    expect(result.current.entity.captures[0]?.id).toBe("new-1");
    // The operations keep their identity across the renders all this caused.
    expect(result.current.mutations).toBe(mutationsBefore);
  });

  it("waits for the workspaces list before sending a capture made the moment the page opens", async () => {
    localStorage.setItem(ACTIVE_WORKSPACE_KEY, "w2");
    const state = twoWorkspaces();
    const wrapper = setup(state);
    let releaseWorkspaces = () => {};
    const workspacesHeld = new Promise<void>((resolve) => (releaseWorkspaces = resolve));
    api.stub.handle(async (request) => {
      const answer = await fakeApi(state)(request);
      return request.url.startsWith("/api/workspaces") ? { ...answer, delay: workspacesHeld } : answer;
    });
    const { result } = renderHook(() => ({ entity: useHalviEntity(), mutations: useHalviMutations() }), { wrapper });
    expect(result.current.entity.activeWorkspaceId).toBe("");

    let created: Promise<unknown> = Promise.resolve();
    act(() => {
      created = result.current.mutations.createCaptureDirectly(null, { text: "Typed at once" });
    });
    await waitFor(() => expect(api.stub.requests.some((r) => r.url.startsWith("/api/workspaces"))).toBe(true));
    expect(api.stub.requests.some((r) => r.method === "POST")).toBe(false);
    releaseWorkspaces();
    await act(async () => {
      await created;
    });
    const post = api.stub.requests.find((r) => r.method === "POST")!;
    expect(multipartFields(post)).toMatchObject({ title: "Typed at once", workspaceId: "w2" });
  });

  it("sends nothing when the workspaces list cannot be read, and says why", async () => {
    const state = twoWorkspaces();
    const wrapper = setup(state);
    api.stub.handle((request) =>
      request.url.startsWith("/api/workspaces") ? { status: 500, json: { error: "disk I/O error" } } : fakeApi(state)(request),
    );
    vi.spyOn(console, "error").mockImplementation(() => {});
    const { result } = renderHook(() => ({ mutations: useHalviMutations(), ui: useHalviUI() }), { wrapper });
    let created: unknown = "unset";
    await act(async () => {
      created = await result.current.mutations.createCaptureDirectly(null, { text: "x" });
    });
    expect(created).toBeNull();
    expect(api.stub.requests.some((r) => r.method === "POST")).toBe(false);
    expect(result.current.ui.captureError).toBe("disk I/O error");
    expect(toastError.mock.calls).toEqual([["disk I/O error"]]);
  });

  it.each([
    ["a full storage", 507, "Upload refused: STORAGE LIMIT EXCEEDED", STORAGE_FULL_TOAST],
    ["any other refusal", 400, "Project not found", "Project not found"],
  ])("turns %s into its message and an error toast, and returns null", async (_case, status, error, toastText) => {
    const state = twoWorkspaces();
    const wrapper = setup(state);
    api.stub.handle((request) => (request.method === "POST" ? { status, json: { error } } : fakeApi(state)(request)));
    const log = vi.spyOn(console, "error").mockImplementation(() => {});
    const { result } = renderHook(() => ({ mutations: useHalviMutations(), ui: useHalviUI() }), { wrapper });
    let created: unknown = "unset";
    await act(async () => {
      created = await result.current.mutations.createCaptureDirectly(null, { text: "x" });
    });
    expect(created).toBeNull();
    expect(result.current.ui.captureError).toBe(error);
    expect(toastError.mock.calls).toEqual([[toastText]]);
    expect(log).toHaveBeenCalledWith("[createCapture]", expect.any(Error));
  });
});

describe("deleteCapture", () => {
  it("shows a refused delete as its message and an error toast", async () => {
    const state = twoWorkspaces();
    const wrapper = setup(state);
    api.stub.handle((request) => (request.method === "DELETE" ? { status: 500, json: { error: "disk I/O error" } } : fakeApi(state)(request)));
    const { result } = renderHook(() => ({ mutations: useHalviMutations(), ui: useHalviUI() }), { wrapper });
    await act(async () => {
      await result.current.mutations.deleteCapture("a");
    });
    expect(result.current.ui.captureError).toBe("Failed to delete capture");
    expect(toastError.mock.calls).toEqual([["Failed to delete capture"]]);
  });
});

describe("archiveCaptures", () => {
  it("takes the cards out at once, and puts back only those the data server refused, with one toast", async () => {
    const state: FakeApiState = {
      workspaces: [makeWorkspace("w1")],
      projects: {},
      captures: { w1: [makeCapture("a", { status: "inbox" }), makeCapture("b", { status: "ready", title: "Kept" }), makeCapture("c")] },
    };
    const wrapper = setup(state);
    let answer: (value: { status: number; json: unknown }) => void = () => {};
    const held = new Promise<{ status: number; json: unknown }>((resolve) => (answer = resolve));
    api.stub.handle((request) =>
      request.method === "PATCH" && request.url === "/api/captures/b" ? held : fakeApi(state)(request),
    );
    const { result } = renderHook(() => ({ entity: useHalviEntity(), mutations: useHalviMutations() }), { wrapper });
    await waitFor(() => expect(result.current.entity.capturesLoaded).toBe(true));
    const statuses = () => Object.fromEntries(result.current.entity.captures.map((c) => [c.id, c.status]));

    let failed: Promise<string[]> = Promise.resolve([]);
    act(() => {
      failed = result.current.mutations.archiveCaptures(["a", "b"]);
    });
    // "b" is still on its way: only the page can have archived it.
    await waitFor(() => expect(statuses()).toMatchObject({ a: "archived", b: "archived" }));
    answer({ status: 500, json: { error: "Could not save." } });
    let refused: string[] = [];
    await act(async () => {
      refused = await failed;
    });
    expect(refused).toEqual(["b"]);
    await waitFor(() => expect(statuses()).toMatchObject({ b: "ready" }));
    expect(statuses()).toMatchObject({ a: "archived", b: "ready" });
    expect(result.current.entity.captures.find((c) => c.id === "b")?.title).toBe("Kept");
    expect(toastError).toHaveBeenCalledTimes(1);
    expect(toastError).toHaveBeenCalledWith("Failed to archive capture");
  });
});

describe("previews", () => {
  it("renders a card again only when its own capture's preview changes", async () => {
    const wrapper = setup(twoWorkspaces());
    const renders: Record<string, number> = { a: 0, b: 0 };
    function Card({ id }: { id: string }) {
      renders[id]! += 1;
      const previews = useCapturePreviews([id]);
      return <span data-testid={id}>{previews[id]?.title ?? "none"}</span>;
    }
    let cache: ReturnType<typeof useHalviCache> | null = null;
    function Grab() {
      cache = useHalviCache();
      return null;
    }
    const view = render(
      <>
        <Grab />
        <Card id="a" />
        <Card id="b" />
      </>,
      { wrapper },
    );
    // Every read answered, so that only the preview can render anything now.
    await waitFor(() => expect(api.client.isFetching()).toBe(0));
    await waitFor(() => expect(cache!.capturePreviews).toEqual({}));
    await new Promise((resolve) => setTimeout(resolve, 20));
    const before = { ...renders };
    act(() => cache!.setCapturePreviews({ a: { title: "A" } }));
    expect(view.getByTestId("a").textContent).toBe("A");
    expect(renders.a).toBe(before.a! + 1);
    expect(renders.b).toBe(before.b);
  });
});

describe("start-up enrichment", () => {
  function withIdleCallbacks() {
    const waiting = new Map<number, () => void>();
    let next = 1;
    vi.stubGlobal("requestIdleCallback", (callback: () => void) => (waiting.set(next, callback), next++));
    vi.stubGlobal("cancelIdleCallback", (handle: number) => waiting.delete(handle));
    return waiting;
  }

  function renderProvider(enrichCapturesAtStartup: (captures: unknown[]) => void) {
    const state = twoWorkspaces();
    state.captures.w1 = [makeCapture("a"), makeCapture("b")];
    api.connect(fakeApi(state));
    let captures: string[] = [];
    function Grab() {
      captures = useHalviEntity().captures.map((c) => c.id);
      return null;
    }
    const view = render(
      <QueryClientProvider client={api.client}>
        <HalviDataProvider enrichCapturesAtStartup={enrichCapturesAtStartup}>
          <Grab />
        </HalviDataProvider>
      </QueryClientProvider>,
    );
    return { view, captures: () => captures };
  }

  afterEach(() => vi.unstubAllGlobals());

  it("hands the first loaded list over once, in the page's next idle period", async () => {
    const waiting = withIdleCallbacks();
    const enrich = vi.fn();
    const { captures } = renderProvider(enrich);
    await waitFor(() => expect(captures()).toEqual(["a", "b"]));
    await waitFor(() => expect(waiting.size).toBe(1));
    expect(enrich).not.toHaveBeenCalled();
    const [handle, idle] = [...waiting][0]!;
    waiting.delete(handle);
    act(() => idle());
    expect(enrich).toHaveBeenCalledTimes(1);
    expect(enrich.mock.calls[0]![0].map((c: { id: string }) => c.id)).toEqual(["a", "b"]);
    // A later list (a refetch) starts no second batch.
    await act(() => api.client.invalidateQueries());
    expect(waiting.size).toBe(0);
    expect(enrich).toHaveBeenCalledTimes(1);
  });

  it("cancels the waiting batch when the provider goes away first", async () => {
    const waiting = withIdleCallbacks();
    const enrich = vi.fn();
    const { view } = renderProvider(enrich);
    await waitFor(() => expect(waiting.size).toBe(1));
    view.unmount();
    expect(waiting.size).toBe(0);
    expect(enrich).not.toHaveBeenCalled();
  });
});
