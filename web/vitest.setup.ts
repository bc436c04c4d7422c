import { cleanup, configure } from "@testing-library/react";
import Fetch from "happy-dom/lib/fetch/Fetch.js";
import { afterEach, vi } from "vitest";

// A condition is waited for as long as a busy machine may need (every core taken by other builds
// and tests), not the library's one second; a condition that holds ends the wait at once.
configure({ asyncUtilTimeout: 10_000 });
vi.setConfig({ testTimeout: 30_000 });

// happy-dom prints an aborted request (a superseded search, a read nobody waits for any more) as a
// broken connection, where a browser prints nothing. The abort has already settled the request, so
// the late error is dropped; a connection that really breaks is still printed.
interface FetchInternals {
  request?: { signal?: AbortSignal };
  onError(error: Error): void;
}
const fetchInternals = Fetch.prototype as unknown as FetchInternals;
const reportError = fetchInternals.onError;
fetchInternals.onError = function onError(this: FetchInternals, error: Error) {
  if (this.request?.signal?.aborted) return;
  reportError.call(this, error);
};

// Vitest runs without globals, so Testing Library cannot register its own clean-up. Tests that pick
// the node environment have no window.
afterEach(() => {
  if (typeof window === "undefined") return;
  cleanup();
  delete window.__HALVI_SHELL__;
});
