// The records every screen of the main window reads: the active workspace and its captures,
// counts, projects and groups, read through the query cache and offered with the operations of
// data-mutations through the five contexts of data-context.
import { useQueryClient } from "@tanstack/react-query";
import { useCallback, useEffect, useMemo, useRef, useState, useTransition, type Dispatch, type ReactNode, type SetStateAction } from "react";
import {
  CacheContext,
  EntityContext,
  MutationsContext,
  PaginationContext,
  UIContext,
  type HalviCache,
  type HalviEntity,
  type HalviPagination,
  type HalviUI,
} from "./data-context";
import { activeWorkspaceOf, projectIdOfFilter, unlessUnchanged, workspaceInboxOf } from "./data-derive";
import { useCaptureCounts, useCaptureList, useGroups, useProjects, useWorkspaceInbox, useWorkspaces } from "./data-hooks";
import { useDataMutations, type EnrichmentCapture } from "./data-mutations";
import { createPreviewStore } from "./preview-store";
import { flattenCapturePages, queryKeys, repageCaptures, type CapturePages } from "./query-cache";
import type { Capture, Group, LinkPreview, Project, Workspace } from "./records";
import { useSettledWorkspace } from "./settled-workspace";
import { whenIdle } from "./when-idle";

export * from "./data-context";
export { STORAGE_FULL_TOAST, type EnrichmentCapture } from "./data-mutations";

export const ACTIVE_WORKSPACE_KEY = "halvi.active-workspace";

/** The workspace last chosen in this window's storage, or "" for none. */
export function readStoredWorkspace(): string {
  try {
    return window.localStorage.getItem(ACTIVE_WORKSPACE_KEY) ?? "";
  } catch {
    return "";
  }
}

function resolveUpdate<T>(update: SetStateAction<T>, current: T): T {
  return typeof update === "function" ? (update as (current: T) => T)(current) : update;
}

// ---- The provider ----

export interface HalviDataProviderProps {
  children: ReactNode;
  /** The `project` parameter of "/"; "all" means every capture of the workspace. */
  projectFilter?: string;
  /** Background enrichment of a capture just created (the local assistant plugs in here). */
  enrichCaptureInBackground?: (capture: EnrichmentCapture) => void;
  /** Handed the capture list the first time it is not empty. */
  enrichCapturesAtStartup?: (captures: Capture[]) => void;
}

