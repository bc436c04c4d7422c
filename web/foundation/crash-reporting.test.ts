import type { ErrorEvent } from "@sentry/browser";
import { afterEach, describe, expect, it, vi } from "vitest";
import { normaliseDsn } from "./build-settings";
import { dropResizeObserverNoise, reportErrorOnce, setCrashReporter } from "./crash-reporting";

function recorder() {
  const captureException = vi.fn();
  setCrashReporter({ captureException } as never);
  return () => captureException.mock.calls.map(([value]) => value as Error);
}

describe("reportErrorOnce", () => {
  afterEach(() => setCrashReporter(null));

  it("sends each Error object once, and equal messages from different objects each time", () => {
    const sent = recorder();
    const first = new Error("boom");
    const second = new Error("boom");
    reportErrorOnce(first);
    reportErrorOnce(first);
    reportErrorOnce(second);
    expect(sent()).toEqual([first, second]);
    expect(sent()[0]).toBe(first);
  });

  it("turns other values into one Error per distinct text", () => {
    const sent = recorder();
    const cyclic: Record<string, unknown> = {};
    cyclic.self = cyclic;
    for (const value of ["x", "x", { a: 1 }, { a: 1 }, 42, cyclic, null, undefined, false, 0, ""]) reportErrorOnce(value);
    expect(sent().map((error) => [error instanceof Error, error.message])).toEqual([
      [true, "x"],
      [true, '{"a":1}'],
      [true, "42"],
      [true, "[object Object]"],
    ]);
  });

  it("does nothing while crash reporting is off", () => {
    setCrashReporter(null);
    expect(() => reportErrorOnce(new Error("quiet"))).not.toThrow();
  });
});

describe("crash report filter and settings", () => {
  const event = (value: string) => ({ type: undefined, exception: { values: [{ value }, { value: "other" }] } }) as ErrorEvent;

  it("drops only events whose first exception mentions ResizeObserver", () => {
    expect(dropResizeObserverNoise(event("ResizeObserver loop completed with undelivered notifications."))).toBeNull();
    const kept = event("TypeError: x is undefined");
    expect(dropResizeObserverNoise(kept)).toBe(kept);
    const second = { exception: { values: [{ value: "fine" }, { value: "ResizeObserver" }] } } as ErrorEvent;
    expect(dropResizeObserverNoise(second)).toBe(second);
  });

  it("trims the DSN and turns literal \\n into line breaks", () => {
    expect(normaliseDsn("  https://k@o1.ingest.example/7\\n ")).toBe("https://k@o1.ingest.example/7");
    expect(normaliseDsn("a\\nb")).toBe("a\nb");
    expect(normaliseDsn(undefined)).toBe("");
  });
});
