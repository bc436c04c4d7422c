import { afterAll, afterEach, beforeAll, beforeEach, describe, expect, it } from "vitest";
import { useAppStore, whenPreferencesSaved, type AppState } from "./app-store";
import { setApiOrigin } from "./api-origin";
import { expectBrokenConnections } from "./test-quiet-network";
import { startStubServer, type StubServer } from "./test-stub-server";

let stub: StubServer;

beforeAll(async () => {
  stub = await startStubServer();
});

afterAll(async () => {
  await stub.close();
});

beforeEach(() => {
  setApiOrigin(stub.origin);
  stub.handle(() => ({ status: 200, json: { preferences: {}, rejected: {} } }));
});

afterEach(async () => {
  await whenPreferencesSaved();
  useAppStore.setState(useAppStore.getInitialState(), true);
  setApiOrigin("");
  stub.requests.length = 0;
});

function deferred() {
  let resolve: () => void = () => {};
  const promise = new Promise<void>((r) => (resolve = r));
  return { promise, resolve };
}

const store = () => useAppStore.getState();
const patches = () => stub.requests.filter((r) => r.method === "PATCH").map((r) => JSON.parse(r.body) as unknown);

describe("preference setters", () => {
  it.each<{ name: string; before: Partial<AppState>; run: (s: AppState) => void; saves: unknown[] }>([
    {
      name: "moving a project into a category takes it out of its old category and the uncategorised order, in one save",
      before: { projectOrder: { w1: ["p1", "p2", "p3"], w2: ["q"] }, projectsByCategory: { w1: { k1: ["p4", "p5"] } } },
      run: (s) => s.setProjectsByCategory("w1", "k2", ["p2", "p5"]),
      saves: [
        {
          projectsByCategory: { w1: { k1: ["p4"], k2: ["p2", "p5"] } },
          projectOrder: { w1: ["p1", "p3"], w2: ["q"] },
        },
      ],
    },
    {
      name: "toggling a category twice sends two saves and ends where it began",
      before: { collapsedCategories: { w1: ["k1"] } },
      run: (s) => {
        s.toggleCategoryCollapsed("w1", "k2");
        useAppStore.getState().toggleCategoryCollapsed("w1", "k2");
      },
      saves: [{ collapsedCategories: { w1: ["k1", "k2"] } }, { collapsedCategories: { w1: ["k1"] } }],
    },
    {
      name: "clearing a background that is not set saves the map unchanged",
      before: { boardBgByWorkspace: { w2: { type: "landing" } } },
      run: (s) => s.setBoardBg("w1", null),
      saves: [{ boardBgByWorkspace: { w2: { type: "landing" } } }],
    },
    {
      name: "a custom background and the file drop action",
      before: {},
      run: (s) => {
        s.setBoardBgCustom("w1", "/api/uploads/bg.webp?t=1");
        useAppStore.getState().setFileDropAction("copy");
        useAppStore.getState().setProjectOrder("w1", ["b", "a"]);
      },
      saves: [
        { boardBgByWorkspace: { w1: { type: "custom", customUrl: "/api/uploads/bg.webp?t=1" } } },
        { fileDropAction: "copy" },
        { projectOrder: { w1: ["b", "a"] } },
      ],
    },
  ])("$name", async ({ before, run, saves }) => {
    useAppStore.setState(before);
    run(store());
    await whenPreferencesSaved();
    expect(patches()).toEqual(saves);
    // The store holds what the last save sent.
    const last = saves.at(-1) as Record<string, unknown>;
    for (const [key, value] of Object.entries(last)) expect(store()[key as keyof AppState]).toEqual(value);
  });

  it("sends saves of one key one after another, so the newest value lands last", async () => {
    const first = deferred();
    stub.handle(({ body }) =>
      body.includes('"p1"') ? { status: 200, json: {}, delay: first.promise } : { status: 200, json: {} },
    );
    store().setProjectOrder("w1", ["p1"]);
    store().setProjectOrder("w1", ["p2"]);
    store().setCategoryOrder("w1", ["k1"]);
    await expect.poll(() => stub.requests.length).toBe(2);
    await new Promise((r) => setTimeout(r, 50));
    expect(patches()).toEqual([{ projectOrder: { w1: ["p1"] } }, { categoryOrder: { w1: ["k1"] } }]);
    first.resolve();
    await whenPreferencesSaved();
    expect(patches().at(-1)).toEqual({ projectOrder: { w1: ["p2"] } });
  });

  it("keeps saving after a save whose connection broke", async () => {
    expectBrokenConnections();
    stub.handle(({ body }) => (body.includes("copy") ? { status: 200, drop: true } : { status: 200, json: {} }));
    store().setFileDropAction("copy");
    store().setFileDropAction("move");
    await whenPreferencesSaved();
    expect(patches()).toEqual([{ fileDropAction: "copy" }, { fileDropAction: "move" }]);
  });
});

