// What navigation offers, in seven contexts so that typing or stepping renders only the screens
// that read those parts; and the current target, derived from the address.
import { createContext, type MutableRefObject, type SetStateAction } from "react";
import type { TimelineGroup } from "./navigation-derive";
import type { FeedLayout, MainSearch, MainView, StatusFilter } from "./navigation-url";
import { useProvided } from "./provided";
import type { Capture, SearchMeta, SearchMode } from "./records";

export type NavTarget =
  | { type: "capture"; captureId: string }
  | { type: "group"; groupId: string }
  | { type: "archive" }
  | { type: "board" };

export function currentNavOf(search: Pick<MainSearch, "capture" | "group" | "status">): NavTarget {
  if (search.capture !== "") return { type: "capture", captureId: search.capture };
  if (search.group !== "") return { type: "group", groupId: search.group };
  if (search.status === "archived") return { type: "archive" };
  return { type: "board" };
}

/** What the open capture's detail view runs inside navigation: at least a way to save pending edits first. */
export interface NavigationDetail {
  flushPendingAutosave: () => void;
  [part: string]: unknown;
}

/** A hook, called on every render with the open capture; the detail view plugs its autosave in here. */
export type UseNavigationDetail = (selected: Capture | null) => NavigationDetail;

export interface NavigationActions {
  navigateTo: (target: NavTarget) => void;
  navigateBack: () => void;
  navigateForward: () => void;
  /** `found`: the record as a search found it, so a capture outside the loaded pages can stay open. */
  openCapture: (captureId: string, originCardId?: string | null, found?: Capture | null) => void;
  openGroup: (groupId: string) => void;
  closePanel: () => void;
  clearGroupNav: () => void;
  setSelectedId: (id: SetStateAction<string | null>) => void;
  setSelectedGroupId: (id: string | null) => void;
  setExpandedGroupCaptureId: (id: string | null) => void;
  navigatePrev: () => void;
  navigateNext: () => void;
  setShowFilters: (value: SetStateAction<boolean>) => void;
  setPaneMode: (mode: string | null) => void;
  setDrawerContent: (content: unknown) => void;
}

export interface NavigationSelection {
  selectedId: string | null;
  selected: Capture | null;
  selectedGroupId: string | null;
  expandedGroupCaptureId: string | null;
}

export interface NavigationView {
  captureViewMode: MainView;
  setCaptureViewMode: (view: MainView) => void;
  sourceMode: string;
  setSourceMode: (mode: string) => void;
  feedLayout: FeedLayout;
  setFeedLayout: (layout: FeedLayout) => void;
}

export interface NavigationFilter {
  query: string;
  setQuery: (text: string) => void;
  statusFilter: StatusFilter;
  setStatusFilter: (status: StatusFilter) => void;
  projectFilter: string;
  setProjectFilter: (project: string) => void;
  sourceFilter: string;
  setSourceFilter: (source: string) => void;
  captureProjectIdOverride: string;
  setCaptureProjectIdOverride: (projectId: string) => void;
  resetAllFilters: () => void;
  filteredCaptures: Capture[];
  visibleCaptures: Capture[];
  hasActiveFilters: boolean;
  searchMeta: SearchMeta | null;
  searchLoading: boolean;
  searchMode: SearchMode | null;
  searchResultCount: number;
}

export interface NavigationData {
  currentNav: NavTarget;
  inboxOpen: boolean;
  setInboxOpen: (value: SetStateAction<boolean>) => void;
  inboxSelectedIds: Set<string>;
  setInboxSelectedIds: (value: SetStateAction<Set<string>>) => void;
  lastClickedInboxIdRef: MutableRefObject<string | null>;
  isBoardAvailable: boolean;
  captureProjectId: string;
  isViewingEmptyGroup: boolean;
  sourceFilters: string[];
  captureNavIndex: number;
  canNavigatePrev: boolean;
  canNavigateNext: boolean;
}

export interface NavigationFeed {
  timelineGroups: TimelineGroup[];
}

export const ActionsContext = createContext<NavigationActions | null>(null);
export const SelectionContext = createContext<NavigationSelection | null>(null);
export const ViewContext = createContext<NavigationView | null>(null);
export const FilterContext = createContext<NavigationFilter | null>(null);
export const DataContext = createContext<NavigationData | null>(null);
export const DetailContext = createContext<NavigationDetail | null>(null);
export const FeedContext = createContext<NavigationFeed | null>(null);

const PROVIDER = "a NavigationProvider";

export const useNavigationActions = () => useProvided(ActionsContext, "useNavigationActions", PROVIDER);
export const useNavigationSelection = () => useProvided(SelectionContext, "useNavigationSelection", PROVIDER);
export const useNavigationView = () => useProvided(ViewContext, "useNavigationView", PROVIDER);
export const useNavigationFilter = () => useProvided(FilterContext, "useNavigationFilter", PROVIDER);
export const useNavigationData = () => useProvided(DataContext, "useNavigationData", PROVIDER);
export const useNavigationDetail = () => useProvided(DetailContext, "useNavigationDetail", PROVIDER);
export const useNavigationFeed = () => useProvided(FeedContext, "useNavigationFeed", PROVIDER);
