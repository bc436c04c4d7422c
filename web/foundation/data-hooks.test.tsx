import { QueryClientProvider } from "@tanstack/react-query";
import { act, renderHook, waitFor } from "@testing-library/react";
import type { ReactNode } from "react";
import { describe, expect, it } from "vitest";
import {
  useCaptureList,
  useCaptureSearch,
  useCreateCapture,
  useCreateProject,
  useDeleteCapture,
  useDeleteProject,
  useUpdateCapture,
  useUpdateProject,
  useWorkspaceInbox,
} from "./data-hooks";
import { flattenCapturePages, queryKeys, type CapturePages } from "./query-cache";
import type { Project } from "./records";
import { makeCapture, makeProject } from "./test-records";
import type { StubAnswer, StubRequest } from "./test-stub-server";
import { stubbedApi } from "./test-stubbed-api";

const api = stubbedApi();

function setup(handler: (request: StubRequest) => StubAnswer | Promise<StubAnswer>) {
  api.connect(handler);
  const wrapper = ({ children }: { children: ReactNode }) => <QueryClientProvider client={api.client}>{children}</QueryClientProvider>;
  return { wrapper };
}

function deferred() {
  let resolve: () => void = () => {};
  const promise = new Promise<void>((r) => (resolve = r));
  return { promise, resolve };
}

const paths = () => api.stub.requests.map((r) => `${r.method} ${r.url}`);

describe("reads", () => {
  it("pages a capture list by its cursors and lists a shifted capture once", async () => {
    const { wrapper } = setup(({ url }) =>
      url.includes("cursor=")
        ? { status: 200, json: { captures: [makeCapture("b"), makeCapture("c")], nextCursor: null } }
        : { status: 200, json: { captures: [makeCapture("a"), makeCapture("b")], nextCursor: "next 1" } },
    );
    const { result } = renderHook(() => useCaptureList("w1", "p1"), { wrapper });
    await waitFor(() => expect(result.current.isSuccess).toBe(true));
    expect(result.current.hasNextPage).toBe(true);
    await act(() => result.current.fetchNextPage());
    await waitFor(() => expect(result.current.hasNextPage).toBe(false));
    expect(flattenCapturePages(result.current.data).map((c) => c.id)).toEqual(["a", "b", "c"]);
    expect(paths()).toEqual([
      "GET /api/captures?workspaceId=w1&limit=100&projectId=p1",
      "GET /api/captures?workspaceId=w1&cursor=next%201&limit=100&projectId=p1",
    ]);
  });

  it("reads the workspace's whole inbox, page after page, as one list", async () => {
    const { wrapper } = setup(({ url }) =>
      url.includes("cursor=")
        ? { status: 200, json: { captures: [makeCapture("c", { status: "inbox" })], nextCursor: null } }
        : { status: 200, json: { captures: [makeCapture("a", { status: "inbox" }), makeCapture("b", { status: "inbox" })], nextCursor: "next 1" } },
    );
    const { result } = renderHook(() => useWorkspaceInbox("w1"), { wrapper });
    await waitFor(() => expect(result.current.isSuccess).toBe(true));
    expect(result.current.data?.map((c) => c.id)).toEqual(["a", "b", "c"]);
    expect(paths()).toEqual([
      "GET /api/captures?workspaceId=w1&limit=500&status=inbox",
      "GET /api/captures?workspaceId=w1&cursor=next%201&limit=500&status=inbox",
    ]);
  });

  it("sends no search for blank text and shares one entry between padded and plain text", async () => {
    const { wrapper } = setup(() => ({ status: 200, json: { captures: [makeCapture("a")] } }));
    const { result, rerender } = renderHook(({ text }) => useCaptureSearch("w1", text, { excludeArchived: true }), {
      wrapper,
      initialProps: { text: "   " },
    });
    expect(result.current.fetchStatus).toBe("idle");
    rerender({ text: " ab " });
    await waitFor(() => expect(result.current.isSuccess).toBe(true));
    rerender({ text: "ab" });
    expect(result.current.data?.captures.map((c) => c.id)).toEqual(["a"]);
    expect(paths()).toEqual(["GET /api/captures?query=ab&workspaceId=w1&excludeArchived=1"]);
  });
});

