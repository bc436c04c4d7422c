import { afterEach, describe, expect, it, vi } from "vitest";
import { apiFetch, ensureApiOrigin, getApiOrigin, setApiOrigin } from "./api-origin";

afterEach(() => {
  setApiOrigin("");
  vi.unstubAllGlobals();
});

function stubFetch() {
  const fetch = vi.fn(async () => new Response(null, { status: 204 }));
  vi.stubGlobal("fetch", fetch);
  return fetch;
}

describe("api origin", () => {
  it("puts the origin only in front of relative paths", async () => {
    const fetch = stubFetch();
    const request = new Request("http://example.com/api/health");
    await apiFetch("/api/health");
    setApiOrigin("http://127.0.0.1:4123");
    await apiFetch("/api/health", { method: "HEAD" });
    await apiFetch("http://example.com/x");
    await apiFetch("api/health");
    await apiFetch(request);
    expect(fetch.mock.calls).toEqual([
      ["/api/health", undefined],
      ["http://127.0.0.1:4123/api/health", { method: "HEAD" }],
      ["http://example.com/x", undefined],
      ["api/health", undefined],
      [request, undefined],
    ]);
  });

  it("asks the shell for the port only inside the shell and only while unset", async () => {
    expect(await ensureApiOrigin()).toBe("");

    const invoke = vi.fn(async () => 4123);
    window.__HALVI_SHELL__ = { invoke, listen: vi.fn(), emit: vi.fn() };
    expect(await ensureApiOrigin()).toBe("http://127.0.0.1:4123");
    expect(await ensureApiOrigin()).toBe("http://127.0.0.1:4123");
    expect(getApiOrigin()).toBe("http://127.0.0.1:4123");
    expect(invoke.mock.calls).toEqual([["get_api_port", {}]]);
  });

  it("passes a failed invoke on and stays empty", async () => {
    window.__HALVI_SHELL__ = { invoke: vi.fn(async () => Promise.reject("no port")), listen: vi.fn(), emit: vi.fn() };
    await expect(ensureApiOrigin()).rejects.toBe("no port");
    expect(getApiOrigin()).toBe("");
  });
});
