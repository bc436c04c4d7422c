// The records every screen of the main window reads: the active workspace and its captures,
// counts, projects and groups, offered with the operations that change them through five
// contexts, so that a screen renders again only when the part it reads changes.
import { useQueryClient } from "@tanstack/react-query";
import {
  createContext,
  useCallback,
  useEffect,
  useMemo,
  useRef,
  useState,
  useSyncExternalStore,
  useTransition,
  type Dispatch,
  type MutableRefObject,
  type ReactNode,
  type SetStateAction,
  type TransitionStartFunction,
} from "react";
import { toast } from "sonner";
import { apiResolveContent, apiSaveLinkPreview } from "./api-client";
import { archivedLocally, archiveFailedText, restoredAfterFailure } from "./capture-archive";
import { planCapture, type CaptureInput } from "./capture-creation";
import { activeWorkspaceOf } from "./data-derive";
import {
  useCaptureCounts,
  useCaptureList,
  useCreateCapture,
  useCreateProject,
  useCreateWorkspace,
  useDeleteCapture,
  useDeleteProject,
  useDeleteWorkspace,
  useGroups,
  useProjects,
  useUpdateCapture,
  useUpdateProject,
  useUpdateWorkspace,
  useWorkspaces,
} from "./data-hooks";
import { createPreviewStore, type PreviewMap, type PreviewStore, type PreviewUpdate } from "./preview-store";
import { useProvided } from "./provided";
import { flattenCapturePages, queryKeys, repageCaptures, type CapturePages } from "./query-cache";
import type {
  Capture,
  CaptureCounts,
  CaptureUpdate,
  Group,
  LinkPreview,
  Project,
  ProjectUpdate,
  Workspace,
  WorkspaceUpdate,
} from "./records";
import { useLatest } from "./use-latest";

export const ACTIVE_WORKSPACE_KEY = "halvi.active-workspace";
export const STORAGE_FULL_TOAST = "Storage full — delete captures to free up space.";

function readStoredWorkspace(): string {
  try {
    return window.localStorage.getItem(ACTIVE_WORKSPACE_KEY) ?? "";
  } catch {
    return "";
  }
}

function resolveUpdate<T>(update: SetStateAction<T>, current: T): T {
  return typeof update === "function" ? (update as (current: T) => T)(current) : update;
}

function errorText(error: unknown): string {
  return error instanceof Error ? error.message : typeof error === "string" ? error : "";
}

// ---- Contexts ----

export interface HalviEntity {
  workspaces: Workspace[];
  setWorkspaces: Dispatch<SetStateAction<Workspace[]>>;
  activeWorkspaceId: string;
  setActiveWorkspaceId: (id: string) => void;
  activeWorkspace: Workspace | null;
  projects: Project[];
  setProjects: Dispatch<SetStateAction<Project[]>>;
  hasProjects: boolean;
  /** The active workspace's project list has been answered (or has failed): it can be checked against. */
  projectsLoaded: boolean;
  captures: Capture[];
  setCaptures: Dispatch<SetStateAction<Capture[]>>;
  /** The capture list shown is the answer for the current workspace and project filter. */
  capturesLoaded: boolean;
  captureCounts: CaptureCounts | null;
  serverGroups: Group[];
  setServerGroups: Dispatch<SetStateAction<Group[]>>;
}

export interface HalviPagination {
  fetchNextCaptures: () => void;
  hasNextCaptures: boolean;
  isFetchingNextCaptures: boolean;
}

export interface HalviUI {
  isPending: boolean;
  startTransition: TransitionStartFunction;
  captureError: string | null;
  setCaptureError: Dispatch<SetStateAction<string | null>>;
  captureSuccess: string | null;
  setCaptureSuccess: Dispatch<SetStateAction<string | null>>;
  projectError: string | null;
  setProjectError: Dispatch<SetStateAction<string | null>>;
}