describe("capture writes", () => {
  function seedLists() {
    const list: CapturePages = {
      pages: [
        { captures: [makeCapture("a"), makeCapture("b")], nextCursor: "x" },
        { captures: [makeCapture("c")], nextCursor: null },
      ],
      pageParams: [undefined, "x"],
    };
    api.client.setQueryData(queryKeys.captures("w1", "p1"), list);
    api.client.setQueryData(queryKeys.captures("w1"), list);
    api.client.setQueryData(queryKeys.captures("w1", "p2"), list);
    api.client.setQueryData(queryKeys.captures("w2", "p1"), list);
    api.client.setQueryData(queryKeys.captureCounts("w1"), { total: 3, byProject: {} });
    return list;
  }
  const stale = (key: readonly unknown[]) => api.client.getQueryState(key)?.isInvalidated ?? false;

  it("takes only the sent fields from the answer, and a status change marks counts and the other lists stale", async () => {
    const { wrapper } = setup(({ body }) => {
      const sent = JSON.parse(body) as Record<string, unknown>;
      return {
        status: 200,
        json: { capture: makeCapture("b", { ...sent, notesFormat: "html", summary: "server side", updatedAt: "2026-01-01T00:00:00.000Z" }) },
      };
    });
    seedLists();
    const { result } = renderHook(() => useUpdateCapture("w1", "p1"), { wrapper });

    await act(() => result.current.mutateAsync({ captureId: "b", data: { title: "New" } }));
    const own = () => flattenCapturePages(api.client.getQueryData(queryKeys.captures("w1", "p1")));
    expect(own()[1]).toEqual(makeCapture("b", { title: "New" }));
    expect([stale(queryKeys.captureCounts("w1")), stale(queryKeys.captures("w1"))]).toEqual([false, false]);

    await act(() => result.current.mutateAsync({ captureId: "b", data: { notes: "<p>x</p>", status: "archived" } }));
    expect(own()[1]).toEqual(makeCapture("b", { title: "New", notes: "<p>x</p>", notesFormat: "html", status: "archived" }));
    expect({
      counts: stale(queryKeys.captureCounts("w1")),
      unfiltered: stale(queryKeys.captures("w1")),
      otherProject: stale(queryKeys.captures("w1", "p2")),
      own: stale(queryKeys.captures("w1", "p1")),
      otherWorkspace: stale(queryKeys.captures("w2", "p1")),
    }).toEqual({ counts: true, unfiltered: true, otherProject: true, own: false, otherWorkspace: false });
  });

  it("puts a capture whose delete failed back in its place, refetches the list and surfaces the failure", async () => {
    const answer = deferred();
    const { wrapper } = setup(({ method }) =>
      method === "DELETE" ? { status: 500, json: { error: "Disk on fire." }, delay: answer.promise } : { status: 200, json: { captures: [], nextCursor: null } },
    );
    const before = seedLists();
    const { result } = renderHook(() => useDeleteCapture("w1", "p1"), { wrapper });
    const errors: string[] = [];
    const original = console.error;
    console.error = (line: string) => errors.push(line);
    try {
      let outcome!: Promise<unknown>;
      act(() => {
        outcome = result.current.mutateAsync("b").catch((error: Error) => error.message);
      });
      await waitFor(() => expect(flattenCapturePages(api.client.getQueryData(queryKeys.captures("w1", "p1"))).map((c) => c.id)).toEqual(["a", "c"]));
      answer.resolve();
      expect(await outcome).toBe("Disk on fire.");
    } finally {
      console.error = original;
    }
    expect(api.client.getQueryData(queryKeys.captures("w1", "p1"))).toEqual(before);
    expect(stale(queryKeys.captures("w1", "p1"))).toBe(true);
    await waitFor(() => expect(result.current.error?.message).toBe("Disk on fire."));
    expect(errors).toHaveLength(1);
  });
});

