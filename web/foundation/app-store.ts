// The page's client state in one zustand store made of seven slices. Screens read it with
// selectors (`useShallow` for several fields); code outside components uses getState/setState.
// Preferences are kept by the data server: every preference setter saves its keys at once.
import { create, type StateCreator } from "zustand";
import { apiGetPreferences } from "./api-client";
import { isPreferenceSavePending, preferenceKeys, savePreferences, type PreferenceKey } from "./preference-saves";
import type { BoardBackground, FileDropAction, Preferences } from "./records";

type Update<T> = T | ((current: T) => T);

function resolve<T>(update: Update<T>, current: T): T {
  return typeof update === "function" ? (update as (current: T) => T)(current) : update;
}

// ---- UI (memory only) ----

export type SourceMode = string;

export interface UiSlice {
  expandedGroupCaptureId: string | null;
  originCardId: string | null;
  isDetailFullscreen: boolean;
  sourceMode: SourceMode;
  inboxOpen: boolean;
  inboxSelectedIds: Set<string>;
  captureProjectIdOverride: string;
  showFilters: boolean;
  paneMode: string | null;
  drawerContent: unknown;
  setExpandedGroupCaptureId: (id: string | null) => void;
  setOriginCardId: (id: string | null) => void;
  toggleDetailFullscreen: () => void;
  setDetailFullscreen: (value: boolean) => void;
  setSourceMode: (mode: SourceMode) => void;
  setInboxOpen: (value: Update<boolean>) => void;
  toggleInbox: () => void;
  setInboxSelectedIds: (value: Update<Set<string>>) => void;
  setCaptureProjectIdOverride: (projectId: string) => void;
  setShowFilters: (value: Update<boolean>) => void;
  setPaneMode: (mode: string | null) => void;
  setDrawerContent: (content: unknown) => void;
}

const createUiSlice: StateCreator<AppState, [], [], UiSlice> = (set) => ({
  expandedGroupCaptureId: null,
  originCardId: null,
  isDetailFullscreen: false,
  sourceMode: "web",
  inboxOpen: false,
  inboxSelectedIds: new Set(),
  captureProjectIdOverride: "",
  showFilters: false,
  paneMode: null,
  drawerContent: null,
  setExpandedGroupCaptureId: (expandedGroupCaptureId) => set({ expandedGroupCaptureId }),
  setOriginCardId: (originCardId) => set({ originCardId }),
  toggleDetailFullscreen: () => set((state) => ({ isDetailFullscreen: !state.isDetailFullscreen })),
  setDetailFullscreen: (isDetailFullscreen) => set({ isDetailFullscreen }),
  setSourceMode: (sourceMode) => set({ sourceMode }),
  setInboxOpen: (value) => set((state) => ({ inboxOpen: resolve(value, state.inboxOpen) })),
  toggleInbox: () => set((state) => ({ inboxOpen: !state.inboxOpen })),
  setInboxSelectedIds: (value) => set((state) => ({ inboxSelectedIds: resolve(value, state.inboxSelectedIds) })),
  setCaptureProjectIdOverride: (captureProjectIdOverride) => set({ captureProjectIdOverride }),
  setShowFilters: (value) => set((state) => ({ showFilters: resolve(value, state.showFilters) })),
  setPaneMode: (paneMode) => set({ paneMode }),
  setDrawerContent: (drawerContent) => set({ drawerContent }),
});

// ---- Board (memory only) ----

export interface GroupMeta {
  title: string;
  notes: string;
}

export interface BoardSlice {
  columnCount: number;
  columnNames: string[];
  collapsedColumns: number[];
  draggedCaptureId: string | null;
  isBoardDragging: boolean;
  groupMetaMap: Record<string, GroupMeta>;
  isMinimapVisible: boolean;
  setColumnCount: (count: number) => void;
  setColumnNames: (names: string[]) => void;
  setCollapsedColumns: (columns: number[]) => void;
  toggleColumnCollapsed: (index: number) => void;
  setDraggedCaptureId: (id: string | null) => void;
  setIsBoardDragging: (value: boolean) => void;
  setGroupMetaMap: (map: Record<string, GroupMeta>) => void;
  updateGroupMeta: (groupId: string, partial: Partial<GroupMeta>) => void;
  setMinimapVisible: (value: boolean) => void;
  resetBoardDragState: () => void;
}

