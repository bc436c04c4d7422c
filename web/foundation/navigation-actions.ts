// Navigation's actions: each reads the address and the lists as they are when it runs (through
// the references the provider keeps current) and changes the address, the store or both.
import type { MutableRefObject, SetStateAction } from "react";
import { useAppStore } from "./app-store";
import type { NavigationActions, NavigationDetail, NavTarget } from "./navigation-context";
import type { CaptureNavigation } from "./navigation-derive";
import type { FeedLayout, MainSearch, MainView, NavigationUrl, SearchChange, StatusFilter } from "./navigation-url";
import type { Capture, CaptureSearchResult } from "./records";

/** What the actions read when they run. */
export interface NavigationNow {
  navigation: CaptureNavigation;
  answer: CaptureSearchResult | undefined;
  loaded: Capture[];
  search: MainSearch;
}

export interface NavigationWiring {
  urlRef: MutableRefObject<NavigationUrl>;
  detailRef: MutableRefObject<NavigationDetail>;
  live: MutableRefObject<NavigationNow>;
  /** The capture opened last, whose card gets the focus back when the panel closes. */
  lastOpenedRef: MutableRefObject<string | null>;
  /** Keeps the record of a capture opened from a search answer outside the loaded pages. */
  setOpenedFromSearch: (capture: Capture) => void;
}

function focusCard(captureId: string): void {
  const card = [...document.querySelectorAll<HTMLElement>("[data-card-id]")].find(
    (element) => element.getAttribute("data-card-id") === captureId,
  );
  if (!card) return;
  // The card itself when it is a stop of its own (where the focus was when it opened), else its first control.
  const target = card.getAttribute("tabindex") === "0" ? card : (card.querySelector<HTMLElement>('button, [role="button"], [tabindex="0"]') ?? card);
  target.focus();
}

export function createNavigationActions({ urlRef, detailRef, live, lastOpenedRef, setOpenedFromSearch }: NavigationWiring): NavigationActions {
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
    // A view opened straight from its address has nothing of ours behind it: back would leave the
    // app, so the board takes the view's place instead.
    if (urlRef.current.canGoBack()) urlRef.current.back();
    else replace({ capture: "", group: "" });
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
}

/** The setters of the view, filter and data contexts. */
export function createNavigationSetters({ urlRef, live }: Pick<NavigationWiring, "urlRef" | "live">) {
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
}
