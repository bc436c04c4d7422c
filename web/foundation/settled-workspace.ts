// The active workspace as known once the workspaces list has been read. Until then the active id is
// empty, and a capture sent with it (a note typed the moment the page opens, a paste, a drop) would
// be filed by the data server under its default workspace instead of the one the user chose.
import { useCallback, useLayoutEffect, useRef } from "react";

export interface WorkspacesRead {
  activeWorkspaceId: string;
  /** The workspaces list's read: `error` is what it failed with. */
  status: "pending" | "success" | "error";
  error: unknown;
}

/**
 * A function of stable identity whose promise gives the active workspace once the workspaces list
 * has been read ("" when there is none: the data server then makes its default one), and is refused
 * with the list's own error when it could not be read.
 */
export function useSettledWorkspace(read: WorkspacesRead): () => Promise<string> {
  const latest = useRef(read);
  const waiting = useRef<{ resolve: (workspaceId: string) => void; reject: (error: unknown) => void }[]>([]);

  // Updated in the commit, before any event of the new render can ask.
  useLayoutEffect(() => {
    latest.current = read;
    if (read.status === "pending") return;
    for (const waiter of waiting.current.splice(0)) {
      if (read.status === "success") waiter.resolve(read.activeWorkspaceId);
      else waiter.reject(read.error);
    }
  });

  return useCallback(() => {
    const { status, activeWorkspaceId, error } = latest.current;
    if (status === "success") return Promise.resolve(activeWorkspaceId);
    if (status === "error") return Promise.reject(error);
    return new Promise<string>((resolve, reject) => waiting.current.push({ resolve, reject }));
  }, []);
}