describe("project writes", () => {
  it("replaces each placeholder with its own answer when two creations overlap", async () => {
    const gates = new Map([
      ["First", deferred()],
      ["Second", deferred()],
    ]);
    const { wrapper } = setup(async ({ body }) => {
      const { name } = JSON.parse(body) as { name: string };
      return { status: 201, json: { project: makeProject(`id-${name}`, { name }) }, delay: gates.get(name)!.promise };
    });
    api.client.setQueryData<Project[]>(queryKeys.projects("w1"), [makeProject("old")]);
    const { result } = renderHook(() => [useCreateProject("w1"), useCreateProject("w1")] as const, { wrapper });
    const list = () => api.client.getQueryData<Project[]>(queryKeys.projects("w1"))!.map((p) => [p.id.startsWith("temp-") ? "temp" : p.id, p.name]);

    let first!: Promise<Project>;
    let second!: Promise<Project>;
    act(() => {
      first = result.current[0].mutateAsync("First");
      second = result.current[1].mutateAsync("Second");
    });
    await waitFor(() => expect(list()).toEqual([["temp", "Second"], ["temp", "First"], ["old", "Project old"]]));
    gates.get("Second")!.resolve();
    await second;
    expect(list()).toEqual([["id-Second", "Second"], ["temp", "First"], ["old", "Project old"]]);
    gates.get("First")!.resolve();
    await first;
    expect(list()).toEqual([["id-Second", "Second"], ["id-First", "First"], ["old", "Project old"]]);
  });

  it("restores exactly the saved projects when an update fails, and refetches them", async () => {
    const answer = deferred();
    let listed = 0;
    const { wrapper } = setup(({ method }) => {
      if (method === "GET") {
        listed += 1;
        return { status: 200, json: { projects: [makeProject("a", { name: "From server" })] } };
      }
      return { status: 400, json: { error: "That category isn't in this workspace." }, delay: answer.promise };
    });
    const saved = [makeProject("a", { name: "Alpha" }), makeProject("b")];
    api.client.setQueryData(queryKeys.projects("w1"), saved);
    const { result } = renderHook(() => useUpdateProject("w1"), { wrapper });

    let outcome!: Promise<unknown>;
    act(() => {
      outcome = result.current.mutateAsync({ projectId: "a", data: { name: "Renamed", categoryId: "k9" } }).catch((e: Error) => e.message);
    });
    await waitFor(() => expect(api.client.getQueryData<Project[]>(queryKeys.projects("w1"))?.[0]).toMatchObject({ name: "Renamed", categoryId: "k9" }));
    answer.resolve();
    expect(await outcome).toBe("That category isn't in this workspace.");
    expect(api.client.getQueryData(queryKeys.projects("w1"))).toEqual(saved);
    expect(api.client.getQueryState(queryKeys.projects("w1"))?.isInvalidated).toBe(true);
    expect(listed).toBe(0); // no one shows the list here, so it is refetched when next used
  });

  it("marks only the unfiltered capture list of the workspace stale after a project delete", async () => {
    const { wrapper } = setup(() => ({ status: 204 }));
    api.client.setQueryData<Project[]>(queryKeys.projects("w1"), [makeProject("p1"), makeProject("p2")]);
    for (const key of [queryKeys.captures("w1"), queryKeys.captures("w1", "p1"), queryKeys.captures("w2")]) {
      api.client.setQueryData(key, { pages: [], pageParams: [] });
    }
    const { result } = renderHook(() => useDeleteProject("w1"), { wrapper });
    await act(() => result.current.mutateAsync("p1"));
    expect(api.client.getQueryData<Project[]>(queryKeys.projects("w1"))?.map((p) => p.id)).toEqual(["p2"]);
    expect(
      [queryKeys.captures("w1"), queryKeys.captures("w1", "p1"), queryKeys.captures("w2")].map(
        (key) => api.client.getQueryState(key)?.isInvalidated,
      ),
    ).toEqual([true, false, false]);
    expect(paths()).toEqual(["DELETE /api/projects/p1"]);
  });
});

describe("capture creation", () => {
  it("puts the new capture first on page one, and a list it had to start is refetched when next used", async () => {
    const { wrapper } = setup(() => ({ status: 201, json: { capture: makeCapture("new") } }));
    const cached: CapturePages = { pages: [{ captures: [makeCapture("a")], nextCursor: "x" }, { captures: [makeCapture("b")], nextCursor: null }], pageParams: [undefined, "x"] };
    api.client.setQueryData(queryKeys.captures("w1", "p1"), cached);
    const { result } = renderHook(() => [useCreateCapture("w1", "p1"), useCreateCapture("w1", "p2")] as const, { wrapper });

    await act(() => result.current[0].mutateAsync({ title: "New", projectId: "p1", status: "ready" }));
    const own = api.client.getQueryData<CapturePages>(queryKeys.captures("w1", "p1"))!;
    expect(own.pages.map((page) => page.captures.map((c) => c.id))).toEqual([["new", "a"], ["b"]]);
    expect(api.client.getQueryState(queryKeys.captures("w1", "p1"))?.isInvalidated).toBe(false);

    await act(() => result.current[1].mutateAsync({ title: "New", projectId: "p2" }));
    expect(flattenCapturePages(api.client.getQueryData(queryKeys.captures("w1", "p2"))).map((c) => c.id)).toEqual(["new"]);
    expect(api.client.getQueryState(queryKeys.captures("w1", "p2"))?.isInvalidated).toBe(true);
    expect(api.stub.requests[0]?.headers["content-type"]).toMatch(/^multipart\/form-data; boundary=/);
  });
});
