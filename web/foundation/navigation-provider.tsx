// The main window's navigation state. Its durable part lives in the query parameters of "/" (read
// and changed through a `NavigationUrl`) and in two browser-storage keys per workspace; this
// provider derives what the screens need from them and offers the actions that change them,
// split over seven contexts so that typing or stepping renders only the screens that read those.
import {
  createContext,
  useEffect,
  useMemo,
  useRef,
  useState,
  type MutableRefObject,
  type ReactNode,
  type SetStateAction,
} from "react";
import { useShallow } from "zustand/react/shallow";
import { useAppStore } from "./app-store";
import { useCaptureSearch } from "./data-hooks";
import { useHalviEntity } from "./data-provider";
import {
  captureNavigation,
  continuesSearch,
  filterCaptures,
  sameScope,
  searchScopeOf,
  sourceFiltersOf,
  timelineGroupsOf,
  visibleCapturesOf,
  type SearchScope,
  type TimelineGroup,
} from "./navigation-derive";
import {
  isFeedLayout,
  isMainView,
  isStatusFilter,
  type FeedLayout,
  type MainSearch,
  type MainView,
  type NavigationUrl,
  type SearchChange,
  type StatusFilter,
} from "./navigation-url";
import { useProvided } from "./provided";
import type { Capture, CaptureSearchResult, Project, SearchMeta, SearchMode } from "./records";
import { useLatest } from "./use-latest";

export const SEARCH_DEBOUNCE_MS = 200;
export const VISUAL_WARMING_RETRY_MS = 2_000;
export const VISUAL_PENDING_RETRY_MS = 1_200;
export const VISUAL_RETRY_LIMIT = 3;

export const lastProjectKey = (workspaceId: string) => `halvi.last-project.${workspaceId}`;
export const lastViewKey = (workspaceId: string) => `halvi.last-view.${workspaceId}`;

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

const noDetail: NavigationDetail = { flushPendingAutosave: () => {} };
const useNoDetail: UseNavigationDetail = () => noDetail;

// ---- Contexts ----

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

const ActionsContext = createContext<NavigationActions | null>(null);
const SelectionContext = createContext<NavigationSelection | null>(null);
const ViewContext = createContext<NavigationView | null>(null);
const FilterContext = createContext<NavigationFilter | null>(null);
const DataContext = createContext<NavigationData | null>(null);
const DetailContext = createContext<NavigationDetail | null>(null);
const FeedContext = createContext<NavigationFeed | null>(null);

const PROVIDER = "a NavigationProvider";

export const useNavigationActions = () => useProvided(ActionsContext, "useNavigationActions", PROVIDER);
export const useNavigationSelection = () => useProvided(SelectionContext, "useNavigationSelection", PROVIDER);
export const useNavigationView = () => useProvided(ViewContext, "useNavigationView", PROVIDER);
export const useNavigationFilter = () => useProvided(FilterContext, "useNavigationFilter", PROVIDER);
export const useNavigationData = () => useProvided(DataContext, "useNavigationData", PROVIDER);
export const useNavigationDetail = () => useProvided(DetailContext, "useNavigationDetail", PROVIDER);
export const useNavigationFeed = () => useProvided(FeedContext, "useNavigationFeed", PROVIDER);

// ---- Per-workspace memory ----

/** The change that restores a workspace's last project and view; null when storage cannot be read. */
export function restoredSearch(workspaceId: string, projects: readonly Project[]): SearchChange | null {
  let storedProject: string | null;
  let storedView: string | null;
  try {
    storedProject = window.localStorage.getItem(lastProjectKey(workspaceId));
    storedView = window.localStorage.getItem(lastViewKey(workspaceId));
  } catch {
    return null;
  }
  const change: SearchChange = {
    project: storedProject === "all" || projects.some((p) => p.id === storedProject) ? storedProject! : "all",
    capture: "",
    group: "",
  };
  if (storedView !== null) {
    let parsed: unknown = null;
    try {
      parsed = JSON.parse(storedView);
    } catch {
      parsed = null;
    }
    if (typeof parsed === "object" && parsed !== null) {
      const { view, feedLayout, status } = parsed as Record<string, unknown>;
      if (isMainView(view)) change.view = view;
      if (isFeedLayout(feedLayout)) change.feedLayout = feedLayout;
      if (isStatusFilter(status)) change.status = status;
    }
  }
  return change;
}

