// The DOM stand-in prints every broken or aborted request to Node's own console, as a browser's
// network panel would show it. A test that breaks connections on purpose (or supersedes a search,
// which aborts the older one) expects those lines; anywhere else one is a fault worth seeing.
import nodeConsole from "node:console";
import { onTestFinished, vi } from "vitest";

const CONNECTION_ERRORS = new Set(["ECONNRESET", "ECONNREFUSED", "ABORT_ERR"]);

function isConnectionError(value: unknown): boolean {
  const code = (value as { code?: unknown } | null)?.code;
  return value instanceof Error && (CONNECTION_ERRORS.has(String(code)) || value.name === "AbortError");
}

/** Holds back the stand-in's lines about broken connections until the current test ends. */
export function expectBrokenConnections(): void {
  const print = nodeConsole.error.bind(nodeConsole);
  const spy = vi.spyOn(nodeConsole, "error").mockImplementation((...args: unknown[]) => {
    if (!isConnectionError(args[0])) print(...args);
  });
  onTestFinished(() => spy.mockRestore());
}
