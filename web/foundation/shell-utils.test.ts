import { afterEach, describe, expect, it, vi } from "vitest";
import { isOpenableUrl, openExternal } from "./shell-utils";

describe("openExternal", () => {
  afterEach(() => vi.restoreAllMocks());

  it.each([
    ["https://example.com/a", true],
    ["http://example.com", true],
    ["mailto:someone@example.com", true],
    ["tel:+44 20 7946 0000", true],
    ["file:///etc/passwd", false],
    ["javascript:alert(1)", false],
    ["https://", false],
    ["halvi-app://localhost/index.html", false],
  ])("the shell's open pattern: %s", (url, allowed) => expect(isOpenableUrl(url)).toBe(allowed));

  function shell(open: () => Promise<unknown>) {
    const invoke = vi.fn(async (command: string, args?: unknown) => {
      if (command === "plugin:shell|open") return open();
      throw `Command ${command} not found ${String(args)}`;
    });
    window.__HALVI_SHELL__ = { invoke, listen: vi.fn(), emit: vi.fn() };
    return invoke;
  }

  it("inside the shell hands the URL to the shell's open command, never to a window of the page", async () => {
    const invoke = shell(async () => null);
    const windowOpen = vi.spyOn(window, "open").mockReturnValue(null);
    expect(await openExternal("https://example.com/a")).toBe(true);
    expect(invoke).toHaveBeenCalledWith("plugin:shell|open", { path: "https://example.com/a" });

    // Refused by the pattern before asking, or refused by the shell: nothing opens in the application.
    expect(await openExternal("file:///home/user/report.pdf")).toBe(false);
    shell(async () => Promise.reject("Scoped shell IO error"));
    expect(await openExternal("https://example.com/b")).toBe(false);
    expect(windowOpen).not.toHaveBeenCalled();
  });

  it("in a browser opens a new tab without a referrer", async () => {
    const windowOpen = vi.spyOn(window, "open").mockReturnValue(null);
    expect(await openExternal("https://example.com/a")).toBe(true);
    expect(windowOpen).toHaveBeenCalledWith("https://example.com/a", "_blank", "noreferrer");
    expect(await openExternal("javascript:alert(1)")).toBe(false);
    expect(windowOpen).toHaveBeenCalledTimes(1);
  });
});
