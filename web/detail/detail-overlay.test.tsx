import { act, fireEvent, render, screen } from "@testing-library/react";
import { afterEach, beforeAll, describe, expect, it, vi } from "vitest";
import { useAppStore } from "../foundation/app-store";
import type { ShellBridge } from "../foundation/shell-bridge";
import { loadInvoke } from "../foundation/use-shell-browser";
import { CLOSE_SAFETY_MS, DetailOverlay } from "./detail-overlay";
import { useDetailOverlay } from "./detail-overlay-context";

function installBridge() {
  const calls: Array<[string, Record<string, unknown>]> = [];
  const bridge: ShellBridge = {
    invoke: vi.fn(async (command: string, args?: Record<string, unknown>) => void calls.push([command, args ?? {}])),
    listen: vi.fn(async () => () => {}),
    emit: vi.fn(),
  };
  window.__HALVI_SHELL__ = bridge;
  return calls;
}

function PanelCloseButton() {
  const overlay = useDetailOverlay();
  return (
    <button type="button" onClick={overlay?.close}>
      Done
    </button>
  );
}

function open() {
  const onClose = vi.fn();
  const closeEmbeddedPage = vi.fn();
  render(
    <DetailOverlay onClose={onClose} closeEmbeddedPage={closeEmbeddedPage}>
      <PanelCloseButton />
    </DetailOverlay>,
  );
  const panel = document.querySelector<HTMLElement>("[data-detail-overlay-panel]")!;
  const backdrop = document.querySelector<HTMLElement>("[data-detail-phase]")!;
  const finishOpening = () => act(() => void panel.dispatchEvent(new Event("transitionend")));
  return { onClose, closeEmbeddedPage, panel, backdrop, finishOpening };
}

beforeAll(async () => {
  await loadInvoke();
});

afterEach(() => {
  vi.useRealTimers();
  useAppStore.setState({ isDetailFullscreen: false, originCardId: null });
});

describe("DetailOverlay", () => {
  it("closes at once while still opening, leaving the embedded page to its hook", () => {
    const { onClose, closeEmbeddedPage } = open();
    fireEvent.click(screen.getByRole("button", { name: "Close" }));
    expect(onClose).toHaveBeenCalledTimes(1);
    expect(closeEmbeddedPage).not.toHaveBeenCalled();
  });

  it("once open, closes the embedded page first and calls onClose once, by the safety timer without a transition end", async () => {
    vi.useFakeTimers();
    const { onClose, closeEmbeddedPage, backdrop, finishOpening } = open();
    await finishOpening();
    expect(backdrop.dataset.detailPhase).toBe("open");
    fireEvent.click(screen.getByRole("button", { name: "Done" }));
    fireEvent.click(backdrop);
    expect(closeEmbeddedPage).toHaveBeenCalledTimes(1);
    expect(backdrop.dataset.detailPhase).toBe("exiting");
    expect(onClose).not.toHaveBeenCalled();
    act(() => void vi.advanceTimersByTime(CLOSE_SAFETY_MS));
    expect(onClose).toHaveBeenCalledTimes(1);
  });

  it.each([
    ["a click on the backdrop", (backdrop: HTMLElement) => fireEvent.click(backdrop), 1],
    ["a click inside the panel", () => fireEvent.click(document.querySelector("[data-detail-overlay-panel]")!), 0],
    ["Escape", () => fireEvent.keyDown(window, { key: "Escape" }), 1],
    ["Escape another handler has taken", () => {
      const taken = new KeyboardEvent("keydown", { key: "Escape", cancelable: true });
      taken.preventDefault();
      window.dispatchEvent(taken);
    }, 0],
  ])("%s", async (_name, perform, closes) => {
    vi.useFakeTimers();
    const { onClose, backdrop, finishOpening } = open();
    await finishOpening();
    perform(backdrop);
    act(() => void vi.advanceTimersByTime(CLOSE_SAFETY_MS));
    expect(onClose).toHaveBeenCalledTimes(closes);
  });

  it("rounds the embedded page by 16 pixels, 12 in full screen", async () => {
    const calls = installBridge();
    open();
    fireEvent.click(screen.getByRole("button", { name: "Enter fullscreen" }));
    fireEvent.click(screen.getByRole("button", { name: "Exit fullscreen" }));
    await act(async () => {});
    expect(calls.filter(([command]) => command === "webview_set_corner_radius").map(([, args]) => args.radius)).toEqual([16, 12, 16]);
  });
});
