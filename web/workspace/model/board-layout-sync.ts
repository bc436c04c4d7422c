// Each board scope's column layout: shown from the cache at once when the scope was seen before,
// fetched (with the scope's groups) on every change of workspace or scope, and saved on change,
// one save per board at a time (see layout-save-queue).
import { useQueryClient } from "@tanstack/react-query";
import { useEffect, useLayoutEffect, useRef, useState, type Dispatch, type SetStateAction } from "react";
import { apiGetBoardLayout, apiListGroups, apiSaveBoardLayout } from "../../foundation/api-client";
import { boardLayoutQuery, groupsQuery } from "../../foundation/data-hooks";
import { useAppStore, type GroupMeta } from "../../foundation/app-store";
import type { BoardLayout, Group } from "../../foundation/records";
import { useLatest } from "../../foundation/use-latest";
import { layoutScopeKey } from "./board-columns";
import { createLayoutSaveQueue } from "./layout-save-queue";

/** How long a start-up read of a scope stands in for the board's own first read of it. */
const START_UP_READ_FRESH_MS = 5_000;

export interface CachedLayout {
  columnCount: number;
  columnNames: string[];
}

export const EMPTY_BOARD_LAYOUT: BoardLayout = { workspaceId: "", projectId: null, columnCount: 4, columnNames: [], updatedAt: "" };

function cleanLayout(layout: Pick<BoardLayout, "columnCount" | "columnNames">): CachedLayout {
  const count = Number.isFinite(layout.columnCount) ? Math.max(1, Math.trunc(layout.columnCount)) : 4;
  const names = Array.isArray(layout.columnNames) ? layout.columnNames.map((name) => (typeof name === "string" ? name : "")) : [];
  return { columnCount: count, columnNames: names };
}

function showLayout(layout: CachedLayout): void {
  const { setColumnCount, setColumnNames } = useAppStore.getState();
  setColumnCount(layout.columnCount);
  setColumnNames(layout.columnNames);
}

function isAbort(error: unknown): boolean {
  return error instanceof DOMException ? error.name === "AbortError" : error instanceof Error && error.name === "AbortError";
}

/** Groups of other projects first, then the answer, for a project scope; the answer alone for all. */
export function mergeScopeGroups(current: readonly Group[], answer: readonly Group[], projectId: string | null): Group[] {
  if (projectId === null) return [...answer];
  const answered = new Set(answer.map((group) => group.id));
  return [...current.filter((group) => group.projectId !== projectId && !answered.has(group.id)), ...answer];
}

export interface BoardLayoutSync {
  persistBoardLayout: (count: number, names: string[]) => void;
  /** True once the scope's groups have been answered (or failed) since it was opened. */
  groupsKnown: boolean;
}

export function useBoardLayoutSync(options: {
  initialLayout: BoardLayout;
  initialGroups: readonly Group[];
  activeWorkspaceId: string;
  boardScopeId: string | null;
  setServerGroups: Dispatch<SetStateAction<Group[]>>;
}): BoardLayoutSync {
  const { initialLayout, initialGroups, activeWorkspaceId, boardScopeId, setServerGroups } = options;
  const scopeKey = layoutScopeKey(boardScopeId);
  const cache = useRef(new Map<string, CachedLayout>());
  // Local edits per scope: an answer to a fetch started before an edit must not undo it.
  const edits = useRef(new Map<string, number>());
  const current = useLatest({ activeWorkspaceId, boardScopeId, scopeKey, setServerGroups });
  const fetchKey = `${activeWorkspaceId}|${scopeKey}`;
  const [groupsAnsweredFor, setGroupsAnsweredFor] = useState<string | null>(null);

  const mounted = useRef(false);
  useLayoutEffect(() => {
    if (!mounted.current) {
      mounted.current = true;
      const layout = cleanLayout(initialLayout);
      cache.current.set(layoutScopeKey(initialLayout.projectId), layout);
      showLayout(layout);
      const meta: Record<string, GroupMeta> = {};
      for (const group of initialGroups) meta[group.id] = { title: group.title ?? "", notes: group.notes ?? "" };
      useAppStore.getState().setGroupMetaMap(meta);
      return;
    }
    const cached = cache.current.get(scopeKey);
    if (cached) showLayout(cached);
    // The initial values are applied once, on mount only.
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [scopeKey]);

  // A scope's first answers may be the start-up reads' (first-reads.ts), under way or just answered.
  // An older answer is read again: groups made elsewhere since then are not in it.
  const client = useQueryClient();
  const fetchedBefore = useRef(new Set<string>());
  useEffect(() => {
    if (activeWorkspaceId === "") return;
    const controller = new AbortController();
    const editsAtStart = edits.current.get(scopeKey) ?? 0;
    const startUp = !fetchedBefore.current.has(fetchKey);
    fetchedBefore.current.add(fetchKey);
    const layoutAnswer = startUp
      ? client.fetchQuery({ ...boardLayoutQuery(activeWorkspaceId, boardScopeId), staleTime: START_UP_READ_FRESH_MS })
      : apiGetBoardLayout(activeWorkspaceId, boardScopeId, controller.signal);
    const groupsAnswer = startUp
      ? client.fetchQuery({ ...groupsQuery(activeWorkspaceId, boardScopeId), staleTime: START_UP_READ_FRESH_MS })
      : apiListGroups(activeWorkspaceId, boardScopeId, controller.signal);
    layoutAnswer
      .then((answer) => {
        if (controller.signal.aborted || (edits.current.get(scopeKey) ?? 0) !== editsAtStart) return;
        const layout = cleanLayout(answer);
        cache.current.set(scopeKey, layout);
        showLayout(layout);
      })
      .catch((error: unknown) => {
        if (controller.signal.aborted || isAbort(error)) return;
        console.error("Failed to fetch board layout:", error);
      });
    groupsAnswer
      .then((groups) => {
        if (controller.signal.aborted) return;
        current.current.setServerGroups((list) => mergeScopeGroups(list, groups, boardScopeId));
        const { groupMetaMap, setGroupMetaMap } = useAppStore.getState();
        const meta = { ...groupMetaMap };
        for (const group of groups) meta[group.id] = { title: group.title ?? "", notes: group.notes ?? "" };
        setGroupMetaMap(meta);
        setGroupsAnsweredFor(fetchKey);
      })
      .catch((error: unknown) => {
        if (controller.signal.aborted || isAbort(error)) return;
        console.error("Failed to fetch groups:", error);
        setGroupsAnsweredFor(fetchKey);
      });
    return () => controller.abort();
  }, [client, activeWorkspaceId, boardScopeId, scopeKey, fetchKey]);

  const [saves] = useState(() => createLayoutSaveQueue(apiSaveBoardLayout));
  const persist = useRef((count: number, names: string[]) => {
    const { activeWorkspaceId: workspaceId, boardScopeId: projectId, scopeKey: key } = current.current;
    if (workspaceId === "") return;
    edits.current.set(key, (edits.current.get(key) ?? 0) + 1);
    cache.current.set(key, { columnCount: count, columnNames: names });
    saves.save({ workspaceId, projectId, columnCount: count, columnNames: names });
  });

  return { persistBoardLayout: persist.current, groupsKnown: groupsAnsweredFor === fetchKey };
}
