// The page-side model of one board: derives where each capture and group sits from the cached
// records and the layout, and wires the board's operations (board-actions over board-operations)
// to the cache, the position queue and the layout sync. Offered through the five contexts of
// board-context.
import { useQueryClient } from "@tanstack/react-query";
import { useEffect, useMemo, useRef, useState, type ReactNode } from "react";
import { useShallow } from "zustand/react/shallow";
import { apiSaveBoardPositions, apiUpdateGroup } from "../../foundation/api-client";
import { useAppStore } from "../../foundation/app-store";
import { useHalviEntity, useHalviMutations, useHalviPagination, useHalviUI } from "../../foundation/data-provider";
import {
  useNavigationActions,
  useNavigationData,
  useNavigationFilter,
  useNavigationSelection,
  useNavigationView,
} from "../../foundation/navigation-provider";
import type { BoardLayout, Group } from "../../foundation/records";
import { useLatest } from "../../foundation/use-latest";
import { createBoardActions, type BoardNow } from "./board-actions";
import {
  ActionsContext,
  DataContext,
  DragContext,
  RefsContext,
  ViewContext,
  type BoardActions,
  type BoardData,
  type BoardDrag,
  type BoardRefs,
  type BoardView,
} from "./board-context";
import {
  buildBoardSlots,
  columnIndexByDropId,
  dropIdOf,
  groupIdByCaptureId,
  groupMemberLists,
  groupsInScope,
  inBoardPosition,
  isLocalId,
  selectedGroupCapturesOf,
} from "./board-items";
import { EMPTY_BOARD_LAYOUT, useBoardLayoutSync } from "./board-layout-sync";
import { useGroupMetaSave } from "./group-meta-save";
import { useLinkPreviewPass } from "./link-preview-pass";
import { createPositionQueue, type PositionQueue } from "./position-queue";

export * from "./board-context";
export type { SlotEdge, SlotPlacement } from "./board-operations";
export { isGroupBeingMade } from "./group-operations";

// ---- The provider ----

export interface BoardProviderProps {
  initialBoardLayout?: BoardLayout;
  initialGroups?: Group[];
  children: ReactNode;
}

const noGroups: Group[] = [];