/** The address names where to be: a project, a capture or a group. */
export function namesPlace(search: Pick<MainSearch, "project" | "capture" | "group">): boolean {
  return search.project !== "all" || search.capture !== "" || search.group !== "";
}

function writeStorage(key: string, value: string): void {
  try {
    window.localStorage.setItem(key, value);
  } catch {
    // Storage full or refused: the memory is a convenience.
  }
}

interface Memory {
  /** The workspace whose memory was restored last; writes go to its keys only. */
  workspaceId: string;
  /** A workspace has been taken up since mount: later ones are switches, not the start. */
  started: boolean;
  restoring: boolean;
  restoreTick: number;
  restoreSetsView: boolean;
  seen: { project: string; view: MainView; feedLayout: FeedLayout; status: StatusFilter } | null;
}

function focusCard(captureId: string): void {
  const card = [...document.querySelectorAll<HTMLElement>("[data-card-id]")].find(
    (element) => element.getAttribute("data-card-id") === captureId,
  );
  if (!card) return;
  const target = card.querySelector<HTMLElement>('button, [role="button"], [tabindex="0"]') ?? card;
  target.focus();
}

// ---- The provider ----

export interface NavigationProviderProps {
  children: ReactNode;
  url: NavigationUrl;
  useDetail?: UseNavigationDetail;
}

interface RetainedSearch {
  text: string;
  scope: SearchScope;
  answer: CaptureSearchResult;
}

