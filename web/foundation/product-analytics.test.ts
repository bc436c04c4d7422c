import { describe, expect, it, vi } from "vitest";
import type { ShellEvent } from "./shell-bridge";
import { startProductAnalytics } from "./product-analytics";

function fakeLibrary() {
  const client = { init: vi.fn(), capture: vi.fn() };
  return { client, load: vi.fn(async () => client) };
}

function installShell() {
  const handlers = new Map<string, (event: ShellEvent<unknown>) => void>();
  window.__HALVI_SHELL__ = {
    invoke: vi.fn(),
    listen: vi.fn(async (event: string, handler: (event: ShellEvent<unknown>) => void) => {
      handlers.set(event, handler);
      return () => handlers.delete(event);
    }),
    emit: vi.fn(),
  };
  return (event: string, payload: unknown) => handlers.get(event)?.({ event, id: 1, payload });
}

describe("product analytics", () => {
  it("starts with page views and leaves on and counts each app update, once per page", async () => {
    const send = installShell();
    const { client, load } = fakeLibrary();
    const settings = { projectKey: "phc_test", host: "https://ingest.test", load };

    const stop = await startProductAnalytics(settings);
    await startProductAnalytics(settings);
    expect(load).toHaveBeenCalledTimes(1);
    expect(client.init).toHaveBeenCalledWith("phc_test", {
      api_host: "https://ingest.test",
      capture_pageview: true,
      capture_pageleave: true,
    });

    send("app-updated", { version: "0.6.0" });
    expect(client.capture).toHaveBeenCalledWith("app_updated", { version: "0.6.0", $set: { app_version: "0.6.0" } });
    stop();
    send("app-updated", { version: "0.6.1" });
    expect(client.capture).toHaveBeenCalledTimes(1);
  });

  it("stays off without a key or host, and works on when the library or the shell is missing", async () => {
    const { load } = fakeLibrary();
    await startProductAnalytics({ projectKey: "", host: "https://ingest.test", load });
    await startProductAnalytics({ projectKey: "phc_test", host: "", load });
    expect(load).not.toHaveBeenCalled();

    const failing = vi.fn(async () => Promise.reject(new Error("chunk failed to load")));
    await expect(startProductAnalytics({ projectKey: "k", host: "https://h", load: failing })).resolves.toBeTypeOf("function");

    // No bridge in a plain browser: analytics runs, updates are simply not counted.
    const outside = fakeLibrary();
    await expect(startProductAnalytics({ projectKey: "k", host: "https://h", load: outside.load })).resolves.toBeTypeOf("function");
    expect(outside.client.init).toHaveBeenCalled();
  });
});
