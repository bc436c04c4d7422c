// What the data provider derives from the cached records, as plain functions.
import type { Workspace } from "./records";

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
