import { afterEach } from "vitest";

afterEach(() => {
  delete window.__HALVI_SHELL__;
});
