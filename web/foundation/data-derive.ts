// What the data provider derives from the cached records, as plain functions.
import type { Capture, Workspace } from "./records";

/** Ids the page gives records the data server has not answered yet. */
export function isPlaceholderId(id: string): boolean {
  return id.startsWith("temp-");
}

/**
 * The workspace chosen by id, else the first one. A workspace still being created is never active:
 * its reads would ask the data server about an id it has never heard of.
 */
export function activeWorkspaceOf(workspaces: readonly Workspace[], chosenId: string): Workspace | null {
  const real = workspaces.filter((workspace) => !isPlaceholderId(workspace.id));
  return real.find((workspace) => workspace.id === chosenId) ?? real[0] ?? null;
}

/**
 * Every inbox capture of the workspace: those of the loaded list, whose records carry the page's
 * latest changes, then those of the workspace's own inbox read that the loaded list does not hold
 * (other projects, older pages).
 */
export function workspaceInboxOf(loaded: readonly Capture[], workspaceInbox: readonly Capture[] | undefined): Capture[] {
  const inbox = loaded.filter((capture) => capture.status === "inbox");
  if (!workspaceInbox || workspaceInbox.length === 0) return inbox;
  const loadedIds = new Set(loaded.map((capture) => capture.id));
  for (const capture of workspaceInbox) {
    if (capture.status === "inbox" && !loadedIds.has(capture.id)) inbox.push(capture);
  }
  return inbox;
}

/** `next`, or `previous` itself when a change left every record as it was. */
export function unlessUnchanged<T>(previous: T[], next: T[]): T[] {
  return next.length === previous.length && next.every((item, index) => item === previous[index]) ? previous : next;
}

/** The project a `project` parameter of "/" scopes the lists to; "all" (or none) is no project. */
export function projectIdOfFilter(projectFilter: string): string | null {
  return projectFilter === "all" || projectFilter === "" ? null : projectFilter;
}
