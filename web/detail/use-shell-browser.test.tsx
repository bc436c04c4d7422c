import { act, render } from "@testing-library/react";
import { afterEach, beforeAll, beforeEach, describe, expect, it, vi } from "vitest";
import type { ShellBridge, ShellEvent } from "../foundation/shell-bridge";
import { loadInvoke, loadListen } from "../foundation/use-shell-browser";
import { useShellBrowser, type Bounds } from "./use-shell-browser";

// The command module's loading, held back by a test to make a create arrive late.
const loading = vi.hoisted(() => ({ gate: Promise.resolve() as Promise<unknown> }));
vi.mock("../foundation/use-shell-browser", async (importOriginal) => {
  const real = await importOriginal<typeof import("../foundation/use-shell-browser")>();
  return {
    ...real,
    loadInvoke: async () => {
      await loading.gate;
      return real.loadInvoke();
    },
  };
});

function holdCommandModule(): () => Promise<void> {
  let release = () => {};
  loading.gate = new Promise<void>((resolve) => (release = resolve));
  return () => act(async () => release());
}

const ID = "browser-main";
const START = { x: 100, y: 50, width: 600, height: 400 };

// The shell's bridge as a page sees it: commands recorded, some answering "not found" on demand,
// page-started events delivered by the test.
function installBridge() {
  const calls: Array<[string, Record<string, unknown>]> = [];
  const listeners = new Map<string, Set<(event: ShellEvent<unknown>) => void>>();
  const missing = new Set<string>();
  const bridge: ShellBridge = {
    invoke: vi.fn(async (command: string, args?: Record<string, unknown>) => {
      calls.push([command, args ?? {}]);
      if (missing.has(command)) throw `webview '${ID}' not found`;
      return null;
    }),
    listen: vi.fn(async (event: string, handler: (event: ShellEvent<unknown>) => void) => {
      if (!listeners.has(event)) listeners.set(event, new Set());
      listeners.get(event)!.add(handler);
      return () => void listeners.get(event)!.delete(handler);
    }),
    emit: vi.fn(),
  };
  window.__HALVI_SHELL__ = bridge;
  const pageStarted = () =>
    act(async () => listeners.get(`webview-page-started:${ID}`)?.forEach((handler) => handler({ event: "", id: 1, payload: null })));
  const names = () => calls.map(([command, args]) => (command === "webview_set_visible" ? `visible:${args.visible}` : command));
  return { calls, names, missing, pageStarted };
}

// Animation frames run when the test says so, so "once per frame" can be counted.
let frames: FrameRequestCallback[] = [];
const runFrame = () =>
  act(async () => {
    const due = frames;
    frames = [];
    due.forEach((callback) => callback(0));
  });

let rect: Bounds = { ...START };

function Page({ url, visible = true, withPlaceholder = true }: { url: string | null; visible?: boolean; withPlaceholder?: boolean }) {
  const browser = useShellBrowser({ url, visible });
  const attach = (element: HTMLDivElement | null) => {
    if (element) element.getBoundingClientRect = () => ({ ...rect, top: rect.y, left: rect.x, right: 0, bottom: 0, toJSON: () => ({}) });
    browser.placeholderRef(element);
  };
  return withPlaceholder ? <div ref={attach} /> : null;
}

const settle = () => act(async () => {});

// The command module is loaded once here, so each step's commands are out after one settle.
beforeAll(async () => {
  await loadInvoke();
  await loadListen();
});

beforeEach(() => {
  loading.gate = Promise.resolve();
  rect = { ...START };
  frames = [];
  vi.spyOn(window, "requestAnimationFrame").mockImplementation((callback) => {
    frames.push(callback);
    return frames.length;
  });
});

afterEach(() => vi.restoreAllMocks());

