// The main window's first reads, started as soon as what each needs is known: the workspaces with
// the frame's cache, the active workspace's lists with the workspaces' answer. Left to the hooks,
// each would start from an effect, once the frame had rendered and painted what came before it.
// The hooks find them under way, or answered, in the cache.
import type { QueryClient } from "@tanstack/react-query";
import { activeWorkspaceOf, projectIdOfFilter } from "./data-derive";
import { namesPlace, storedLastProject } from "./navigation-memory";
import type { MainSearch } from "./navigation-url";
import {
  boardLayoutQuery,
  captureCountsQuery,
  captureListQuery,
  groupsQuery,
  projectsQuery,
  workspaceInboxQuery,
  workspacesQuery,
} from "./data-hooks";

export interface FirstReadsScope {
  /** The workspace last chosen, as the data provider starts with it. */
  chosenWorkspaceId: string;
  /** The address of "/" the frame opens on. */
  search: Pick<MainSearch, "project" | "capture" | "group">;
}

export function startFirstReads(client: QueryClient, { chosenWorkspaceId, search }: FirstReadsScope): void {
  client.fetchQuery(workspacesQuery()).then(
    (workspaces) => {
      const workspace = activeWorkspaceOf(workspaces, chosenWorkspaceId)?.id;
      if (!workspace) return;
      // Over an address that names no place, the workspace's last project is restored once its
      // projects have answered (navigation-memory.ts); its board is read now, beside the address's.
      const scopes = new Set([projectIdOfFilter(search.project)]);
      if (!namesPlace(search)) scopes.add(projectIdOfFilter(storedLastProject(workspace) ?? "all"));
      for (const projectId of scopes) {
        // The board's columns and groups first: cards laid out before them would move once they came.
        void client.prefetchQuery(boardLayoutQuery(workspace, projectId));
        void client.prefetchQuery(groupsQuery(workspace, projectId));
        void client.prefetchInfiniteQuery(captureListQuery(workspace, projectId));
      }
      if (!scopes.has(null)) void client.prefetchQuery(groupsQuery(workspace));
      void client.prefetchQuery(captureCountsQuery(workspace));
      void client.prefetchQuery(projectsQuery(workspace));
      void client.prefetchQuery(workspaceInboxQuery(workspace));
    },
    // The frame's own read of the workspaces shows a failure.
    () => {},
  );
}
