import { act, render, renderHook, screen } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { getApiOrigin, setApiOrigin } from "./api-origin";
import { ReadinessGate, startFailureText, useReadinessGate } from "./readiness-gate";

// The gate's own requests only: the real frame would start reading records at once.
vi.mock("./app-frame", () => ({ AppFrame: () => <div data-testid="app-frame" /> }));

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
});