describe("useShellBrowser", () => {
  it("creates hidden, shows on page start, hides before navigating, and closes when the URL goes", async () => {
    const shell = installBridge();
    const view = render(<Page url="https://one.example/" />);
    await settle();
    expect(shell.calls[0]).toEqual(["webview_create", { id: ID, url: "https://one.example/", bounds: START }]);
    expect(shell.names()).toEqual(["webview_create", "visible:false"]);

    await shell.pageStarted();
    expect(shell.names().slice(2)).toEqual(["visible:true"]);

    view.rerender(<Page url="https://two.example/" />);
    await settle();
    expect(shell.names().slice(3)).toEqual(["visible:false", "webview_navigate"]);
    expect(shell.calls.at(-1)).toEqual(["webview_navigate", { id: ID, url: "https://two.example/" }]);
    // Not shown again before the new page starts, whatever the visibility asks.
    view.rerender(<Page url="https://two.example/" visible={false} />);
    view.rerender(<Page url="https://two.example/" visible />);
    await settle();
    expect(shell.names()).toHaveLength(5);
    await shell.pageStarted();
    expect(shell.names().at(-1)).toBe("visible:true");

    view.rerender(<Page url={null} />);
    await settle();
    expect(shell.calls.at(-1)).toEqual(["webview_close", { id: ID }]);
  });

  it("sends bounds once per frame, and only for moves of more than 1 pixel", async () => {
    const shell = installBridge();
    render(<Page url="https://one.example/" />);
    await settle();
    await runFrame();
    const boundsSent = () => shell.calls.filter(([command]) => command === "webview_set_bounds");
    expect(boundsSent()).toEqual([]);

    rect = { ...START, x: START.x + 1, height: START.height - 1 };
    for (let i = 0; i < 3; i++) window.dispatchEvent(new Event("resize"));
    expect(frames).toHaveLength(1);
    await runFrame();
    expect(boundsSent()).toEqual([]);

    rect = { ...START, y: START.y + 1.5 };
    for (let i = 0; i < 3; i++) window.dispatchEvent(new Event("resize"));
    expect(frames).toHaveLength(1);
    await runFrame();
    expect(boundsSent()).toEqual([["webview_set_bounds", { id: ID, bounds: rect }]]);
  });

  it("waits for a placeholder with a size before creating", async () => {
    const shell = installBridge();
    rect = { ...START, height: 0 };
    const view = render(<Page url="https://one.example/" />);
    await settle();
    expect(shell.calls).toEqual([]);
    rect = { ...START };
    view.rerender(<Page url="https://one.example/" withPlaceholder={false} />);
    view.rerender(<Page url="https://one.example/" />);
    await settle();
    expect(shell.names()).toEqual(["webview_create", "visible:false"]);
  });

  it("closes the child on unmount", async () => {
    const shell = installBridge();
    const view = render(<Page url="https://one.example/" />);
    await settle();
    view.unmount();
    await settle();
    expect(shell.calls.at(-1)).toEqual(["webview_close", { id: ID }]);
  });

  it("takes a child the shell no longer has for none, so the next URL creates it again", async () => {
    const shell = installBridge();
    const view = render(<Page url="https://one.example/" />);
    await settle();
    shell.missing.add("webview_navigate");
    view.rerender(<Page url="https://two.example/" />);
    await settle();
    view.rerender(<Page url="https://three.example/" />);
    await settle();
    expect(shell.calls.at(-2)).toEqual(["webview_create", { id: ID, url: "https://three.example/", bounds: START }]);
  });

  it("makes a late create for the URL and placeholder current when the command module arrives", async () => {
    const shell = installBridge();
    const release = holdCommandModule();
    const view = render(<Page url="https://one.example/" />);
    view.rerender(<Page url="https://two.example/" />);
    rect = { ...START, x: START.x + 40 };
    await release();
    expect(shell.calls[0]).toEqual(["webview_create", { id: ID, url: "https://two.example/", bounds: rect }]);
    expect(shell.names()).toEqual(["webview_create", "visible:false"]);
  });

  it("drops a late create whose URL went away, and creates afresh for the next URL", async () => {
    const shell = installBridge();
    const release = holdCommandModule();
    const view = render(<Page url="https://one.example/" />);
    view.rerender(<Page url={null} />);
    await release();
    expect(shell.calls).toEqual([]);
    view.rerender(<Page url="https://three.example/" />);
    await settle();
    expect(shell.calls[0]).toEqual(["webview_create", { id: ID, url: "https://three.example/", bounds: START }]);
  });

  it("does nothing outside the desktop shell", async () => {
    const view = render(<Page url="https://one.example/" />);
    await settle();
    window.dispatchEvent(new Event("resize"));
    view.unmount();
    expect(frames).toEqual([]);
  });
});
