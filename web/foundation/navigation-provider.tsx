// The main window's navigation state. Its durable part lives in the query parameters of "/" (read
// and changed through a `NavigationUrl`) and in two browser-storage keys per workspace. This
// provider holds the React state and effects over them; the rules live beside it (derived lists in
// navigation-derive, the memory, the search, the actions) and the contexts in navigation-context.
import { useEffect, useMemo, useRef, useState, type ReactNode } from "react";
import { useShallow } from "zustand/react/shallow";
import { useAppStore } from "./app-store";
import { useHalviEntity, useHalviPagination } from "./data-provider";
import {
  ActionsContext,
  currentNavOf,
  DataContext,
  DetailContext,
  FeedContext,
  FilterContext,
  SelectionContext,
  ViewContext,
  type NavigationActions,
  type NavigationData,
  type NavigationDetail,
  type NavigationFeed,
  type NavigationFilter,
  type NavigationSelection,
  type NavigationView,
  type UseNavigationDetail,
} from "./navigation-context";
import {
  captureNavigation,
  filterCaptures,
  sourceFiltersOf,
  timelineGroupsOf,
  visibleCapturesOf,
} from "./navigation-derive";
import { createNavigationActions, createNavigationSetters } from "./navigation-actions";
import { useWorkspaceMemory } from "./navigation-memory";
import { useNavigationSearch } from "./navigation-search";
import type { NavigationUrl } from "./navigation-url";
import type { Capture } from "./records";
import { useLatest } from "./use-latest";

export * from "./navigation-context";
export { lastProjectKey, lastViewKey, namesPlace, restoredSearch } from "./navigation-memory";
export { SEARCH_DEBOUNCE_MS, VISUAL_PENDING_RETRY_MS, VISUAL_RETRY_LIMIT, VISUAL_WARMING_RETRY_MS } from "./navigation-search";

const noDetail: NavigationDetail = { flushPendingAutosave: () => {} };
const useNoDetail: UseNavigationDetail = () => noDetail;

// ---- The provider ----

export interface NavigationProviderProps {
  children: ReactNode;
  url: NavigationUrl;
  useDetail?: UseNavigationDetail;
}

