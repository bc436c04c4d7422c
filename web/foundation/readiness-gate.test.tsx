import { act, render, renderHook, screen } from "@testing-library/react";
import type { ReactNode } from "react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { getApiOrigin, setApiOrigin } from "./api-origin";
import { MainRouteUrlContext } from "./main-route-url";
import { createMemorySearchHistory, useSearchHistory, type SearchChange, type SearchHistory } from "./navigation-url";
import { ReadinessGate, startFailureText, useReadinessGate } from "./readiness-gate";

// Each render of the frame, as the project and view of the address it rendered with.
const frameRenders = vi.hoisted(() => [] as string[]);

// The gate's own requests only: the real frame would start reading records at once.
vi.mock("./app-frame", async () => {
  const { useMainRouteUrl } = await import("./main-route-url");
  return {
    AppFrame: () => {
      const { search } = useMainRouteUrl();
      frameRenders.push(`${search.project} ${search.view}`);
      return <div data-testid="app-frame" />;
    },
  };
});

const PORT = 48123;

function installShell(getApiPort: () => Promise<number>) {
  const invoke = vi.fn(async (command: string) => {
    if (command === "get_api_port") return getApiPort();
    throw `Command ${command} not found`;
  });
  window.__HALVI_SHELL__ = { invoke, listen: vi.fn(async () => () => {}), emit: vi.fn() };
  return invoke;
}

// fetch as a queue of answers the test settles by hand.
function stubFetch() {
  const calls: { url: string; settle: (answer: Response | Error) => void }[] = [];
  const fetch = vi.fn(
    (url: string) =>
      new Promise<Response>((resolve, reject) => {
        calls.push({ url, settle: (answer) => (answer instanceof Error ? reject(answer) : resolve(answer)) });
      }),
  );
  vi.stubGlobal("fetch", fetch);
  return calls;
}

const advance = (ms: number) => act(() => vi.advanceTimersByTimeAsync(ms));
const settle = (call: { settle: (answer: Response | Error) => void } | undefined, answer: Response | Error) =>
  act(async () => call!.settle(answer));
const frameShown = () => screen.queryByTestId("app-frame") !== null;

