// The per-workspace memory of the last project and view (two browser-storage keys per
// workspace): written as they change, restored when the workspace changes, except over an address
// opened at start that names where to be. Also the rule that choosing a project shows its board.
import { useEffect, useRef, useState, type MutableRefObject } from "react";
import { isFeedLayout, isMainView, isStatusFilter, shownView, type FeedLayout, type MainSearch, type MainView, type NavigationUrl, type SearchChange, type StatusFilter } from "./navigation-url";
import type { Project } from "./records";

export const lastProjectKey = (workspaceId: string) => `halvi.last-project.${workspaceId}`;
export const lastViewKey = (workspaceId: string) => `halvi.last-view.${workspaceId}`;

/** The workspace's last project as stored, or null when none is or storage cannot be read. */
export function storedLastProject(workspaceId: string): string | null {
  try {
    return window.localStorage.getItem(lastProjectKey(workspaceId));
  } catch {
    return null;
  }
}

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
    let parsed: unknown;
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

export interface WorkspaceMemoryInput {
  activeWorkspaceId: string;
  projects: readonly Project[];
  projectsLoaded: boolean;
  search: MainSearch;
  urlRef: MutableRefObject<NavigationUrl>;
}

/** Runs the memory; answers the view shown, which is the feed while no project is chosen. */
export function useWorkspaceMemory({ activeWorkspaceId, projects, projectsLoaded, search, urlRef }: WorkspaceMemoryInput): {
  isBoardAvailable: boolean;
  captureViewMode: MainView;
} {
  const isBoardAvailable = search.project !== "all";
  const captureViewMode = shownView(search);
  // The address holds the shown view (the gate opens on one that does); kept so as the project changes.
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

  return { isBoardAvailable, captureViewMode };
}