export function NavigationProvider({ children, url, useDetail = useNoDetail }: NavigationProviderProps) {
  const { search } = url;
  const { activeWorkspaceId, captures: loaded, inboxCaptures, inboxLoaded, projects, projectsLoaded, capturesLoaded } = useHalviEntity();
  const { hasNextCaptures } = useHalviPagination();
  const ui = useAppStore(
    useShallow((state) => ({
      expandedGroupCaptureId: state.expandedGroupCaptureId,
      sourceMode: state.sourceMode,
      inboxOpen: state.inboxOpen,
      inboxSelectedIds: state.inboxSelectedIds,
      captureProjectIdOverride: state.captureProjectIdOverride,
    })),
  );
  const urlRef = useLatest(url);

  const { searchText, answer, searchMeta, searchLoading } = useNavigationSearch(activeWorkspaceId, search);

  // ---- Derived lists ----
  const projectId = search.project === "all" ? null : search.project;
  const filteredCaptures = useMemo(
    () => filterCaptures(searchText !== "" ? (answer?.captures ?? []) : loaded, { projectId, status: search.status }),
    [searchText, answer, loaded, projectId, search.status],
  );
  const visibleCaptures = useMemo(() => visibleCapturesOf(filteredCaptures, search.source), [filteredCaptures, search.source]);
  const sourceFilters = useMemo(() => sourceFiltersOf(loaded), [loaded]);
  const timelineGroups = useMemo(() => timelineGroupsOf(visibleCaptures), [visibleCaptures]);

  // A capture opened from a search result may lie outside the loaded pages: its record is kept
  // while it stays open, so the detail has it and the consistency rule leaves it open.
  const [openedFromSearch, setOpenedFromSearch] = useState<Capture | null>(null);
  const selectedId = search.capture === "" ? null : search.capture;
  const selected = useMemo(() => {
    if (selectedId === null) return null;
    return (
      loaded.find((c) => c.id === selectedId) ??
      // The inbox lists captures of every project, and opens them from there.
      inboxCaptures.find((c) => c.id === selectedId) ??
      answer?.captures.find((c) => c.id === selectedId) ??
      (openedFromSearch?.id === selectedId ? openedFromSearch : null)
    );
  }, [selectedId, loaded, inboxCaptures, answer, openedFromSearch]);
  // Dropped once the capture is left (not before the address has caught up with the opening).
  const previousSelectedId = useRef(selectedId);
  useEffect(() => {
    const previous = previousSelectedId.current;
    previousSelectedId.current = selectedId;
    if (openedFromSearch && previous === openedFromSearch.id && selectedId !== previous) setOpenedFromSearch(null);
  }, [openedFromSearch, selectedId]);

  const navigation = useMemo(() => captureNavigation(visibleCaptures, loaded, selectedId), [visibleCaptures, loaded, selectedId]);

  const detail = useDetail(selected);
  const detailRef = useLatest(detail);

  // Read by the stable actions at the time they run.
  const live = useLatest({ navigation, answer, loaded, search });

  // ---- Actions ----
  const lastOpenedRef = useRef<string | null>(null);
  const lastClickedInboxIdRef = useRef<string | null>(null);
  const actions = useMemo<NavigationActions>(
    () => createNavigationActions({ urlRef, detailRef, live, lastOpenedRef, setOpenedFromSearch }),
    // The references never change; the actions read through them.
    // eslint-disable-next-line react-hooks/exhaustive-deps
    [],
  );

  // eslint-disable-next-line react-hooks/exhaustive-deps
  const setters = useMemo(() => createNavigationSetters({ urlRef, live }), []);

  const { isBoardAvailable, captureViewMode } = useWorkspaceMemory({ activeWorkspaceId, projects, projectsLoaded, search, urlRef });

  // ---- Consistency: an open capture that no loaded list or search answer holds is closed ----
  const awaitingSearch = searchText !== "" && answer === undefined;
  // A board loads every page of its captures: one named by a link may be on a page still to come.
  const awaitingPages = captureViewMode === "board" && hasNextCaptures;
  useEffect(() => {
    if (selectedId === null || !capturesLoaded || !inboxLoaded || awaitingSearch || awaitingPages || selected !== null) return;
    detailRef.current.flushPendingAutosave();
    urlRef.current.push({ capture: "", group: "" });
  }, [selectedId, capturesLoaded, inboxLoaded, awaitingSearch, awaitingPages, selected]);

  // ---- Context values ----
  const { capture, group, status } = search;
  const currentNav = useMemo(() => currentNavOf({ capture, group, status }), [capture, group, status]);
  const hasActiveFilters = searchText !== "" || search.status !== "all" || search.source !== "all";
  const captureProjectId = ui.captureProjectIdOverride !== "" ? ui.captureProjectIdOverride : (projectId ?? "");

  const selectionValue = useMemo<NavigationSelection>(
    () => ({
      selectedId,
      selected,
      selectedGroupId: search.group === "" ? null : search.group,
      expandedGroupCaptureId: ui.expandedGroupCaptureId,
    }),
    [selectedId, selected, search.group, ui.expandedGroupCaptureId],
  );
  const viewValue = useMemo<NavigationView>(
    () => ({
      captureViewMode,
      setCaptureViewMode: setters.setCaptureViewMode,
      sourceMode: ui.sourceMode,
      setSourceMode: setters.setSourceMode,
      feedLayout: search.feedLayout,
      setFeedLayout: setters.setFeedLayout,
    }),
    [captureViewMode, ui.sourceMode, search.feedLayout, setters],
  );
  const filterValue = useMemo<NavigationFilter>(
    () => ({
      query: search.q,
      setQuery: setters.setQuery,
      statusFilter: search.status,
      setStatusFilter: setters.setStatusFilter,
      projectFilter: search.project,
      setProjectFilter: setters.setProjectFilter,
      sourceFilter: search.source,
      setSourceFilter: setters.setSourceFilter,
      captureProjectIdOverride: ui.captureProjectIdOverride,
      setCaptureProjectIdOverride: setters.setCaptureProjectIdOverride,
      resetAllFilters: setters.resetAllFilters,
      filteredCaptures,
      visibleCaptures,
      hasActiveFilters,
      searchMeta,
      searchLoading,
      searchMode: searchMeta?.mode ?? null,
      searchResultCount: searchMeta?.totalReturned ?? 0,
    }),
    [
      search.q,
      search.status,
      search.project,
      search.source,
      ui.captureProjectIdOverride,
      setters,
      filteredCaptures,
      visibleCaptures,
      hasActiveFilters,
      searchMeta,
      searchLoading,
    ],
  );
  const dataValue = useMemo<NavigationData>(
    () => ({
      currentNav,
      inboxOpen: ui.inboxOpen,
      setInboxOpen: setters.setInboxOpen,
      inboxSelectedIds: ui.inboxSelectedIds,
      setInboxSelectedIds: setters.setInboxSelectedIds,
      lastClickedInboxIdRef,
      isBoardAvailable,
      captureProjectId,
      isViewingEmptyGroup: isBoardAvailable && !hasActiveFilters,
      sourceFilters,
      captureNavIndex: navigation.index,
      canNavigatePrev: navigation.canPrev,
      canNavigateNext: navigation.canNext,
    }),
    [
      currentNav,
      ui.inboxOpen,
      ui.inboxSelectedIds,
      setters,
      isBoardAvailable,
      captureProjectId,
      hasActiveFilters,
      sourceFilters,
      navigation.index,
      navigation.canPrev,
      navigation.canNext,
    ],
  );
  const feedValue = useMemo<NavigationFeed>(() => ({ timelineGroups }), [timelineGroups]);

  return (
    <ActionsContext.Provider value={actions}>
      <SelectionContext.Provider value={selectionValue}>
        <ViewContext.Provider value={viewValue}>
          <FilterContext.Provider value={filterValue}>
            <DataContext.Provider value={dataValue}>
              <DetailContext.Provider value={detail}>
                <FeedContext.Provider value={feedValue}>{children}</FeedContext.Provider>
              </DetailContext.Provider>
            </DataContext.Provider>
          </FilterContext.Provider>
        </ViewContext.Provider>
      </SelectionContext.Provider>
    </ActionsContext.Provider>
  );
}