export function BoardProvider({ initialBoardLayout = EMPTY_BOARD_LAYOUT, initialGroups = noGroups, children }: BoardProviderProps) {
  const client = useQueryClient();
  const { activeWorkspaceId, captures, inboxCaptures, setCaptures, serverGroups, setServerGroups, capturesLoaded } = useHalviEntity();
  const { fetchNextCaptures, hasNextCaptures, isFetchingNextCaptures } = useHalviPagination();
  const { setCaptureError } = useHalviUI();
  const { createCaptureDirectly } = useHalviMutations();
  const { projectFilter, visibleCaptures } = useNavigationFilter();
  const { captureProjectId, currentNav, isBoardAvailable } = useNavigationData();
  const { captureViewMode } = useNavigationView();
  const { selectedGroupId } = useNavigationSelection();
  const { setSelectedGroupId, clearGroupNav } = useNavigationActions();
  const board = useAppStore(
    useShallow((state) => ({
      columnCount: state.columnCount,
      columnNames: state.columnNames,
      collapsedColumns: state.collapsedColumns,
      draggedCaptureId: state.draggedCaptureId,
      isBoardDragging: state.isBoardDragging,
      groupMetaMap: state.groupMetaMap,
    })),
  );
  const columnCount = Math.max(1, board.columnCount);

  const boardScopeId = projectFilter === "all" || projectFilter === "" ? null : projectFilter;
  const { persistBoardLayout, groupsKnown } = useBoardLayoutSync({
    initialLayout: initialBoardLayout,
    initialGroups,
    activeWorkspaceId,
    boardScopeId,
    setServerGroups,
  });

  useLinkPreviewPass(visibleCaptures);

  // ---- Derived data ----
  const scopedGroups = useMemo(() => groupsInScope(serverGroups, boardScopeId), [serverGroups, boardScopeId]);
  const slotBoardItems = useMemo(
    () => buildBoardSlots(visibleCaptures, scopedGroups, columnCount),
    [visibleCaptures, scopedGroups, columnCount],
  );
  const boardSlots = useMemo(() => slotBoardItems.map((column) => column.map(dropIdOf)), [slotBoardItems]);
  const slotIndexById = useMemo(() => columnIndexByDropId(boardSlots), [boardSlots]);
  const serverGroupById = useMemo(() => new Map(scopedGroups.map((group) => [group.id, group] as const)), [scopedGroups]);
  const boardGroups = useMemo(() => groupMemberLists(scopedGroups), [scopedGroups]);
  const boardGroupByCaptureId = useMemo(() => groupIdByCaptureId(scopedGroups), [scopedGroups]);
  const selectedGroupCaptures = useMemo(
    () => selectedGroupCapturesOf(selectedGroupId, scopedGroups, captures),
    [selectedGroupId, scopedGroups, captures],
  );
  const orderedVisibleCaptures = useMemo(() => inBoardPosition(visibleCaptures), [visibleCaptures]);
  const archivedCaptures = useMemo(() => captures.filter((capture) => capture.status === "archived"), [captures]);

  // A board shows every capture of its scope: pages (100 captures each) are loaded until none is
  // left, or columns would be reordered and removed around captures the page never saw.
  const allLoaded = capturesLoaded && !hasNextCaptures;
  const [needsAllPages, setNeedsAllPages] = useState(false);
  const wantsAllPages = captureViewMode === "board" || selectedGroupId !== null || needsAllPages;
  useEffect(() => {
    if (wantsAllPages && capturesLoaded && hasNextCaptures && !isFetchingNextCaptures) fetchNextCaptures();
  }, [wantsAllPages, capturesLoaded, hasNextCaptures, isFetchingNextCaptures, fetchNextCaptures]);

  // ---- Refs ----
  const boardScrollRef = useRef<HTMLDivElement | null>(null);
  const boardGridRef = useRef<HTMLDivElement | null>(null);
  const boardListPaneRef = useRef<HTMLDivElement | null>(null);
  const boardDragEndAtRef = useRef(0);
  const hoveredColumnIndexRef = useRef(-1);
  const recentlyCreatedIdsRef = useRef(new Set<string>());
  const [editingCaptureId, setEditingCaptureId] = useState<string | null>(null);

  const [positions] = useState<PositionQueue>(() => createPositionQueue((batch, options) => apiSaveBoardPositions(batch, options)));

  // Operations read the latest records through this, so their identities never change.
  const scopeKey = `${activeWorkspaceId}|${boardScopeId ?? ""}`;
  useGroupMetaSave(serverGroups, setServerGroups, scopeKey);
  const current = useLatest<BoardNow>({
    captures,
    inboxCaptures,
    scopedGroups,
    serverGroupById,
    slotBoardItems,
    slotIndexById,
    columnCount,
    activeWorkspaceId,
    boardScopeId,
    captureProjectId,
    isBoardAvailable,
    setCaptures,
    setServerGroups,
    setCaptureError,
    createCaptureDirectly,
    allLoaded,
    scopeKey,
  });

  // Column operations that touch every card wait for the last page; dropped when the scope changes.
  const deferred = useRef<{ scopeKey: string; run: () => void }[]>([]);
  useEffect(() => {
    if (!allLoaded || deferred.current.length === 0) return;
    const waiting = deferred.current;
    deferred.current = [];
    setNeedsAllPages(false);
    for (const entry of waiting) if (entry.scopeKey === scopeKey) entry.run();
  }, [allLoaded, scopeKey]);

  const actions = useMemo<BoardActions>(
    () =>
      createBoardActions({
        client,
        positions,
        persistBoardLayout,
        now: () => current.current,
        whenAllLoaded: (run) => {
          if (current.current.allLoaded) {
            run();
            return;
          }
          deferred.current.push({ scopeKey: current.current.scopeKey, run });
          setNeedsAllPages(true);
        },
        boardGridRef,
        boardDragEndAtRef,
        hoveredColumnIndexRef,
        recentlyCreatedIdsRef,
      }),
    [client, positions, persistBoardLayout],
  );

  // ---- Saving positions ----
  // Moves waiting for their quiet period go out when the scope or workspace changes, on unmount,
  // and as the page is hidden or goes away (with keep-alive, so the request outlives it).
  useEffect(() => () => positions.flush(), [positions, scopeKey]);
  useEffect(() => {
    const onHidden = () => {
      if (document.visibilityState === "hidden") positions.flush({ keepalive: true });
    };
    const onPageHide = () => positions.flush({ keepalive: true });
    document.addEventListener("visibilitychange", onHidden);
    window.addEventListener("pagehide", onPageHide);
    return () => {
      document.removeEventListener("visibilitychange", onHidden);
      window.removeEventListener("pagehide", onPageHide);
    };
  }, [positions]);

  // ---- Lifecycle ----
  const groupView = currentNav.type === "group";
  useEffect(() => {
    if (selectedGroupId === null || selectedGroupCaptures !== null) return;
    // Only once the records could hold the group: the scope's groups and every page answered.
    if (!groupsKnown || !allLoaded) return;
    if (groupView) clearGroupNav();
    else setSelectedGroupId(null);
  }, [selectedGroupId, selectedGroupCaptures, groupsKnown, allLoaded, groupView, clearGroupNav, setSelectedGroupId]);

  useEffect(() => {
    const dragged = board.draggedCaptureId;
    if (dragged !== null && !captures.some((capture) => capture.id === dragged)) {
      useAppStore.getState().setDraggedCaptureId(null);
    }
  }, [board.draggedCaptureId, captures]);

  // ---- Context values ----
  const drag = useMemo<BoardDrag>(() => {
    const store = useAppStore.getState();
    return {
      draggedCaptureId: board.draggedCaptureId,
      setDraggedCaptureId: store.setDraggedCaptureId,
      isBoardDragging: board.isBoardDragging,
      setIsBoardDragging: store.setIsBoardDragging,
    };
  }, [board.draggedCaptureId, board.isBoardDragging]);

  const groupViewModes = useLatest(serverGroupById);
  const view = useMemo<BoardView>(
    () => ({
      columnCount,
      columnNames: board.columnNames,
      collapsedColumns: board.collapsedColumns,
      toggleColumnCollapsed: useAppStore.getState().toggleColumnCollapsed,
      getGroupViewMode: (groupId) => groupViewModes.current.get(groupId)?.viewMode ?? "compact",
      setGroupViewMode: (groupId, mode) => {
        // A group still being made keeps its mode until the real one replaces it.
        if (!groupViewModes.current.has(groupId) || isLocalId(groupId)) return;
        current.current.setServerGroups((list) => list.map((g) => (g.id === groupId ? { ...g, viewMode: mode } : g)));
        apiUpdateGroup(groupId, { viewMode: mode }).catch((error: unknown) => console.error("Failed to persist board layout:", error));
      },
      editingCaptureId,
      setEditingCaptureId,
    }),
    // getGroupViewMode reads through a ref; a changed mode must still reach readers.
    // eslint-disable-next-line react-hooks/exhaustive-deps
    [columnCount, board.columnNames, board.collapsedColumns, editingCaptureId, serverGroupById],
  );

  const data = useMemo<BoardData>(
    () => ({
      slotBoardItems,
      boardSlots,
      boardGroups,
      boardGroupByCaptureId,
      serverGroupById,
      groupMetaMap: board.groupMetaMap,
      boardScopeId,
      orderedVisibleCaptures,
      selectedGroupCaptures,
      inboxCaptures,
      archivedCaptures,
    }),
    [
      slotBoardItems,
      boardSlots,
      boardGroups,
      boardGroupByCaptureId,
      serverGroupById,
      board.groupMetaMap,
      boardScopeId,
      orderedVisibleCaptures,
      selectedGroupCaptures,
      inboxCaptures,
      archivedCaptures,
    ],
  );

  const [refs] = useState<BoardRefs>(() => ({
    boardScrollRef,
    boardGridRef,
    boardListPaneRef,
    boardDragEndAtRef,
    hoveredColumnIndexRef,
    recentlyCreatedIdsRef,
  }));

  return (
    <ActionsContext.Provider value={actions}>
      <DragContext.Provider value={drag}>
        <ViewContext.Provider value={view}>
          <DataContext.Provider value={data}>
            <RefsContext.Provider value={refs}>{children}</RefsContext.Provider>
          </DataContext.Provider>
        </ViewContext.Provider>
      </DragContext.Provider>
    </ActionsContext.Provider>
  );
}