const createBoardSlice: StateCreator<AppState, [], [], BoardSlice> = (set) => ({
  columnCount: 4,
  columnNames: [],
  collapsedColumns: [],
  draggedCaptureId: null,
  isBoardDragging: false,
  groupMetaMap: {},
  isMinimapVisible: true,
  setColumnCount: (columnCount) => set({ columnCount }),
  setColumnNames: (columnNames) => set({ columnNames }),
  setCollapsedColumns: (collapsedColumns) => set({ collapsedColumns }),
  toggleColumnCollapsed: (index) =>
    set((state) => ({
      collapsedColumns: state.collapsedColumns.includes(index)
        ? state.collapsedColumns.filter((column) => column !== index)
        : [...state.collapsedColumns, index],
    })),
  setDraggedCaptureId: (draggedCaptureId) => set({ draggedCaptureId }),
  setIsBoardDragging: (isBoardDragging) => set({ isBoardDragging }),
  setGroupMetaMap: (groupMetaMap) => set({ groupMetaMap }),
  updateGroupMeta: (groupId, partial) =>
    set((state) => {
      const old = state.groupMetaMap[groupId];
      return { groupMetaMap: { ...state.groupMetaMap, [groupId]: { title: old?.title ?? "", notes: old?.notes ?? "", ...partial } } };
    }),
  setMinimapVisible: (isMinimapVisible) => set({ isMinimapVisible }),
  resetBoardDragState: () => set({ draggedCaptureId: null, isBoardDragging: false }),
});

// ---- Detail autosave (memory only) ----

export type DetailSaveState = "idle" | "typing" | "saving" | "saved" | "error";

export interface DetailAutosaveSlice {
  detailSaveState: DetailSaveState;
  detailSaveError: string | null;
  setDetailSaveState: (state: DetailSaveState) => void;
  setDetailSaveError: (error: string | null) => void;
  resetDetailAutosave: () => void;
}

const createDetailAutosaveSlice: StateCreator<AppState, [], [], DetailAutosaveSlice> = (set) => ({
  detailSaveState: "idle",
  detailSaveError: null,
  setDetailSaveState: (detailSaveState) => set({ detailSaveState }),
  setDetailSaveError: (detailSaveError) => set({ detailSaveError }),
  resetDetailAutosave: () => set({ detailSaveState: "idle", detailSaveError: null }),
});

// ---- Sync (memory only) ----

export type SyncStoreState = "idle" | "syncing" | "error" | "offline" | (string & {});

export interface SyncSlice {
  syncState: SyncStoreState;
  syncError: string | null;
  lastSyncAt: string | null;
  isInitialSync: boolean;
  setSyncState: (state: SyncStoreState) => void;
  setSyncError: (error: string | null) => void;
  setLastSyncAt: (time: string | null) => void;
  setIsInitialSync: (value: boolean) => void;
}

const createSyncSlice: StateCreator<AppState, [], [], SyncSlice> = (set) => ({
  syncState: "idle",
  syncError: null,
  lastSyncAt: null,
  isInitialSync: false,
  setSyncState: (syncState) => set({ syncState }),
  setSyncError: (syncError) => set({ syncError }),
  setLastSyncAt: (lastSyncAt) => set({ lastSyncAt }),
  setIsInitialSync: (isInitialSync) => set({ isInitialSync }),
});

// ---- Preferences (kept by the data server) ----

export { savePreferences, whenPreferencesSaved } from "./preference-saves";

export interface PreferencesSlice {
  projectOrder: Record<string, string[]>;
  categoryOrder: Record<string, string[]>;
  projectsByCategory: Record<string, Record<string, string[]>>;
  collapsedCategories: Record<string, string[]>;
  boardBgByWorkspace: Record<string, BoardBackground>;
  fileDropAction: FileDropAction;
  setProjectOrder: (workspaceId: string, projectIds: string[]) => void;
  setCategoryOrder: (workspaceId: string, categoryIds: string[]) => void;
  setProjectsByCategory: (workspaceId: string, categoryId: string, projectIds: string[]) => void;
  toggleCategoryCollapsed: (workspaceId: string, categoryId: string) => void;
  setBoardBg: (workspaceId: string, background: BoardBackground | null) => void;
  setBoardBgCustom: (workspaceId: string, url: string) => void;
  setFileDropAction: (action: FileDropAction) => void;
  hydrateProjectOrder: () => void;
  hydratePreferences: () => Promise<void>;
}