export interface HalviCache {
  capturePreviews: PreviewMap;
  setCapturePreviews: (change: PreviewUpdate) => void;
  previewStore: PreviewStore;
  capturePreviewByUrlRef: MutableRefObject<Map<string, LinkPreview>>;
  capturePreviewInFlightRef: MutableRefObject<Set<string>>;
  capturePreviewResolvedRef: MutableRefObject<Set<string>>;
}

export interface HalviMutations {
  enrichCaptureFromUrl: (captureId: string, url: string) => Promise<void>;
  createCaptureDirectly: (projectId: string | null, input: CaptureInput) => Promise<Capture | null>;
  deleteCapture: (captureId: string) => Promise<void>;
  updateCaptureFields: (captureId: string, fields: CaptureUpdate) => Promise<Capture | null>;
  /** Archives at once on the page; answers the ids the data server refused, which come back. */
  archiveCaptures: (captureIds: readonly string[]) => Promise<string[]>;
  invalidateCaptureCounts: () => void;
  createWorkspace: (name: string) => Promise<Workspace | null>;
  updateWorkspace: (id: string, fields: WorkspaceUpdate) => Promise<void>;
  deleteWorkspace: (id: string) => Promise<void>;
  createProject: (name: string) => Promise<Project | null>;
  updateProject: (id: string, fields: ProjectUpdate) => Promise<void>;
  deleteProject: (id: string) => Promise<void>;
}

const EntityContext = createContext<HalviEntity | null>(null);
const PaginationContext = createContext<HalviPagination | null>(null);
const UIContext = createContext<HalviUI | null>(null);
const CacheContext = createContext<HalviCache | null>(null);
const MutationsContext = createContext<HalviMutations | null>(null);

const PROVIDER = "an HalviDataProvider";

export const useHalviEntity = () => useProvided(EntityContext, "useHalviEntity", PROVIDER);
export const useHalviPagination = () => useProvided(PaginationContext, "useHalviPagination", PROVIDER);
export const useHalviUI = () => useProvided(UIContext, "useHalviUI", PROVIDER);
export const useHalviCache = () => useProvided(CacheContext, "useHalviCache", PROVIDER);
export const useHalviMutations = () => useProvided(MutationsContext, "useHalviMutations", PROVIDER);

/** One capture's stored preview; renders again only when that key changes. */
export function useCapturePreview(captureId: string | null | undefined): LinkPreview | null {
  const store = useHalviCache().previewStore;
  const subscribe = useCallback(
    (listener: () => void) => (captureId ? store.subscribe(captureId, listener) : () => {}),
    [store, captureId],
  );
  return useSyncExternalStore(subscribe, () => (captureId ? (store.get(captureId) ?? null) : null));
}

/** The stored values (null included) of the given ids, the same object while none of them changes. */
export function useCapturePreviews(captureIds: readonly string[]): Record<string, LinkPreview | null> {
  const store = useHalviCache().previewStore;
  const last = useRef<Record<string, LinkPreview | null>>({});
  const getSnapshot = () => {
    const next: Record<string, LinkPreview | null> = {};
    for (const id of captureIds) {
      if (!id) continue;
      const value = store.get(id);
      if (value !== undefined) next[id] = value;
    }
    const previous = last.current;
    const keys = Object.keys(next);
    if (keys.length === Object.keys(previous).length && keys.every((key) => key in previous && Object.is(previous[key], next[key]))) {
      return previous;
    }
    last.current = next;
    return next;
  };
  return useSyncExternalStore(store.subscribeAll, getSnapshot);
}

// ---- The provider ----

