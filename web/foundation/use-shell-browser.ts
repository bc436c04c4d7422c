// Whether the page runs inside the desktop shell, and lazily loaded access to its commands and events.
import { useSyncExternalStore } from "react";
import type { ShellEvent, UnlistenFn } from "./shell-bridge";

export function isDesktopShell(): boolean {
  return typeof window !== "undefined" && window.__HALVI_SHELL__ !== undefined;
}

const never = () => () => {};

// The shell's bridge is defined before any page script runs and never goes away, so this never changes.
export function useIsDesktopShell(): boolean {
  return useSyncExternalStore(never, isDesktopShell, () => false);
}

/** A native child web view kept over a placeholder element of the page (the detail folder makes them). */
export interface ShellBrowser {
  placeholderRef: (element: HTMLElement | null) => void;
  placeholderEl: HTMLElement | null;
  isDesktopShell: boolean;
  reloadWebview: () => void;
  /** Lays the child over the placeholder again now: for a placeholder moved by a transform, which fires no event. */
  checkBounds: () => void;
  /** Closes the child at once (an overlay closing before its URL goes away); the next URL creates it again. */
  closeNow: () => void;
}

export type InvokeFn = <T>(command: string, args?: Record<string, unknown>) => Promise<T>;
export type ListenFn = <T>(event: string, handler: (event: ShellEvent<T>) => void) => Promise<UnlistenFn>;

let invokeFn: InvokeFn | undefined;
let listenFn: ListenFn | undefined;

/** The invoke function when it has already been loaded, for clean-ups that must not wait. */
export function loadedInvoke(): InvokeFn | undefined {
  return invokeFn;
}

export async function loadInvoke(): Promise<InvokeFn> {
  if (!invokeFn) invokeFn = (await import("./shell-bridge")).invoke;
  return invokeFn;
}

export async function loadListen(): Promise<ListenFn> {
  if (!listenFn) listenFn = (await import("./shell-bridge")).listen;
  return listenFn;
}
