// The one module that talks to the desktop shell's page bridge. The shell's user script defines
// `window.__HALVI_SHELL__` before any page script runs; in a plain browser it is absent.
import { safeUnlisten } from "./safe-unlisten";

export interface ShellEvent<T> {
  event: string;
  id: number;
  payload: T;
  /** The window whose page emitted the event; absent for the shell's own events. */
  windowLabel?: string;
}

export type UnlistenFn = () => void;

export interface ShellBridge {
  invoke(command: string, args?: Record<string, unknown>): Promise<unknown>;
  listen(event: string, handler: (event: ShellEvent<unknown>) => void): Promise<UnlistenFn>;
  emit(event: string, payload?: unknown): Promise<void> | void;
}

declare global {
  interface Window {
    __HALVI_SHELL__?: ShellBridge;
  }
}

function bridge(): ShellBridge | undefined {
  return typeof window === "undefined" ? undefined : window.__HALVI_SHELL__;
}

function requireBridge(): ShellBridge {
  const found = bridge();
  if (!found) throw new Error("Not running in the desktop shell");
  return found;
}

export function isDesktopShell(): boolean {
  return bridge() !== undefined;
}

// Rejects with the command's error string as the shell sent it, so callers can show it as is.
export async function invoke<T>(command: string, args?: Record<string, unknown>): Promise<T> {
  return (await requireBridge().invoke(command, args ?? {})) as T;
}

export function invokePlugin<T>(plugin: string, command: string, args?: Record<string, unknown>): Promise<T> {
  return invoke<T>(`plugin:${plugin}|${command}`, args);
}

export async function listen<T>(event: string, handler: (event: ShellEvent<T>) => void): Promise<UnlistenFn> {
  const unlisten = await requireBridge().listen(event, (received) => handler(received as ShellEvent<T>));
  // Unlistening twice (a component unmounting after a page-wide teardown) must be harmless, and so
  // must a remover that throws because the page's side of the bridge is already gone.
  let active = true;
  return () => {
    if (!active) return;
    active = false;
    safeUnlisten(unlisten);
  };
}

export async function emit(event: string, payload?: unknown): Promise<void> {
  await requireBridge().emit(event, payload);
}