export function HalviDataProvider({
  children,
  projectFilter = "all",
  enrichCaptureInBackground,
  enrichCapturesAtStartup,
}: HalviDataProviderProps) {
  const client = useQueryClient();
  const [selectedWorkspaceId, setSelectedWorkspaceId] = useState(readStoredWorkspace);
  const workspacesQuery = useWorkspaces();
  const workspaces = useMemo(() => workspacesQuery.data ?? [], [workspacesQuery.data]);
  const activeWorkspace = useMemo(() => activeWorkspaceOf(workspaces, selectedWorkspaceId), [workspaces, selectedWorkspaceId]);
  const activeWorkspaceId = activeWorkspace?.id ?? "";
  // A list at hand is known even when a later read of it failed.
  const workspacesStatus = workspacesQuery.data ? "success" : workspacesQuery.status;
  const settledWorkspaceId = useSettledWorkspace({ activeWorkspaceId, status: workspacesStatus, error: workspacesQuery.error });
  const projectId = projectIdOfFilter(projectFilter);

  const capturesQuery = useCaptureList(activeWorkspaceId, projectId);
  const countsQuery = useCaptureCounts(activeWorkspaceId);
  const projectsQuery = useProjects(activeWorkspaceId);
  const groupsQuery = useGroups(activeWorkspaceId);

  const captures = useMemo(() => flattenCapturePages(capturesQuery.data), [capturesQuery.data]);
  const workspaceInboxQuery = useWorkspaceInbox(activeWorkspaceId);
  const workspaceInbox = workspaceInboxQuery.data;
  const inboxCaptures = useMemo(() => workspaceInboxOf(captures, workspaceInbox), [captures, workspaceInbox]);
  const projects = useMemo(() => projectsQuery.data ?? [], [projectsQuery.data]);
  const serverGroups = useMemo(() => groupsQuery.data ?? [], [groupsQuery.data]);
  const captureCounts = countsQuery.data ?? null;
  const projectsLoaded = activeWorkspaceId !== "" && projectsQuery.status !== "pending";
  const capturesLoaded = activeWorkspaceId !== "" && capturesQuery.isSuccess && !capturesQuery.isPlaceholderData;
  const inboxLoaded = activeWorkspaceId !== "" && workspaceInboxQuery.status !== "pending";

  // ---- Setters: the cache, for the active workspace ----
  const setWorkspaces = useCallback<Dispatch<SetStateAction<Workspace[]>>>(
    (update) => client.setQueryData<Workspace[]>(queryKeys.workspaces(), (old) => resolveUpdate(update, old ?? [])),
    [client],
  );
  const setProjects = useCallback<Dispatch<SetStateAction<Project[]>>>(
    (update) =>
      client.setQueryData<Project[]>(queryKeys.projects(activeWorkspaceId), (old) => resolveUpdate(update, old ?? [])),
    [client, activeWorkspaceId],
  );
  const setServerGroups = useCallback<Dispatch<SetStateAction<Group[]>>>(
    (update) => client.setQueryData<Group[]>(queryKeys.groups(activeWorkspaceId), (old) => resolveUpdate(update, old ?? [])),
    [client, activeWorkspaceId],
  );
  const setCaptures = useCallback<Dispatch<SetStateAction<Capture[]>>>(
    (update) => {
      client.setQueryData<CapturePages>(queryKeys.captures(activeWorkspaceId, projectId), (old) => {
        if (!old) return { pages: [{ captures: resolveUpdate(update, []), nextCursor: null }], pageParams: [undefined] };
        return repageCaptures(old, resolveUpdate(update, old.pages.flatMap((page) => page.captures)));
      });
      // The inbox also lists captures the loaded list does not hold: a change (archive, move,
      // edit) reaches them there. A whole new list belongs to the loaded list alone.
      if (typeof update !== "function") return;
      client.setQueryData<Capture[]>(queryKeys.inboxCaptures(activeWorkspaceId), (old) => old && unlessUnchanged(old, update(old)));
    },
    [client, activeWorkspaceId, projectId],
  );

  const entity = useMemo<HalviEntity>(
    () => ({
      workspaces,
      setWorkspaces,
      activeWorkspaceId,
      setActiveWorkspaceId: setSelectedWorkspaceId,
      activeWorkspace,
      projects,
      setProjects,
      hasProjects: projects.length > 0,
      projectsLoaded,
      captures,
      setCaptures,
      capturesLoaded,
      inboxCaptures,
      inboxLoaded,
      captureCounts,
      serverGroups,
      setServerGroups,
    }),
    [
      workspaces,
      setWorkspaces,
      activeWorkspaceId,
      activeWorkspace,
      projects,
      setProjects,
      projectsLoaded,
      captures,
      setCaptures,
      capturesLoaded,
      inboxCaptures,
      inboxLoaded,
      captureCounts,
      serverGroups,
      setServerGroups,
    ],
  );

  // ---- Paging ----
  // A screen asks for the next page from its own effects, which run before this provider's: in the
  // commit that first shows a list fetched ahead (a restored start), the list's observer still has
  // the options of the render before, and a page asked of it then was the first page of that old
  // scope. The page is asked for here, after the observer has taken this render's options.
  const { hasNextPage, isFetchingNextPage, fetchNextPage } = capturesQuery;
  const [nextPageAsked, setNextPageAsked] = useState(false);
  const fetchNextCaptures = useCallback(() => setNextPageAsked(true), []);
  useEffect(() => {
    if (!nextPageAsked) return;
    setNextPageAsked(false);
    if (hasNextPage && !isFetchingNextPage) void fetchNextPage();
  }, [nextPageAsked, hasNextPage, isFetchingNextPage, fetchNextPage]);
  const pagination = useMemo<HalviPagination>(
    () => ({ fetchNextCaptures, hasNextCaptures: hasNextPage, isFetchingNextCaptures: isFetchingNextPage }),
    [fetchNextCaptures, hasNextPage, isFetchingNextPage],
  );

  // ---- Messages ----
  const [isPending, startTransition] = useTransition();
  const [captureError, setCaptureError] = useState<string | null>(null);
  const [captureSuccess, setCaptureSuccess] = useState<string | null>(null);
  const [projectError, setProjectError] = useState<string | null>(null);
  const ui = useMemo<HalviUI>(
    () => ({ isPending, startTransition, captureError, setCaptureError, captureSuccess, setCaptureSuccess, projectError, setProjectError }),
    [isPending, startTransition, captureError, captureSuccess, projectError],
  );

  // ---- Previews ----
  const [previewStore] = useState(() => createPreviewStore());
  const capturePreviewByUrlRef = useRef(new Map<string, LinkPreview>());
  const capturePreviewInFlightRef = useRef(new Set<string>());
  const capturePreviewResolvedRef = useRef(new Set<string>());
  // One value for the provider's life, the previews read from the store when asked: a preview
  // arriving renders only the cards that subscribed to it, never every reader of this context.
  const cache = useMemo<HalviCache>(
    () => ({
      get capturePreviews() {
        return previewStore.getSnapshot();
      },
      setCapturePreviews: previewStore.update,
      previewStore,
      capturePreviewByUrlRef,
      capturePreviewInFlightRef,
      capturePreviewResolvedRef,
    }),
    [previewStore],
  );

  const mutations = useDataMutations({
    activeWorkspaceId,
    settledWorkspaceId,
    projectId,
    captures,
    inboxCaptures,
    setCaptures,
    setSelectedWorkspaceId,
    setCaptureError,
    setProjectError,
    previewStore,
    capturePreviewByUrlRef,
    capturePreviewResolvedRef,
    enrichCaptureInBackground,
  });

  // Start-up enrichment runs once, on the first list that has captures, when the page is idle. A
  // provider going away before then cancels it, and a remount (StrictMode's) schedules it again.
  const startupHandled = useRef(false);
  const cancelStartupEnrichment = useRef<(() => void) | null>(null);
  useEffect(
    () => () => {
      if (!cancelStartupEnrichment.current) return;
      cancelStartupEnrichment.current();
      cancelStartupEnrichment.current = null;
      startupHandled.current = false;
    },
    [],
  );
  useEffect(() => {
    if (startupHandled.current || captures.length === 0 || !enrichCapturesAtStartup) return;
    startupHandled.current = true;
    cancelStartupEnrichment.current = whenIdle(() => {
      cancelStartupEnrichment.current = null;
      enrichCapturesAtStartup(captures);
    });
  }, [captures, enrichCapturesAtStartup]);

  return (
    <EntityContext.Provider value={entity}>
      <PaginationContext.Provider value={pagination}>
        <UIContext.Provider value={ui}>
          <CacheContext.Provider value={cache}>
            <MutationsContext.Provider value={mutations}>{children}</MutationsContext.Provider>
          </CacheContext.Provider>
        </UIContext.Provider>
      </PaginationContext.Provider>
    </EntityContext.Provider>
  );
}
