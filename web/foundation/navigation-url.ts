// The query parameters of the main route "/" and the seam through which navigation reads and
// changes them. The router hands `NavigationProvider` a `NavigationUrl` over its own search
// params; pages and tests without the router use a `SearchHistory` over the browser's history or
// over memory.
import { useMemo, useSyncExternalStore } from "react";
// The functional form of Zod keeps only the checks used here in the first screen's chunk.
import * as z from "zod/mini";

export const mainViews = ["board", "feed"] as const;
export const feedLayouts = ["stream", "timeline"] as const;
export const statusFilters = ["all", "inbox", "ready", "archived"] as const;

export type MainView = (typeof mainViews)[number];
export type FeedLayout = (typeof feedLayouts)[number];
export type StatusFilter = (typeof statusFilters)[number];

export interface MainSearch {
  project: string;
  capture: string;
  group: string;
  view: MainView;
  feedLayout: FeedLayout;
  status: StatusFilter;
  q: string;
  source: string;
}

export const mainSearchDefaults: MainSearch = {
  project: "all",
  capture: "",
  group: "",
  view: "board",
  feedLayout: "timeline",
  status: "all",
  q: "",
  source: "all",
};

// Ids may arrive as numbers from a router that JSON-parses its query values.
const text = (fallback: string) =>
  z.pipe(
    z.optional(z.unknown()),
    z.transform((value) => (typeof value === "string" ? value : typeof value === "number" ? String(value) : fallback)),
  );

/** Missing or invalid values take their defaults; unknown keys are dropped. */
export const mainSearchSchema = z.object({
  project: text(mainSearchDefaults.project),
  capture: text(mainSearchDefaults.capture),
  group: text(mainSearchDefaults.group),
  view: z.catch(z.enum(mainViews), mainSearchDefaults.view),
  feedLayout: z.catch(z.enum(feedLayouts), mainSearchDefaults.feedLayout),
  status: z.catch(z.enum(statusFilters), mainSearchDefaults.status),
  q: text(mainSearchDefaults.q),
  source: text(mainSearchDefaults.source),
});

export function parseMainSearch(values: Record<string, unknown>): MainSearch {
  return mainSearchSchema.parse(values);
}

export function isMainView(value: unknown): value is MainView {
  return typeof value === "string" && (mainViews as readonly string[]).includes(value);
}
export function isFeedLayout(value: unknown): value is FeedLayout {
  return typeof value === "string" && (feedLayouts as readonly string[]).includes(value);
}
export function isStatusFilter(value: unknown): value is StatusFilter {
  return typeof value === "string" && (statusFilters as readonly string[]).includes(value);
}

export type SearchChange = Partial<MainSearch>;

/** The view the main window shows for these values: a board needs a project, so "all" shows the feed. */
export function shownView(search: Pick<MainSearch, "project" | "view">): MainView {
  return search.project === "all" ? "feed" : search.view;
}

/** What navigation needs of the URL: the current values and the four ways to change them. */
export interface NavigationUrl {
  search: MainSearch;
  /** Adds a history entry; parameters not named keep their values. */
  push(change: SearchChange): void;
  /** Changes the current entry; parameters not named keep their values. */
  replace(change: SearchChange): void;
  back(): void;
  forward(): void;
  /** Whether an earlier entry of this app lies behind the current one. */
  canGoBack(): boolean;
}

/** A history of main-route search values as an external store. */
export interface SearchHistory {
  getSnapshot(): MainSearch;
  subscribe(listener: () => void): () => void;
  push(next: MainSearch): void;
  replace(next: MainSearch): void;
  back(): void;
  forward(): void;
  canGoBack(): boolean;
}

/** Adapts a `SearchHistory` for `NavigationProvider`; changes apply to the latest values, not a render's. */
export function useSearchHistory(history: SearchHistory): NavigationUrl {
  const search = useSyncExternalStore(history.subscribe, history.getSnapshot);
  return useMemo(
    () => ({
      search,
      push: (change) => history.push({ ...history.getSnapshot(), ...change }),
      replace: (change) => history.replace({ ...history.getSnapshot(), ...change }),
      back: () => history.back(),
      forward: () => history.forward(),
      canGoBack: () => history.canGoBack(),
    }),
    [history, search],
  );
}

export interface MemorySearchHistory extends SearchHistory {
  entries(): MainSearch[];
  index(): number;
}

export function createMemorySearchHistory(initial: SearchChange = {}): MemorySearchHistory {
  const entries: MainSearch[] = [{ ...mainSearchDefaults, ...initial }];
  let index = 0;
  const listeners = new Set<() => void>();
  const notify = () => listeners.forEach((listener) => listener());
  return {
    getSnapshot: () => entries[index]!,
    subscribe(listener) {
      listeners.add(listener);
      return () => void listeners.delete(listener);
    },
    push(next) {
      entries.splice(index + 1, entries.length, next);
      index += 1;
      notify();
    },
    replace(next) {
      entries[index] = next;
      notify();
    },
    back() {
      if (index === 0) return;
      index -= 1;
      notify();
    },
    forward() {
      if (index >= entries.length - 1) return;
      index += 1;
      notify();
    },
    canGoBack: () => index > 0,
    entries: () => entries.slice(),
    index: () => index,
  };
}

/** Values equal to their defaults stay out of the address. */
export function mainSearchToQuery(search: MainSearch): string {
  const params = new URLSearchParams();
  for (const name of Object.keys(mainSearchDefaults) as (keyof MainSearch)[]) {
    if (search[name] !== mainSearchDefaults[name]) params.set(name, search[name]);
  }
  const query = params.toString();
  return query === "" ? "" : `?${query}`;
}

export function createBrowserSearchHistory(win: Window = window): SearchHistory {
  let lastQuery: string | null = null;
  let snapshot = mainSearchDefaults;
  const listeners = new Set<() => void>();
  const read = () => {
    const query = win.location.search;
    if (query !== lastQuery) {
      lastQuery = query;
      snapshot = parseMainSearch(Object.fromEntries(new URLSearchParams(query)));
    }
    return snapshot;
  };
  const notify = () => listeners.forEach((listener) => listener());
  const address = (next: MainSearch) => `${win.location.pathname}${mainSearchToQuery(next)}${win.location.hash}`;
  // Each entry this history adds counts how many of ours lie behind it; a page loaded afresh has none.
  const depth = (): number => {
    const value = (win.history.state as { halviDepth?: unknown } | null)?.halviDepth;
    return typeof value === "number" ? value : 0;
  };
  return {
    getSnapshot: read,
    subscribe(listener) {
      listeners.add(listener);
      if (listeners.size === 1) win.addEventListener("popstate", notify);
      return () => {
        listeners.delete(listener);
        if (listeners.size === 0) win.removeEventListener("popstate", notify);
      };
    },
    push(next) {
      win.history.pushState({ halviDepth: depth() + 1 }, "", address(next));
      notify();
    },
    replace(next) {
      win.history.replaceState({ halviDepth: depth() }, "", address(next));
      notify();
    },
    back: () => win.history.back(),
    forward: () => win.history.forward(),
    canGoBack: () => depth() > 0,
  };
}
