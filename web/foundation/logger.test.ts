import { afterEach, describe, expect, it, vi } from "vitest";
import { logger } from "./logger";

afterEach(() => vi.restoreAllMocks());

describe("logger", () => {
  it("writes one line per entry on the channel of its level", () => {
    const log = vi.spyOn(console, "log").mockImplementation(() => undefined);
    const warn = vi.spyOn(console, "warn").mockImplementation(() => undefined);
    const error = vi.spyOn(console, "error").mockImplementation(() => undefined);
    const failure = new TypeError("boom");
    failure.stack = "TypeError: boom\n    at x";

    logger.info("llm-provider.detected");
    logger.warn("board.save", { status: 500, url: "/api/x y", ok: false, payload: { error: "No." }, none: null });
    logger.error("api-client.failed", { error: failure });

    expect(log.mock.calls).toEqual([["[llm-provider.detected]"]]);
    expect(warn.mock.calls).toEqual([['[board.save] status=500 url=/api/x y ok=false payload={"error":"No."} none=null']]);
    expect(error.mock.calls).toEqual([
      ['[api-client.failed] error={"message":"boom","name":"TypeError","stack":"TypeError: boom\\n    at x"}'],
    ]);
  });

  it("never throws on values JSON cannot write", () => {
    const log = vi.spyOn(console, "log").mockImplementation(() => undefined);
    const cyclic: Record<string, unknown> = {};
    cyclic.self = cyclic;
    logger.info("x", { cyclic, big: 10n });
    expect(log).toHaveBeenCalledWith("[x] cyclic=[object Object] big=10");
  });
});