describe("hydration", () => {
  it("takes the server's document, keeps the project order it lacks and ignores other keys", async () => {
    useAppStore.setState({ projectOrder: { w1: ["p1"] }, fileDropAction: "copy", categoryOrder: { w1: ["old"] } });
    stub.handle(() => ({
      status: 200,
      json: { categoryOrder: { w1: ["k1"] }, boardBgType: "landing", collapsedCategories: [], extra: 1 },
    }));
    await store().hydratePreferences();
    expect(store()).toMatchObject({
      projectOrder: { w1: ["p1"] },
      categoryOrder: { w1: ["k1"] },
      projectsByCategory: {},
      collapsedCategories: {},
      boardBgByWorkspace: {},
      fileDropAction: "move",
    });
    expect(store()).not.toHaveProperty("boardBgType");
    expect(patches()).toEqual([]);
  });

  it.each([
    ["a failure status", () => ({ status: 500, json: { fileDropAction: "copy" } })],
    ["an answer that is not JSON", () => ({ status: 200, headers: { "content-type": "application/json" }, body: "<html>" })],
  ])("leaves every preference as it is after %s", async (_name, answer) => {
    stub.handle(answer);
    const before = store();
    await store().hydratePreferences();
    expect(store()).toBe(before);
  });

  it("leaves every preference as it is when the server is unreachable", async () => {
    expectBrokenConnections();
    setApiOrigin("http://127.0.0.1:1");
    await store().hydratePreferences();
    expect(store()).toEqual(useAppStore.getInitialState());
  });

  it("does not overwrite a key changed while the answer was on its way", async () => {
    const answer = deferred();
    stub.handle(({ method }) =>
      method === "GET"
        ? {
            status: 200,
            json: { fileDropAction: "move", categoryOrder: { w1: ["k1"] }, projectOrder: { w1: ["server"] } },
            delay: answer.promise,
          }
        : { status: 200, json: {} },
    );
    const hydrated = store().hydratePreferences();
    await expect.poll(() => stub.requests.length).toBe(1);
    store().setFileDropAction("copy");
    answer.resolve();
    await hydrated;
    expect(store()).toMatchObject({ fileDropAction: "copy", categoryOrder: { w1: ["k1"] }, projectOrder: { w1: ["server"] } });
  });

  it("does not take a key whose save was still going out when the read started", async () => {
    const save = deferred();
    stub.handle(({ method }) =>
      method === "PATCH" ? { status: 200, json: {}, delay: save.promise } : { status: 200, json: { projectOrder: { w1: ["stale"] } } },
    );
    store().setProjectOrder("w1", ["mine"]);
    await expect.poll(() => stub.requests.length).toBe(1);
    await store().hydratePreferences();
    save.resolve();
    expect(store().projectOrder).toEqual({ w1: ["mine"] });
  });
});

describe("memory-only slices", () => {
  it("take values or functions of the current value, and toggle lists by presence", () => {
    store().setInboxSelectedIds(new Set(["a"]));
    store().setInboxSelectedIds((ids) => new Set([...ids, "b"]));
    store().setInboxOpen((open) => !open);
    store().setShowFilters(true);
    store().toggleColumnCollapsed(2);
    store().toggleColumnCollapsed(0);
    store().toggleColumnCollapsed(2);
    store().updateGroupMeta("g1", { notes: "n" });
    store().setLlmDownloadError("Disk full");
    expect(store()).toMatchObject({
      inboxSelectedIds: new Set(["a", "b"]),
      inboxOpen: true,
      showFilters: true,
      collapsedColumns: [0],
      groupMetaMap: { g1: { title: "", notes: "n" } },
      llmDownloadStatus: "error",
    });
    store().setLlmDownloadError(null);
    expect(store().llmDownloadStatus).toBe("idle");
  });
});