export function NavigationProvider({ children, url, useDetail = useNoDetail }: NavigationProviderProps) {
  const { search } = url;
  const { activeWorkspaceId, captures: loaded, projects, projectsLoaded, capturesLoaded } = useHalviEntity();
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

  // ---- Search ----
  const [debouncedQuery, setDebouncedQuery] = useState(search.q);
  useEffect(() => {
    if (search.q.trim() === "") {
      setDebouncedQuery("");
      return;
    }
    const timer = setTimeout(() => setDebouncedQuery(search.q), SEARCH_DEBOUNCE_MS);
    return () => clearTimeout(timer);
  }, [search.q]);
  // A blank text takes effect at once, without waiting for the timer.
  const searchText = search.q.trim() === "" ? "" : debouncedQuery.trim();
  const scope = useMemo(
    () => searchScopeOf(search.project, search.status, search.source),
    [search.project, search.status, search.source],
  );
  const searchQuery = useCaptureSearch(activeWorkspaceId, searchText, {
    projectId: scope.projectId,
    status: scope.status,
    source: scope.source,
    excludeArchived: scope.excludeArchived,
  });
  const currentAnswer = searchText !== "" ? searchQuery.data : undefined;

  const [retained, setRetained] = useState<RetainedSearch | null>(null);
  useEffect(() => {
    if (searchText === "") setRetained(null);
    else if (searchQuery.data) setRetained({ text: searchText, scope, answer: searchQuery.data });
  }, [searchText, scope, searchQuery.data]);
  const retainedAnswer =
    searchText !== "" &&
    currentAnswer === undefined &&
    retained !== null &&
    sameScope(retained.scope, scope) &&
    continuesSearch(retained.text, searchText)
      ? retained.answer
      : undefined;
  const answer = currentAnswer ?? retainedAnswer;
  const searchMeta = searchText === "" ? null : (currentAnswer?.search ?? retainedAnswer?.search ?? null);
  const searchLoading = searchText !== "" && searchQuery.isFetching && searchQuery.data === undefined;

  // The visual lane indexes images in the background: ask again while it reports work left,
  // a few times per text and only when its figures moved since the last try.
  const retryRef = useRef({ query: "", attempts: 0, signature: "" });
  const { refetch: refetchSearch, isFetching: searchFetching } = searchQuery;
  useEffect(() => {
    const visual = searchQuery.data?.search?.diagnostics?.visual;
    if (searchText === "" || !visual || searchFetching) return;
    const warming = visual.laneStatus === "warming";
    if (!warming && !(visual.pendingAssets > 0)) return;
    const retry = retryRef.current;
    if (retry.query !== searchText) Object.assign(retry, { query: searchText, attempts: 0, signature: "" });
    const signature = [visual.laneStatus, visual.pendingAssets, visual.indexedAssets, visual.failedAssets].join("|");
    if (retry.attempts >= VISUAL_RETRY_LIMIT || signature === retry.signature) return;
    retry.attempts += 1;
    retry.signature = signature;
    const timer = setTimeout(() => void refetchSearch(), warming ? VISUAL_WARMING_RETRY_MS : VISUAL_PENDING_RETRY_MS);
    return () => clearTimeout(timer);
  }, [searchText, searchQuery.data, searchFetching, refetchSearch]);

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
      answer?.captures.find((c) => c.id === selectedId) ??
      (openedFromSearch?.id === selectedId ? openedFromSearch : null)
    );
  }, [selectedId, loaded, answer, openedFromSearch]);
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
  const actions = useMemo<NavigationActions>(() => {
    const store = () => useAppStore.getState();
    const flush = () => detailRef.current.flushPendingAutosave();
    const push = (change: SearchChange) => urlRef.current.push(change);
    const replace = (change: SearchChange) => urlRef.current.replace(change);
    const latest = () => live.current.search;

    // Keeps the record of a capture that only a search answer holds.
    const remember = (captureId: string, found?: Capture | null) => {
      const { loaded: list, answer: shown } = live.current;
      if (list.some((c) => c.id === captureId)) return;
      const record = found?.id === captureId ? found : shown?.captures.find((c) => c.id === captureId);
      if (record) setOpenedFromSearch(record);
    };

    const navigateTo = (target: NavTarget) => {
      flush();
      const leaveArchive: SearchChange =
        latest().status === "archived" && (target.type === "group" || target.type === "board") ? { status: "all" } : {};
      switch (target.type) {
        case "capture":
          store().setExpandedGroupCaptureId(null);
          push({ capture: target.captureId, group: "" });
          break;
        case "group":
          push({ group: target.groupId, capture: "", ...leaveArchive });
          break;
        case "archive":
          store().setExpandedGroupCaptureId(null);
          push({ capture: "", group: "", status: "archived" });
          break;
        case "board":
          store().setExpandedGroupCaptureId(null);
          store().setSourceMode("web");
          push({ capture: "", group: "", ...leaveArchive });
          break;
      }
    };

    const navigateBack = () => {
      flush();
      store().setOriginCardId(null);
      store().setDetailFullscreen(false);
      urlRef.current.back();
    };

    const step = (offset: 1 | -1) => {
      const { navigation: nav } = live.current;
      if (offset < 0 ? !nav.canPrev : !nav.canNext) return;
      const neighbour = nav.list[nav.index + offset];
      if (!neighbour) return;
      flush();
      lastOpenedRef.current = neighbour.id;
      remember(neighbour.id, neighbour);
      replace({ capture: neighbour.id, group: "" });
    };

    return {
      navigateTo,
      navigateBack,
      navigateForward: () => {
        flush();
        urlRef.current.forward();
      },
      openCapture: (captureId, originCardId = null, found = null) => {
        lastOpenedRef.current = captureId;
        remember(captureId, found);
        store().setOriginCardId(originCardId ?? null);
        store().setDetailFullscreen(false);
        navigateTo({ type: "capture", captureId });
      },
      openGroup: (groupId) => navigateTo({ type: "group", groupId }),
      closePanel: () => {
        navigateBack();
        const captureId = lastOpenedRef.current;
        if (captureId === null) return;
        lastOpenedRef.current = null;
        requestAnimationFrame(() => focusCard(captureId));
      },
      clearGroupNav: () => {
        store().setExpandedGroupCaptureId(null);
        store().setSourceMode("web");
        push({ group: "", capture: "" });
      },
      setSelectedId: (id) => {
        const current = latest().capture === "" ? null : latest().capture;
        const next = typeof id === "function" ? id(current) : id;
        replace({ capture: next ?? "" });
      },
      setSelectedGroupId: (id) => replace({ group: id ?? "" }),
      setExpandedGroupCaptureId: (id) => store().setExpandedGroupCaptureId(id),
      navigatePrev: () => step(-1),
      navigateNext: () => step(1),
      setShowFilters: (value) => store().setShowFilters(value),
      setPaneMode: (mode) => store().setPaneMode(mode),
      setDrawerContent: (content) => store().setDrawerContent(content),
    };
  }, []);

  const setters = useMemo(() => {
    const store = () => useAppStore.getState();
    const push = (change: SearchChange) => urlRef.current.push(change);
    const replace = (change: SearchChange) => urlRef.current.replace(change);
    return {
      setCaptureViewMode: (view: MainView) => replace({ view }),
      setFeedLayout: (feedLayout: FeedLayout) => replace({ feedLayout }),
      setQuery: (q: string) => replace({ q }),
      setStatusFilter: (status: StatusFilter) => replace({ status }),
      setSourceFilter: (source: string) => replace({ source }),
      setProjectFilter: (project: string) =>
        push({
          project,
          capture: "",
          group: "",
          ...(live.current.search.status === "archived" ? { status: "all" as const } : {}),
        }),
      resetAllFilters: () => {
        push({ q: "", status: "all", project: "all", source: "all" });
        store().setCaptureProjectIdOverride("");
      },
      setSourceMode: (mode: string) => store().setSourceMode(mode),
      setCaptureProjectIdOverride: (id: string) => store().setCaptureProjectIdOverride(id),
      setInboxOpen: (value: SetStateAction<boolean>) => store().setInboxOpen(value),
      setInboxSelectedIds: (value: SetStateAction<Set<string>>) => store().setInboxSelectedIds(value),
    };
  }, []);

  // ---- The view follows the project ----
  const isBoardAvailable = search.project !== "all";
  const captureViewMode: MainView = isBoardAvailable ? search.view : "feed";
  useEffect(() => {
    if (captureViewMode !== search.view) urlRef.current.replace({ view: captureViewMode });
  }, [captureViewMode, search.view]);

  const memory = useRef<Memory>({ workspaceId: "", started: false, restoring: false, restoreTick: 0, restoreSetsView: false, seen: null });
  const [restoreTick, setRestoreTick] = useState(0);

  // Choosing a project from "all" shows its board; a restore brings its own stored view instead.
  const previousProject = useRef(search.project);
  useEffect(() => {
    const previous = previousProject.current;
    previousProject.current = search.project;
    const restoredView = memory.current.restoreSetsView;
    memory.current.restoreSetsView = false;
    if (previous === "all" && search.project !== "all" && search.view === "feed" && !restoredView) {
      urlRef.current.replace({ view: "board" });
    }
  }, [search.project, search.view, restoreTick]);

  // ---- Per-workspace memory: written on change, outside a restore ----
  useEffect(() => {
    const m = memory.current;
    const now = { project: search.project, view: search.view, feedLayout: search.feedLayout, status: search.status };
    const before = m.seen;
    m.seen = now;
    if (m.restoring) {
      // The first render after the restore's own push: writing resumes on the next frame.
      if (m.restoreTick === restoreTick) {
        m.restoreTick = -1;
        // A hidden window gets no frames; the timer keeps its writes from staying off.
        const resume = () => void (m.restoring = false);
        requestAnimationFrame(resume);
        setTimeout(resume, 100);
      }
      return;
    }
    if (activeWorkspaceId === "" || m.workspaceId !== activeWorkspaceId || before === null) return;
    if (before.project !== now.project) writeStorage(lastProjectKey(activeWorkspaceId), now.project);
    if (before.view !== now.view || before.feedLayout !== now.feedLayout || before.status !== now.status) {
      writeStorage(lastViewKey(activeWorkspaceId), JSON.stringify({ view: now.view, feedLayout: now.feedLayout, status: now.status }));
    }
  }, [activeWorkspaceId, search.project, search.view, search.feedLayout, search.status, restoreTick]);

  // ---- Per-workspace memory: restored when the workspace changes ----
  // The stored project is checked against the workspace's project list once that list has been
  // answered: checked any earlier, every stored project would look deleted.
  useEffect(() => {
    const m = memory.current;
    if (activeWorkspaceId === "") {
      m.workspaceId = "";
      return;
    }
    if (m.workspaceId === activeWorkspaceId || !projectsLoaded) return;
    const first = !m.started;
    m.started = true;
    m.workspaceId = activeWorkspaceId;
    // An address opened at start that names a project, capture or group is what the user asked
    // for; the memory stands in only for an address that names none.
    if (first && namesPlace(urlRef.current.search)) return;
    m.restoring = true;
    const change = restoredSearch(activeWorkspaceId, projects) ?? { project: "all", capture: "", group: "" };
    m.restoreSetsView = change.view !== undefined;
    const tick = restoreTick + 1;
    m.restoreTick = tick;
    urlRef.current.push(change);
    setRestoreTick(tick);
  }, [activeWorkspaceId, projectsLoaded, projects, restoreTick]);

  // ---- Consistency: an open capture that no loaded list or search answer holds is closed ----
  const awaitingSearch = searchText !== "" && answer === undefined;
  useEffect(() => {
    if (selectedId === null || !capturesLoaded || awaitingSearch || selected !== null) return;
    detailRef.current.flushPendingAutosave();
    urlRef.current.push({ capture: "", group: "" });
  }, [selectedId, capturesLoaded, awaitingSearch, selected]);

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
