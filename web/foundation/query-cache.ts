// The one cache of server records: its defaults, its keys, and the helpers that reshape cached
// capture pages.
import { QueryClient, type InfiniteData, type Query, type QueryKey } from "@tanstack/react-query";
import type { Capture, CapturePage, CaptureSource, CaptureStatus } from "./records";

export function createQueryClient(): QueryClient {
  return new QueryClient({
    defaultOptions: {
      queries: { staleTime: 30_000, gcTime: 300_000, refetchOnWindowFocus: false, retry: 1 },
      mutations: { retry: false },
    },
  });
}

/** A scope value counts only when it is a non-empty text: "no project filter" has no key entry. */
function scope<T extends Record<string, unknown>>(values: T): Partial<T> {
  const out: Partial<T> = {};
  for (const [name, value] of Object.entries(values) as [keyof T, T[keyof T]][]) {
    if (value !== undefined && value !== null && value !== "") out[name] = value;
  }
  return out;
}

export interface CaptureSearchOptions {
  projectId?: string | null;
  status?: CaptureStatus | null;
  source?: CaptureSource | null;
  excludeArchived?: boolean;
}

export const queryKeys = {
  captures: (workspaceId: string, projectId?: string | null) => ["captures", scope({ workspaceId, projectId })] as const,
  captureSearch: (workspaceId: string | null | undefined, query: string, options: CaptureSearchOptions = {}) =>
    [
      "captures",
      "search",
      scope({
        workspaceId,
        query,
        projectId: options.projectId,
        status: options.status,
        source: options.source,
        excludeArchived: options.excludeArchived ? true : undefined,
      }),
    ] as const,
  /** The archive's own list: every archived capture of the scope, paged like the main list. */
  archivedCaptures: (workspaceId: string, projectId?: string | null) =>
    ["captures", "archived", scope({ workspaceId, projectId })] as const,
  /** Every inbox capture of the workspace, whatever the project filter of the loaded list. */
  inboxCaptures: (workspaceId: string) => ["captures", "inbox", { workspaceId }] as const,
  captureCounts: (workspaceId: string) => ["captures", "counts", { workspaceId }] as const,
  projects: (workspaceId: string) => ["projects", { workspaceId }] as const,
  workspaces: () => ["workspaces"] as const,
  groups: (workspaceId: string, projectId?: string | null) => ["groups", scope({ workspaceId, projectId })] as const,
  categories: (workspaceId: string) => ["categories", { workspaceId }] as const,
  /** The board's columns; only the start-up reads keep it here (board-layout-sync keeps its own). */
  boardLayout: (workspaceId: string, projectId?: string | null) => ["board-layout", scope({ workspaceId, projectId })] as const,
  contentResolve: (url: string) => ["content-resolve", url] as const,
};

export type CapturePages = InfiniteData<CapturePage, string | undefined>;

interface CaptureListScope {
  workspaceId?: string;
  projectId?: string;
}

function captureListScope(key: QueryKey): CaptureListScope | null {
  if (key[0] !== "captures" || key.length !== 2) return null;
  const scopeValue = key[1];
  return typeof scopeValue === "object" && scopeValue !== null ? (scopeValue as CaptureListScope) : null;
}

/**
 * Matches the cached capture lists of a workspace other than the one with project filter
 * `projectId`; an absent filter is a value of its own. Search and counts entries never match.
 */
export function otherCaptureLists(workspaceId: string, projectId?: string | null) {
  const own = projectId || undefined;
  return (query: Query): boolean => {
    const listScope = captureListScope(query.queryKey);
    return listScope !== null && listScope.workspaceId === workspaceId && (listScope.projectId || undefined) !== own;
  };
}

/** The cached pages as one list; a capture seen on an earlier page wins. */
export function flattenCapturePages(data: { pages: readonly CapturePage[] } | undefined): Capture[] {
  if (!data) return [];
  const seen = new Set<string>();
  const list: Capture[] = [];
  for (const page of data.pages) {
    for (const capture of page.captures) {
      if (seen.has(capture.id)) continue;
      seen.add(capture.id);
      list.push(capture);
    }
  }
  return list;
}

/** Applies `change` to each page's captures, keeping every page's cursor. */
export function mapCapturePages(
  data: CapturePages | undefined,
  change: (captures: Capture[]) => Capture[],
): CapturePages | undefined {
  if (!data) return data;
  return { ...data, pages: data.pages.map((page) => ({ ...page, captures: change(page.captures) })) };
}

/**
 * Spreads a changed flat list back over the cached pages so that paging can go on: later pages
 * keep their sizes counted from the end, the first page takes the rest.
 */
export function repageCaptures(old: CapturePages | undefined, list: Capture[]): CapturePages | undefined {
  const pages = old?.pages ?? [];
  const firstParam = old?.pageParams[0];
  if (pages.length === 0 && list.length === 0) return undefined;
  if (list.length === 0) return { pages: [{ captures: [], nextCursor: null }], pageParams: [firstParam] };
  if (pages.length === 0) return { pages: [{ captures: list, nextCursor: null }], pageParams: [undefined] };
  if (pages.length === 1) {
    return { pages: [{ ...pages[0], captures: list }], pageParams: old?.pageParams ?? [undefined] };
  }
  let end = list.length;
  const spread: CapturePage[] = new Array<CapturePage>(pages.length);
  for (let index = pages.length - 1; index >= 1; index -= 1) {
    const page = pages[index]!;
    const start = Math.max(0, end - page.captures.length);
    spread[index] = { ...page, captures: list.slice(start, end) };
    end = start;
  }
  spread[0] = { ...pages[0]!, captures: list.slice(0, end) };
  return { pages: spread, pageParams: old?.pageParams ?? [] };
}
