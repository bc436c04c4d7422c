// What the data provider offers, in five contexts so that a screen renders again only when the
// part it reads changes; and the preview hooks that read one key of the preview store.
import {
  createContext,
  useCallback,
  useRef,
  useSyncExternalStore,
  type Dispatch,
  type MutableRefObject,
  type SetStateAction,
  type TransitionStartFunction,
} from "react";
import type { CaptureInput } from "./capture-creation";
import type { PreviewMap, PreviewStore, PreviewUpdate } from "./preview-store";
import { useProvided } from "./provided";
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
  /** Every inbox capture of the active workspace, of whatever project or page. */
  inboxCaptures: Capture[];
  /** The workspace's inbox read has been answered (or has failed): it can be checked against. */
  inboxLoaded: boolean;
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

export const EntityContext = createContext<HalviEntity | null>(null);
export const PaginationContext = createContext<HalviPagination | null>(null);
export const UIContext = createContext<HalviUI | null>(null);
export const CacheContext = createContext<HalviCache | null>(null);
export const MutationsContext = createContext<HalviMutations | null>(null);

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