// Counts changes per key, so a hydration can tell which keys the user changed while it ran.
const changeCounts = new Map<PreferenceKey, number>();

function markChanged(keys: PreferenceKey[]): void {
  for (const key of keys) changeCounts.set(key, (changeCounts.get(key) ?? 0) + 1);
}

function isMap(value: unknown): value is Record<string, never> {
  return typeof value === "object" && value !== null && !Array.isArray(value);
}

async function loadPreferences(): Promise<Record<string, unknown> | null> {
  try {
    const document = await apiGetPreferences();
    return isMap(document) ? document : null;
  } catch {
    return null;
  }
}

const createPreferencesSlice: StateCreator<AppState, [], [], PreferencesSlice> = (set, get) => {
  // Changes the store, then saves the changed keys with their whole maps as they now stand.
  const change = (keys: PreferenceKey[], next: Partial<PreferencesSlice>) => {
    markChanged(keys);
    set(next);
    const state = get();
    const partial: Record<string, unknown> = {};
    for (const key of keys) partial[key] = state[key];
    savePreferences(partial as Preferences);
  };

  return {
    projectOrder: {},
    categoryOrder: {},
    projectsByCategory: {},
    collapsedCategories: {},
    boardBgByWorkspace: {},
    fileDropAction: "move",

    setProjectOrder: (workspaceId, projectIds) =>
      change(["projectOrder"], { projectOrder: { ...get().projectOrder, [workspaceId]: projectIds } }),

    setCategoryOrder: (workspaceId, categoryIds) =>
      change(["categoryOrder"], { categoryOrder: { ...get().categoryOrder, [workspaceId]: categoryIds } }),

    setProjectsByCategory: (workspaceId, categoryId, projectIds) => {
      const { projectsByCategory, projectOrder } = get();
      const moving = new Set(projectIds);
      const categories: Record<string, string[]> = {};
      for (const [otherId, ids] of Object.entries(projectsByCategory[workspaceId] ?? {})) {
        categories[otherId] = ids.filter((id) => !moving.has(id));
      }
      categories[categoryId] = projectIds;
      const uncategorised = projectOrder[workspaceId];
      change(["projectsByCategory", "projectOrder"], {
        projectsByCategory: { ...projectsByCategory, [workspaceId]: categories },
        projectOrder: uncategorised
          ? { ...projectOrder, [workspaceId]: uncategorised.filter((id) => !moving.has(id)) }
          : projectOrder,
      });
    },

    toggleCategoryCollapsed: (workspaceId, categoryId) => {
      const { collapsedCategories } = get();
      const current = collapsedCategories[workspaceId] ?? [];
      const next = current.includes(categoryId) ? current.filter((id) => id !== categoryId) : [...current, categoryId];
      change(["collapsedCategories"], { collapsedCategories: { ...collapsedCategories, [workspaceId]: next } });
    },

    setBoardBg: (workspaceId, background) => {
      const next = { ...get().boardBgByWorkspace };
      if (background) next[workspaceId] = background;
      else delete next[workspaceId];
      change(["boardBgByWorkspace"], { boardBgByWorkspace: next });
    },

    setBoardBgCustom: (workspaceId, url) =>
      change(["boardBgByWorkspace"], {
        boardBgByWorkspace: { ...get().boardBgByWorkspace, [workspaceId]: { type: "custom", customUrl: url } },
      }),

    setFileDropAction: (fileDropAction) => change(["fileDropAction"], { fileDropAction }),

    hydrateProjectOrder: () => {},

    // A key the user changed while the answer was on its way, or whose save was still going out
    // when the read started, keeps the store's value: the answer may predate that save.
    hydratePreferences: async () => {
      const countsAtStart = new Map(changeCounts);
      const busyAtStart = new Set(preferenceKeys.filter(isPreferenceSavePending));
      const document = await loadPreferences();
      if (!document) return;
      const untouched = (key: PreferenceKey) => !busyAtStart.has(key) && changeCounts.get(key) === countsAtStart.get(key);
      const mapOf = <T>(key: PreferenceKey): Record<string, T> => (isMap(document[key]) ? (document[key] as Record<string, T>) : {});

      const next: Partial<PreferencesSlice> = {};
      if (untouched("boardBgByWorkspace")) next.boardBgByWorkspace = mapOf<BoardBackground>("boardBgByWorkspace");
      if (untouched("categoryOrder")) next.categoryOrder = mapOf<string[]>("categoryOrder");
      if (untouched("projectsByCategory")) next.projectsByCategory = mapOf<Record<string, string[]>>("projectsByCategory");
      if (untouched("collapsedCategories")) next.collapsedCategories = mapOf<string[]>("collapsedCategories");
      if (untouched("fileDropAction")) next.fileDropAction = document.fileDropAction === "copy" ? "copy" : "move";
      if (untouched("projectOrder") && isMap(document.projectOrder)) next.projectOrder = mapOf<string[]>("projectOrder");
      set(next);
    },
  };
};

