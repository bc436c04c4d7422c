// The one place the page keeps the data server's address. Empty until the readiness gate (or
// `ensureApiOrigin` on pages without the gate) sets it; requests made before then go to the
// page's own origin with the bare path.
import { invoke, isDesktopShell } from "./shell-bridge";

declare global {
  interface Window {
    /** The port as the entry page's first script asked the shell for it (index.html). */
    __halviApiPort?: Promise<number>;
  }
}

let apiOrigin = "";

/** The shell's answer for the port, asked for before any module loaded; absent in a plain browser. */
export function askedApiPort(): Promise<number> | undefined {
  return typeof window === "undefined" ? undefined : window.__halviApiPort;
}

export function getApiOrigin(): string {
  return apiOrigin;
}

export function setApiOrigin(origin: string): void {
  apiOrigin = origin;
}

// Keeps no pending request: two early callers both ask the shell and set the same value.
export async function ensureApiOrigin(): Promise<string> {
  if (apiOrigin !== "" || !isDesktopShell()) return apiOrigin;
  const port = await invoke<number>("get_api_port");
  apiOrigin = `http://127.0.0.1:${port}`;
  return apiOrigin;
}

export function apiFetch(resource: RequestInfo | URL, options?: RequestInit): Promise<Response> {
  const target = typeof resource === "string" && resource.startsWith("/") && apiOrigin !== "" ? apiOrigin + resource : resource;
  return fetch(target, options);
}
