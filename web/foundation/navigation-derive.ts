// What navigation derives from the URL and the loaded records; pure, so the rules are tested as tables.
import { localDateKey, relativeDayLabel } from "./format";
import type { StatusFilter } from "./navigation-url";
import { isCaptureSource, type Capture, type CaptureSource, type CaptureStatus } from "./records";

export function sourceFiltersOf(captures: readonly Capture[]): string[] {
  const seen = new Set<string>();
  for (const capture of captures) {
    const source = typeof capture.source === "string" ? capture.source.trim() : "";
    if (source !== "") seen.add(source);
  }
  return ["all", ...seen];
}

export interface CaptureFilter {
  /** The project filtered, or null for every project. */
  projectId: string | null;
  status: StatusFilter;
}

/** The project filter, then the status filter: "all" hides archived captures. */
export function filterCaptures(captures: readonly Capture[], { projectId, status }: CaptureFilter): Capture[] {
  return captures.filter(
    (capture) =>
      (projectId === null || capture.projectId === projectId) &&
      (status === "all" ? capture.status !== "archived" : capture.status === status),
  );
}

export function visibleCapturesOf(filtered: Capture[], source: string): Capture[] {
  if (source === "all") return filtered;
  const wanted = source.toLowerCase();
  return filtered.filter((capture) => (capture.source ?? "").toLowerCase() === wanted);
}

export interface CaptureNavigation {
  list: Capture[];
  index: number;
  canPrev: boolean;
  canNext: boolean;
}

/** Stepping goes through what is shown, unless the open capture is not shown: then through the loaded list. */
export function captureNavigation(visible: Capture[], loaded: Capture[], selectedId: string | null): CaptureNavigation {
  const list = selectedId === null || visible.some((c) => c.id === selectedId) ? visible : loaded;
  const index = selectedId === null ? -1 : list.findIndex((c) => c.id === selectedId);
  return { list, index, canPrev: index > 0, canNext: index >= 0 && index < list.length - 1 };
}

export interface TimelineGroup {
  key: string;
  label: string;
  captures: Capture[];
}

export function timelineGroupsOf(captures: readonly Capture[], now: Date = new Date()): TimelineGroup[] {
  const groups = new Map<string, TimelineGroup>();
  for (const capture of captures) {
    const created = new Date(capture.createdAt);
    const key = localDateKey(created);
    let group = groups.get(key);
    if (!group) groups.set(key, (group = { key, label: relativeDayLabel(created, now), captures: [] }));
    group.captures.push(capture);
  }
  return [...groups.values()];
}

export interface SearchScope {
  projectId: string | null;
  status: CaptureStatus | null;
  source: CaptureSource | null;
  excludeArchived: boolean;
}

/** The search request's filters: a source filter goes along only when it is one of the server's values. */
export function searchScopeOf(project: string, status: StatusFilter, source: string): SearchScope {
  return {
    projectId: project === "all" ? null : project,
    status: status === "all" ? null : status,
    source: isCaptureSource(source) ? source : null,
    excludeArchived: status === "all",
  };
}

export function sameScope(a: SearchScope, b: SearchScope): boolean {
  return a.projectId === b.projectId && a.status === b.status && a.source === b.source && a.excludeArchived === b.excludeArchived;
}

/** Typing on or deleting keeps the earlier answer on screen while the next one loads. */
export function continuesSearch(previous: string, next: string): boolean {
  return next.startsWith(previous) || previous.startsWith(next);
}