/** The fields of a new capture that background enrichment reads. */
export interface EnrichmentCapture {
  id: string;
  title: string;
  url: string | null;
  notes: string;
  tags: string[];
  category: Capture["category"];
  autoSummary: string | null;
}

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
  const projectId = projectFilter === "all" || projectFilter === "" ? null : projectFilter;

  const capturesQuery = useCaptureList(activeWorkspaceId, projectId);
  const countsQuery = useCaptureCounts(activeWorkspaceId);
  const projectsQuery = useProjects(activeWorkspaceId);
  const groupsQuery = useGroups(activeWorkspaceId);

  const captures = useMemo(() => flattenCapturePages(capturesQuery.data), [capturesQuery.data]);
  const projects = useMemo(() => projectsQuery.data ?? [], [projectsQuery.data]);
  const serverGroups = useMemo(() => groupsQuery.data ?? [], [groupsQuery.data]);
  const captureCounts = countsQuery.data ?? null;
  const projectsLoaded = activeWorkspaceId !== "" && projectsQuery.status !== "pending";
  const capturesLoaded = activeWorkspaceId !== "" && capturesQuery.isSuccess && !capturesQuery.isPlaceholderData;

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
    (update) =>
      client.setQueryData<CapturePages>(queryKeys.captures(activeWorkspaceId, projectId), (old) => {
        if (!old) return { pages: [{ captures: resolveUpdate(update, []), nextCursor: null }], pageParams: [undefined] };
        return repageCaptures(old, resolveUpdate(update, old.pages.flatMap((page) => page.captures)));
      }),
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
      captureCounts,
      serverGroups,
      setServerGroups,
    ],
  );

  // ---- Paging ----
  const { hasNextPage, isFetchingNextPage, fetchNextPage } = capturesQuery;
  const fetchNextCaptures = useCallback(() => {
    if (hasNextPage && !isFetchingNextPage) void fetchNextPage();
  }, [hasNextPage, isFetchingNextPage, fetchNextPage]);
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
  // Read at render time, not subscribed: a preview arriving renders only the cards that subscribed to it.
  const capturePreviews = previewStore.getSnapshot();
  const cache = useMemo<HalviCache>(
    () => ({
      capturePreviews,
      setCapturePreviews: previewStore.update,
      previewStore,
      capturePreviewByUrlRef,
      capturePreviewInFlightRef,
      capturePreviewResolvedRef,
    }),
    [capturePreviews, previewStore],
  );

  // ---- Operations: stable identities over the current write hooks ----
  const createCapture = useCreateCapture(activeWorkspaceId, projectId);
  const updateCapture = useUpdateCapture(activeWorkspaceId, projectId);
  const removeCapture = useDeleteCapture(activeWorkspaceId, projectId);
  const addWorkspace = useCreateWorkspace();
  const changeWorkspace = useUpdateWorkspace();
  const removeWorkspace = useDeleteWorkspace();
  const addProject = useCreateProject(activeWorkspaceId);
  const changeProject = useUpdateProject(activeWorkspaceId);
  const removeProject = useDeleteProject(activeWorkspaceId);
  const current = useLatest({
    activeWorkspaceId,
    captures,
    setCaptures,
    createCapture,
    updateCapture,
    removeCapture,
    addWorkspace,
    changeWorkspace,
    removeWorkspace,
    addProject,
    changeProject,
    removeProject,
    enrichCaptureInBackground,
  });

  const mutations = useMemo<HalviMutations>(() => {
    const enrichCaptureFromUrl = async (captureId: string, url: string) => {
      try {
        const { preview } = await apiResolveContent(url);
        if (!preview) return;
        const title = preview.title?.trim() ?? "";
        if (title !== "") {
          current.current.updateCapture.mutateAsync({ captureId, data: { title } }).catch(() => undefined);
        }
        apiSaveLinkPreview(captureId, preview).catch(() => undefined);
        capturePreviewByUrlRef.current.set(url, preview);
        capturePreviewResolvedRef.current.add(captureId);
        previewStore.update({ [captureId]: preview });
      } catch (error) {
        console.error("Failed to enrich capture from URL:", error);
      }
    };

    const createCaptureDirectly = async (projectIdForCapture: string | null, input: CaptureInput) => {
      const { activeWorkspaceId: workspaceId, createCapture: create } = current.current;
      const plan = planCapture(workspaceId, projectIdForCapture, input);
      try {
        const capture = await create.mutateAsync(plan.fields);
        if (plan.link) void enrichCaptureFromUrl(capture.id, plan.link);
        current.current.enrichCaptureInBackground?.({
          id: capture.id,
          title: capture.title,
          url: capture.url,
          notes: capture.notes,
          tags: capture.tags,
          category: capture.category,
          autoSummary: capture.autoSummary,
        });
        return capture;
      } catch (error) {
        const message = errorText(error) || "Failed to create capture";
        console.error("[createCapture]", error);
        setCaptureError(message);
        if (message.toLowerCase().includes("storage limit exceeded")) toast.error(STORAGE_FULL_TOAST);
        return null;
      }
    };

    return {
      enrichCaptureFromUrl,
      createCaptureDirectly,
      deleteCapture: async (captureId) => {
        try {
          await current.current.removeCapture.mutateAsync(captureId);
        } catch {
          setCaptureError("Failed to delete capture");
        }
      },
      updateCaptureFields: (captureId, fields) =>
        current.current.updateCapture.mutateAsync({ captureId, data: fields }).catch(() => null),
      archiveCaptures: async (captureIds) => {
        const ids = new Set(captureIds);
        const { captures: list, setCaptures: write, updateCapture } = current.current;
        if (ids.size === 0) return [];
        const saved = list.filter((capture) => ids.has(capture.id));
        write((records) => archivedLocally(records, ids));
        const answers = await Promise.allSettled(
          [...ids].map((captureId) => updateCapture.mutateAsync({ captureId, data: { status: "archived" } })),
        );
        const failed = [...ids].filter((_id, index) => answers[index]!.status === "rejected");
        if (failed.length > 0) {
          const back = new Set(failed);
          current.current.setCaptures((records) => restoredAfterFailure(records, saved.filter((c) => back.has(c.id))));
          toast.error(archiveFailedText(failed.length));
        }
        return failed;
      },
      invalidateCaptureCounts: () => {
        const workspaceId = current.current.activeWorkspaceId;
        void client.invalidateQueries({ queryKey: queryKeys.captureCounts(workspaceId), exact: true });
      },
      createWorkspace: async (name) => {
        try {
          const workspace = await current.current.addWorkspace.mutateAsync(name);
          setSelectedWorkspaceId(workspace.id);
          return workspace;
        } catch (error) {
          console.error("Failed to create workspace:", error);
          return null;
        }
      },
      updateWorkspace: async (id, fields) => {
        try {
          await current.current.changeWorkspace.mutateAsync({ workspaceId: id, data: fields });
        } catch (error) {
          console.error("Failed to update workspace:", error);
        }
      },
      deleteWorkspace: async (id) => {
        const wasActive = current.current.activeWorkspaceId === id;
        try {
          await current.current.removeWorkspace.mutateAsync(id);
          if (wasActive) {
            const remaining = client.getQueryData<Workspace[]>(queryKeys.workspaces()) ?? [];
            setSelectedWorkspaceId(remaining.find((w) => w.id !== id)?.id ?? "");
          }
        } catch (error) {
          console.error("Failed to delete workspace:", error);
        }
      },
      createProject: async (name) => {
        try {
          return await current.current.addProject.mutateAsync(name);
        } catch {
          setProjectError("Could not create project.");
          return null;
        }
      },
      updateProject: async (id, fields) => {
        try {
          await current.current.changeProject.mutateAsync({ projectId: id, data: fields });
        } catch (error) {
          console.error("Failed to update project:", error);
        }
      },
      deleteProject: async (id) => {
        try {
          await current.current.removeProject.mutateAsync(id);
        } catch (error) {
          console.error("Failed to delete project:", error);
        }
      },
    };
  }, [client, previewStore]);

  // Start-up enrichment runs once, on the first list that has captures.
  const startupHandled = useRef(false);
  useEffect(() => {
    if (startupHandled.current || captures.length === 0) return;
    startupHandled.current = true;
    enrichCapturesAtStartup?.(captures);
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
