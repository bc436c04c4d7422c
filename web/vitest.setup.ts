import { cleanup } from "@testing-library/react";
import { afterEach } from "vitest";

// Vitest runs without globals, so Testing Library cannot register its own clean-up. Tests that pick
// the node environment have no window.
afterEach(() => {
  if (typeof window === "undefined") return;
  cleanup();
  delete window.__HALVI_SHELL__;
});
