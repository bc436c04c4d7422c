// The first-sync bar's phases over fake timers, driven through the store as activation drives it.
import { act, render, screen } from "@testing-library/react";
import { afterEach, beforeEach, expect, test, vi } from "vitest";
import { useAppStore } from "../../foundation/app-store";
import { FirstSyncBar } from "./first-sync-bar";

const initial = useAppStore.getState();

beforeEach(() => {
  vi.useFakeTimers();
});

afterEach(() => {
  vi.useRealTimers();
  useAppStore.setState(initial, true);
});

const phase = () => screen.queryByTestId("first-sync-bar")?.getAttribute("data-phase") ?? "hidden";
const set = (values: { syncState?: string; isInitialSync?: boolean }) => act(() => useAppStore.setState(values));
const wait = (ms: number) => act(() => vi.advanceTimersByTime(ms));

test("runs while the first sync runs, then completes, fades and hides; a later change restarts the ending, and the next first sync shows it again", () => {
  render(<FirstSyncBar />);
  expect(phase()).toBe("hidden");
  // Syncing alone is not a first sync.
  set({ syncState: "syncing" });
  expect(phase()).toBe("hidden");

  set({ isInitialSync: true });
  expect(phase()).toBe("running");
  set({ isInitialSync: false });
  expect(phase()).toBe("completing");
  wait(300);
  set({ syncState: "idle" });
  wait(300);
  expect(phase()).toBe("completing");
  wait(100);
  expect(phase()).toBe("fading");
  wait(499);
  expect(phase()).toBe("fading");
  wait(1);
  expect(phase()).toBe("hidden");

  set({ syncState: "syncing", isInitialSync: true });
  expect(phase()).toBe("running");
});