// ---- Account (memory only) ----

export interface AccountSlice {
  isSignedIn: boolean;
  authUserName: string | null;
  authUserEmail: string | null;
  authUserId: string | null;
  setAuth: (user: { name: string | null; email: string | null; id: string | null }) => void;
  clearAuth: () => void;
}

const createAccountSlice: StateCreator<AppState, [], [], AccountSlice> = (set) => ({
  isSignedIn: false,
  authUserName: null,
  authUserEmail: null,
  authUserId: null,
  setAuth: ({ name, email, id }) => set({ isSignedIn: true, authUserName: name, authUserEmail: email, authUserId: id }),
  clearAuth: () => set({ isSignedIn: false, authUserName: null, authUserEmail: null, authUserId: null }),
});

// ---- Local model (memory only) ----

export type LlmDownloadStatus = "idle" | "checking" | "downloading" | "complete" | "error";

export interface LocalModelSlice {
  llmDownloadStatus: LlmDownloadStatus;
  llmDownloadPercent: number;
  llmDownloadedBytes: number;
  llmTotalBytes: number;
  llmDownloadError: string | null;
  llmModelReady: boolean;
  setLlmDownloadStatus: (status: LlmDownloadStatus) => void;
  setLlmDownloadProgress: (downloaded: number, total: number, percent: number) => void;
  setLlmDownloadError: (error: string | null) => void;
  setLlmModelReady: (ready: boolean) => void;
}

const createLocalModelSlice: StateCreator<AppState, [], [], LocalModelSlice> = (set) => ({
  llmDownloadStatus: "idle",
  llmDownloadPercent: 0,
  llmDownloadedBytes: 0,
  llmTotalBytes: 0,
  llmDownloadError: null,
  llmModelReady: false,
  setLlmDownloadStatus: (llmDownloadStatus) => set({ llmDownloadStatus }),
  setLlmDownloadProgress: (llmDownloadedBytes, llmTotalBytes, llmDownloadPercent) =>
    set({ llmDownloadedBytes, llmTotalBytes, llmDownloadPercent }),
  setLlmDownloadError: (llmDownloadError) =>
    set({ llmDownloadError, llmDownloadStatus: llmDownloadError === null ? "idle" : "error" }),
  setLlmModelReady: (llmModelReady) => set({ llmModelReady }),
});

// ---- The store ----

export type AppState = UiSlice &
  BoardSlice &
  DetailAutosaveSlice &
  SyncSlice &
  PreferencesSlice &
  AccountSlice &
  LocalModelSlice;

export const useAppStore = create<AppState>()((...args) => ({
  ...createUiSlice(...args),
  ...createBoardSlice(...args),
  ...createDetailAutosaveSlice(...args),
  ...createSyncSlice(...args),
  ...createPreferencesSlice(...args),
  ...createAccountSlice(...args),
  ...createLocalModelSlice(...args),
}));