describe("readiness gate", () => {
  beforeEach(() => {
    vi.useFakeTimers();
    setApiOrigin("");
  });
  afterEach(() => {
    vi.useRealTimers();
    vi.unstubAllGlobals();
    delete window.__halviApiPort;
  });

  // The entry page's first script asks for the port before any module loads; the gate takes that
  // answer, asks nothing more and keeps the same timings after it.
  it.each([
    { name: "a port", early: () => Promise.resolve(PORT), polls: `http://127.0.0.1:${PORT}/api/health`, after: 300 },
    { name: "a refusal", early: () => Promise.reject("Data server is not running"), polls: "/api/health", after: 500 },
  ])("takes the port the entry page asked for early: $name", async ({ early, polls, after }) => {
    const invoke = installShell(async () => PORT + 1);
    const answer = early();
    answer.catch(() => {});
    window.__halviApiPort = answer;
    const calls = stubFetch();
    render(<ReadinessGate />);
    await advance(after - 1);
    expect(calls).toHaveLength(0);
    await advance(1);
    expect(calls.map((call) => call.url)).toEqual([polls]);
    expect(invoke).not.toHaveBeenCalledWith("get_api_port", expect.anything());
  });

  it("polls the data server 300 ms after the port is known and opens on the first completed request", async () => {
    installShell(async () => PORT);
    const calls = stubFetch();
    render(<ReadinessGate />);
    await advance(0);
    expect(screen.getByText("Starting Halvi...")).toBeTruthy();
    expect(getApiOrigin()).toBe(`http://127.0.0.1:${PORT}`);

    await advance(299);
    expect(calls).toHaveLength(0);
    await advance(1);
    expect(calls.map((call) => call.url)).toEqual([`http://127.0.0.1:${PORT}/api/health`]);

    await settle(calls[0], new Error("connection refused"));
    await advance(300);
    expect(frameShown()).toBe(false);
    // Any status counts: the server answered.
    await settle(calls[1], new Response("", { status: 404 }));
    expect(frameShown()).toBe(true);
    await advance(30_000);
    expect(calls).toHaveLength(2);
  });

  it("shows the failure after 20 s without an answer, and a request still under way then can open the frame", async () => {
    installShell(async () => PORT);
    const calls = stubFetch();
    render(<ReadinessGate />);
    await advance(0);
    await advance(19_999);
    for (const call of calls.slice(0, -1)) await settle(call, new Error("refused"));
    expect(screen.queryByText("Failed to start")).toBeNull();

    await advance(1);
    expect(screen.getByText("Failed to start")).toBeTruthy();
    expect(screen.getByText(startFailureText("halvi.app"))).toBeTruthy();
    const polled = calls.length;
    await advance(5_000);
    expect(calls).toHaveLength(polled);

    await settle(calls.at(-1), new Response("{}", { status: 200 }));
    expect(frameShown()).toBe(true);
  });

  it("without a port from the shell polls the page's own origin every 500 ms until a healthy JSON answer", async () => {
    installShell(async () => Promise.reject("Data server is not running"));
    const calls = stubFetch();
    render(<ReadinessGate />);
    await advance(499);
    expect(calls).toHaveLength(0);
    await advance(1);
    await settle(calls[0], new Response("", { status: 503 }));
    await advance(500);
    await settle(calls[1], new Error("refused"));
    await advance(500);
    // The asset scheme's fallback page is no health answer.
    await settle(calls[2], new Response("<!doctype html>", { status: 200, headers: { "Content-Type": "text/html" } }));
    await advance(60_000);
    expect(screen.queryByText("Failed to start")).toBeNull();
    expect(frameShown()).toBe(false);
    await settle(calls.at(-1), new Response("{}", { status: 200, headers: { "Content-Type": "application/json" } }));
    expect(frameShown()).toBe(true);
    expect(calls.every((call) => call.url === "/api/health")).toBe(true);
    expect(getApiOrigin()).toBe("");
  });

  it("unmounted while the port is pending, it sets nothing and never polls", async () => {
    let answer: (port: number) => void = () => {};
    installShell(() => new Promise<number>((resolve) => (answer = resolve)));
    const calls = stubFetch();
    const { unmount } = render(<ReadinessGate />);
    await advance(0);
    unmount();
    answer(PORT);
    await advance(30_000);
    expect(calls).toHaveLength(0);
    expect(getApiOrigin()).toBe("");
  });

  it("outside the desktop shell is ready at once and leaves the API origin empty", async () => {
    const calls = stubFetch();
    const { result } = renderHook(() => useReadinessGate());
    expect(result.current.ready).toBe(true);
    render(<ReadinessGate />);
    // The frame shows as soon as its code has loaded, with no request made.
    await advance(0);
    expect(frameShown()).toBe(true);
    await advance(1_000);
    expect(calls).toHaveLength(0);
    expect(getApiOrigin()).toBe("");
  });

  describe("with the route's address", () => {
    function RouteUrl({ history, children }: { history: SearchHistory; children: ReactNode }) {
      return <MainRouteUrlContext.Provider value={useSearchHistory(history)}>{children}</MainRouteUrlContext.Provider>;
    }
    const view = (change: SearchChange) => `${change.project ?? "all"} ${change.view ?? "board"}`;

    it.each<{ name: string; address: SearchChange; shown: SearchChange }>([
      { name: "no project: the feed is written first", address: {}, shown: { view: "feed" } },
      { name: "no project over a board in the address", address: { project: "all", view: "board", status: "ready" }, shown: { view: "feed" } },
      { name: "the feed already", address: { view: "feed" }, shown: { view: "feed" } },
      { name: "a project's board", address: { project: "p-1" }, shown: { project: "p-1" } },
      { name: "a project's feed", address: { project: "p-1", view: "feed" }, shown: { project: "p-1", view: "feed" } },
    ])("opens on the address the frame shows, from its first render ($name)", async ({ address, shown }) => {
      installShell(async () => PORT);
      const calls = stubFetch();
      const history = createMemorySearchHistory(address);
      frameRenders.length = 0;
      render(
        <RouteUrl history={history}>
          <ReadinessGate />
        </RouteUrl>,
      );
      await advance(300);
      // Until the data server answers, the address is the router's alone.
      expect(history.entries()).toEqual([createMemorySearchHistory(address).getSnapshot()]);

      await settle(calls[0], new Response("{}", { status: 200 }));
      await advance(0);
      expect(frameShown()).toBe(true);
      expect(frameRenders.every((render) => render === view(shown))).toBe(true);
      // Written in place: Back does not lead to an address the frame never showed.
      expect(history.entries()).toEqual([{ ...history.entries()[0], ...address, ...shown }]);
    });

    it("stays open whatever the address does later", async () => {
      const history = createMemorySearchHistory({ project: "p-1" });
      render(
        <RouteUrl history={history}>
          <ReadinessGate />
        </RouteUrl>,
      );
      await advance(0);
      expect(frameShown()).toBe(true);
      // Choosing "all" leaves the board in the address until the frame's navigation writes the feed.
      act(() => history.push({ ...history.getSnapshot(), project: "all" }));
      await advance(1_000);
      expect(frameShown()).toBe(true);
      expect(history.entries()).toHaveLength(2);
    });
  });
});
