// The page-side model of one board: where each capture and group sits, the operations that move
// them and add or change columns, applied to the cached records at once and saved behind them.
// Offered through five contexts so that a drag renders only what reads drag state.
import { useQueryClient } from "@tanstack/react-query";
import {
  createContext,
  useEffect,
  useMemo,
  useRef,
  useState,
  type MouseEvent as ReactMouseEvent,
  type MutableRefObject,
  type ReactNode,
  type RefObject,
} from "react";
import { toast } from "sonner";
import { useShallow } from "zustand/react/shallow";
import { apiRemoveCaptureFromGroup, apiSaveBoardPositions, apiUpdateCapture, apiUpdateGroup } from "../foundation/api-client";
import { useAppStore, type GroupMeta } from "../foundation/app-store";
import { useHalviEntity, useHalviMutations, useHalviPagination, useHalviUI } from "../foundation/data-provider";
import {
  useNavigationActions,
  useNavigationData,
  useNavigationFilter,
  useNavigationSelection,
  useNavigationView,
} from "../foundation/navigation-provider";
import { useProvided } from "../foundation/provided";
import { flattenCapturePages, queryKeys, type CapturePages } from "../foundation/query-cache";
import type { BoardLayout, Capture, Group, GroupViewMode } from "../foundation/records";
import { useLatest } from "../foundation/use-latest";
import { planColumnRemoval, planColumnReorder } from "./board-columns";
import {
  buildBoardSlots,
  clampColumn,
  columnPositions,
  dropIdOf,
  GROUP_DROP_PREFIX,
  groupByCaptureId,
  groupDropId,
  isLocalId,
  selectedGroupCapturesOf,
  type BoardItem,
} from "./board-items";
import { EMPTY_BOARD_LAYOUT, useBoardLayoutSync } from "./board-layout-sync";
import { useLinkPreviewPass } from "./link-preview-pass";
import { keyAfter, keyForSlot, keyOf, rekeyColumn } from "./order-keys";
import {
  pendingCapture,
  pendingCaptureId,
  registerPendingImage,
  revokePendingImage,
  type CaptureCreateRequest,
} from "./pending-captures";
import { createPositionQueue, type PositionQueue } from "./position-queue";

const CREATED_CAPTURE_GLOW_MS = 400;

export type SlotEdge = "before" | "after";
export type SlotPlacement = "top" | "bottom";

// ---- Contexts ----

export interface BoardActions {
  moveItemToSlot: (dropId: string, column: number, targetDropId?: string | null, edge?: SlotEdge | null) => void;
  findSlotIndexForItem: (dropId: string) => number;
  removeFromGroup: (groupId: string, captureId: string) => Promise<void>;
  renameColumn: (index: number, name: string) => void;
  reorderColumns: (from: number, to: number) => void;
  addBoardSlot: () => void;
  removeBoardSlot: (index: number) => void;
  addCaptureToSlotColumn: (captureId: string, column: number, placement?: SlotPlacement) => void;
  moveFromInboxToBoard: (captureId: string, column: number) => Promise<void>;
  moveItemToProject: (id: string, type: "capture" | "group", projectId: string, projectName: string, sourceGroupId?: string | null) => void;
  resetBoardDragState: () => void;
  updateGroupMeta: (groupId: string, partial: Partial<GroupMeta>) => void;
  createCaptureWithAnimation: (request: CaptureCreateRequest) => Promise<Capture | null>;
  handleBoardMouseMove: (event: MouseEvent | ReactMouseEvent) => void;
  flushPendingPositions: () => void;
}

export interface BoardDrag {
  draggedCaptureId: string | null;
  setDraggedCaptureId: (id: string | null) => void;
  isBoardDragging: boolean;
  setIsBoardDragging: (value: boolean) => void;
}

export interface BoardView {
  columnCount: number;
  columnNames: string[];
  collapsedColumns: number[];
  toggleColumnCollapsed: (index: number) => void;
  getGroupViewMode: (groupId: string) => GroupViewMode;
  setGroupViewMode: (groupId: string, mode: GroupViewMode) => void;
  editingCaptureId: string | null;
  setEditingCaptureId: (id: string | null) => void;
}

export interface BoardData {
  slotBoardItems: BoardItem[][];
  boardSlots: string[][];
  boardGroups: string[][];
  boardGroupByCaptureId: Map<string, string>;
  serverGroupById: Map<string, Group>;
  groupMetaMap: Record<string, GroupMeta>;
  boardScopeId: string | null;
  orderedVisibleCaptures: Capture[];
  selectedGroupCaptures: Capture[] | null;
  inboxCaptures: Capture[];
  archivedCaptures: Capture[];
}

export interface BoardRefs {
  boardScrollRef: RefObject<HTMLDivElement | null>;
  boardGridRef: RefObject<HTMLDivElement | null>;
  boardListPaneRef: RefObject<HTMLDivElement | null>;
  boardDragEndAtRef: MutableRefObject<number>;
  hoveredColumnIndexRef: MutableRefObject<number>;
  recentlyCreatedIdsRef: MutableRefObject<Set<string>>;
}

const ActionsContext = createContext<BoardActions | null>(null);
const DragContext = createContext<BoardDrag | null>(null);
const ViewContext = createContext<BoardView | null>(null);
const DataContext = createContext<BoardData | null>(null);
const RefsContext = createContext<BoardRefs | null>(null);

const PROVIDER = "a BoardProvider";

export const useBoardActions = () => useProvided(ActionsContext, "useBoardActions", PROVIDER);
export const useBoardDrag = () => useProvided(DragContext, "useBoardDrag", PROVIDER);
export const useBoardView = () => useProvided(ViewContext, "useBoardView", PROVIDER);
export const useBoardData = () => useProvided(DataContext, "useBoardData", PROVIDER);
export const useBoardRefs = () => useProvided(RefsContext, "useBoardRefs", PROVIDER);

// ---- The provider ----

export interface BoardProviderProps {
  initialBoardLayout?: BoardLayout;
  initialGroups?: Group[];
  children: ReactNode;
}

interface Placement {
  dropId: string;
  column: number;
  fi: string;
}

const noGroups: Group[] = [];

/** The records of `list` with the column and order key of their placements, the others as they are. */
function placed<T extends { id: string; boardColumn: number | null; fi: string | null }>(
  list: T[],
  placements: ReadonlyMap<string, Placement>,
): T[] {
  return list.map((item) => {
    const placement = placements.get(item.id);
    return placement ? { ...item, boardColumn: placement.column, fi: placement.fi } : item;
  });
}

export function BoardProvider({ initialBoardLayout = EMPTY_BOARD_LAYOUT, initialGroups = noGroups, children }: BoardProviderProps) {
  const client = useQueryClient();
  const { activeWorkspaceId, captures, setCaptures, serverGroups, setServerGroups, capturesLoaded } = useHalviEntity();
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
  const scopedGroups = useMemo(
    () => (boardScopeId === null ? serverGroups : serverGroups.filter((group) => group.projectId === boardScopeId)),
    [serverGroups, boardScopeId],
  );
  const slotBoardItems = useMemo(
    () => buildBoardSlots(visibleCaptures, scopedGroups, columnCount),
    [visibleCaptures, scopedGroups, columnCount],
  );
  const boardSlots = useMemo(() => slotBoardItems.map((column) => column.map(dropIdOf)), [slotBoardItems]);
  const slotIndexById = useMemo(() => {
    const map = new Map<string, number>();
    boardSlots.forEach((column, index) => column.forEach((id) => map.set(id, index)));
    return map;
  }, [boardSlots]);
  const serverGroupById = useMemo(() => new Map(scopedGroups.map((group) => [group.id, group] as const)), [scopedGroups]);
  const boardGroups = useMemo(
    () => scopedGroups.filter((group) => group.captureIds.length >= 2).map((group) => group.captureIds),
    [scopedGroups],
  );
  const boardGroupByCaptureId = useMemo(() => {
    const map = new Map<string, string>();
    for (const [captureId, group] of groupByCaptureId(scopedGroups)) map.set(captureId, group.id);
    return map;
  }, [scopedGroups]);
  const selectedGroupCaptures = useMemo(
    () => selectedGroupCapturesOf(selectedGroupId, scopedGroups, captures),
    [selectedGroupId, scopedGroups, captures],
  );
  const orderedVisibleCaptures = useMemo(
    () => [...visibleCaptures].sort((a, b) => a.boardPosition - b.boardPosition),
    [visibleCaptures],
  );
  const inboxCaptures = useMemo(() => captures.filter((capture) => capture.status === "inbox"), [captures]);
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
  const current = useLatest({
    captures,
    scopedGroups,
    serverGroupById,
    slotBoardItems,
    slotIndexById,
    boardGroupByCaptureId,
    columnCount,
    columnNames: board.columnNames,
    collapsedColumns: board.collapsedColumns,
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

  const actions = useMemo<BoardActions>(() => {
    const read = () => current.current;
    // Column operations may follow one another before the next render: they read the layout and
    // the records as they are now, not as the last render saw them.
    const layoutNow = () => {
      const { columnCount: count, columnNames, collapsedColumns } = useAppStore.getState();
      return { count: Math.max(1, count), names: columnNames, collapsed: collapsedColumns };
    };
    const recordsNow = () => {
      const { activeWorkspaceId: workspaceId, boardScopeId: projectId } = read();
      const groups = client.getQueryData<Group[]>(queryKeys.groups(workspaceId)) ?? read().scopedGroups;
      return {
        captures: client.getQueryData<CapturePages>(queryKeys.captures(workspaceId, projectId))
          ? flattenCapturePages(client.getQueryData<CapturePages>(queryKeys.captures(workspaceId, projectId)))
          : read().captures,
        groups: projectId === null ? groups : groups.filter((group) => group.projectId === projectId),
      };
    };

    /** Sets column and key of captures and groups in one pass over each list, and queues them. */
    const applyPlacements = (placements: Placement[]) => {
      if (placements.length === 0) return;
      const { serverGroupById: groupsById, setCaptures: writeCaptures, setServerGroups: writeGroups } = read();
      const forCaptures = new Map<string, Placement>();
      const forGroups = new Map<string, Placement>();
      for (const placement of placements) {
        if (placement.dropId.startsWith(GROUP_DROP_PREFIX)) {
          const groupId = placement.dropId.slice(GROUP_DROP_PREFIX.length);
          if (groupsById.has(groupId)) forGroups.set(groupId, placement);
        } else forCaptures.set(placement.dropId, placement);
      }
      if (forCaptures.size > 0) writeCaptures((list) => placed(list, forCaptures));
      if (forGroups.size > 0) writeGroups((list) => placed(list, forGroups));
      for (const [id, placement] of forCaptures) positions.queue("capture", id, placement.column, placement.fi);
      for (const [id, placement] of forGroups) positions.queue("group", id, placement.column, placement.fi);
    };

    const positionsOf = (column: number) => columnPositions(read().slotBoardItems[column] ?? [], read().serverGroupById);

    /** The key for index `at` of `column` (without `exceptId`), with the placements a re-key needs. */
    const slotKey = (column: number, at: number | "end", exceptId?: string) => {
      const list = positionsOf(column).filter((position) => position.dropId !== exceptId);
      const { key, rekeyed } = keyForSlot(
        list.map((position) => position.key),
        at === "end" ? list.length : at,
      );
      const placements: Placement[] = [...rekeyed].map(([index, fi]) => ({ dropId: list[index]!.dropId, column, fi }));
      return { key, placements };
    };

    const findSlotIndexForItem = (dropId: string) => {
      const index = read().slotIndexById;
      const found = index.get(dropId);
      if (found !== undefined) return found;
      if (dropId.startsWith(GROUP_DROP_PREFIX)) return -1;
      return index.get(groupDropId(dropId)) ?? -1;
    };

    const safeKeyAfter = (key: string, fallback: string) => {
      try {
        return keyAfter(key);
      } catch {
        return fallback;
      }
    };

    const bareId = (dropId: string) => (dropId.startsWith(GROUP_DROP_PREFIX) ? dropId.slice(GROUP_DROP_PREFIX.length) : dropId);

    const moveItemToSlot: BoardActions["moveItemToSlot"] = (dropId, columnIndex, target, edge) => {
      // A capture still being created and a group still being made cannot be moved: their ids
      // mean nothing to the data server, and its answer would put them back anyway.
      if (isLocalId(bareId(dropId))) return;
      const column = clampColumn(columnIndex, read().columnCount);
      const all = positionsOf(column);
      const itemIndex = all.findIndex((position) => position.dropId === dropId);
      if (target && edge) {
        const targetIndex = all.findIndex((position) => position.dropId === target);
        if (itemIndex !== -1 && targetIndex !== -1) {
          if (target === dropId) return;
          if (edge === "after" && itemIndex === targetIndex + 1) return;
          if (edge === "before" && itemIndex === targetIndex - 1) return;
        }
      }
      const remaining = all.filter((position) => position.dropId !== dropId);
      let at = remaining.length;
      if (target && edge) {
        const k = remaining.findIndex((position) => position.dropId === target);
        at = k !== -1 ? (edge === "after" ? k + 1 : k) : edge === "before" ? 0 : remaining.length;
      }
      const { key, placements } = slotKey(column, at, dropId);
      applyPlacements([...placements, { dropId, column, fi: key }]);
    };

    const addCaptureToSlotColumn: BoardActions["addCaptureToSlotColumn"] = (captureId, columnIndex, placement = "top") => {
      const column = clampColumn(columnIndex, read().columnCount);
      const { key, placements } = slotKey(column, placement === "top" ? 0 : "end", captureId);
      applyPlacements([...placements, { dropId: captureId, column, fi: key }]);
    };

    const moveFromInboxToBoard: BoardActions["moveFromInboxToBoard"] = async (captureId, columnIndex) => {
      const { captureProjectId: projectId, setCaptureError: showError, setCaptures: writeCaptures } = read();
      if (projectId === "") {
        showError("Select a group to drop into");
        return;
      }
      if (isLocalId(captureId)) return;
      const column = clampColumn(columnIndex, read().columnCount);
      const { key, placements } = slotKey(column, 0, captureId);
      applyPlacements(placements);
      writeCaptures((list) =>
        list.map((capture) =>
          capture.id === captureId ? { ...capture, status: "ready", projectId, boardColumn: column, fi: key } : capture,
        ),
      );
      positions.queue("capture", captureId, column, key);
      try {
        await apiUpdateCapture(captureId, { status: "ready", projectId });
      } catch (error) {
        console.error("[board-layout] moveFromInboxToBoard failed:", error);
      }
    };

    const removeFromGroup: BoardActions["removeFromGroup"] = async (groupId, captureId) => {
      const state = read();
      const group = state.serverGroupById.get(groupId);
      // A group still being made is left as it is, like a capture still being created.
      if (!group || isLocalId(groupId)) return;
      const found = findSlotIndexForItem(groupDropId(groupId));
      const column = group.boardColumn ?? (found === -1 ? 0 : found);
      const groupKey = keyOf(group.fi);
      // Right below the group: between its key and the next card's, re-keying the column if the
      // two leave no room.
      const groupIndex = positionsOf(column).findIndex((position) => position.dropId === groupDropId(groupId));
      const below = slotKey(column, groupIndex === -1 ? "end" : groupIndex + 1, captureId);
      const capturePlace = { column, fi: groupIndex === -1 ? safeKeyAfter(groupKey, below.key) : below.key };
      const keyOfGroup = below.placements.find((placement) => placement.dropId === groupDropId(groupId))?.fi ?? groupKey;
      const dissolves = group.captureIds.length <= 2;
      const others = group.captureIds.filter((id) => id !== captureId);
      const placeOthers = (ids: string[]) =>
        ids.map((id): Placement => ({ dropId: id, column, fi: keyOfGroup }));

      applyPlacements([
        ...(groupIndex === -1 ? [] : below.placements),
        { dropId: captureId, ...capturePlace },
        ...(dissolves ? placeOthers(others) : []),
      ]);
      if (dissolves) state.setServerGroups((list) => list.filter((g) => g.id !== groupId));
      else state.setServerGroups((list) => list.map((g) => (g.id === groupId ? { ...g, captureIds: others } : g)));
      try {
        const { group: answer } = await apiRemoveCaptureFromGroup(groupId, captureId);
        if (!answer || answer.captureIds.length < 2) {
          const rest = (answer?.captureIds ?? group.captureIds).filter((id) => id !== captureId);
          applyPlacements(placeOthers(rest));
          read().setServerGroups((list) => list.filter((g) => g.id !== groupId));
        } else {
          read().setServerGroups((list) =>
            list.map((g) => (g.id === groupId ? { ...answer, viewMode: g.viewMode } : g)),
          );
        }
      } catch {
        const touched = [captureId, ...(dissolves ? others : [])];
        read().setCaptures((list) =>
          list.map((capture) => (touched.includes(capture.id) ? { ...capture, boardColumn: null, fi: null } : capture)),
        );
        read().setServerGroups((list) =>
          list.some((g) => g.id === groupId) ? list.map((g) => (g.id === groupId ? group : g)) : [...list, group],
        );
        for (const id of touched) positions.cancel("capture", id);
        toast.error("Failed to remove from group");
      }
    };

    const moveItemToProject: BoardActions["moveItemToProject"] = (id, type, projectId, projectName, sourceGroupId) => {
      const state = read();
      const workspaceId = state.activeWorkspaceId;
      const invalidate = (keys: readonly (readonly unknown[])[]) => {
        for (const queryKey of keys) void client.invalidateQueries({ queryKey: [...queryKey], exact: true });
      };
      if (type === "capture") {
        const capture = state.captures.find((c) => c.id === id);
        if (!capture || capture.projectId === projectId || isLocalId(id)) return;
        if (sourceGroupId) void removeFromGroup(sourceGroupId, id);
        state.setCaptures((list) =>
          list.map((c) => (c.id === id ? { ...c, projectId, boardColumn: 0, fi: "a0" } : c)),
        );
        apiUpdateCapture(id, { projectId }).then(
          () => invalidate([queryKeys.captures(workspaceId, projectId), queryKeys.captureCounts(workspaceId)]),
          (error: unknown) => console.error("[board-move] capture update failed:", error),
        );
        positions.queue("capture", id, 0, "a0");
        toast.success(`Moved to ${projectName}`);
        return;
      }
      const group = state.serverGroupById.get(id);
      // A group still being made has no id the data server knows.
      if (!group || group.projectId === projectId || isLocalId(id)) return;
      const members = new Set(group.captureIds);
      state.setCaptures((list) => list.map((c) => (members.has(c.id) ? { ...c, projectId } : c)));
      state.setServerGroups((list) =>
        list.map((g) => (g.id === id ? { ...g, projectId, boardColumn: 0, fi: "a0" } : g)),
      );
      const requests = [
        ...group.captureIds
          .filter((captureId) => !isLocalId(captureId))
          .map((captureId) =>
            apiUpdateCapture(captureId, { projectId }).catch((error: unknown) =>
              console.error("[board-move] capture update failed:", error),
            ),
          ),
        apiUpdateGroup(id, { projectId }).catch((error: unknown) => console.error("[board-move] group update failed:", error)),
      ];
      void Promise.allSettled(requests).then(() =>
        invalidate([
          queryKeys.captures(workspaceId, projectId),
          queryKeys.captureCounts(workspaceId),
          queryKeys.groups(workspaceId, projectId),
        ]),
      );
      positions.queue("group", id, 0, "a0");
      toast.success(
        group.captureIds.length === 1 ? `Moved to ${projectName}` : `Moved ${group.captureIds.length} captures to ${projectName}`,
      );
    };

    // ---- Columns ----

    const whenAllLoaded = (run: () => void) => {
      if (read().allLoaded) {
        run();
        return;
      }
      deferred.current.push({ scopeKey: read().scopeKey, run });
      setNeedsAllPages(true);
    };

    const addBoardSlot = () => {
      const { count, names } = layoutNow();
      const nextNames = [...names, ""];
      const store = useAppStore.getState();
      store.setColumnCount(count + 1);
      store.setColumnNames(nextNames);
      persistBoardLayout(count + 1, nextNames);
    };

    const renameColumn = (index: number, name: string) => {
      const { count, names } = layoutNow();
      if (index < 0 || index >= count) return;
      const nextNames = Array.from({ length: Math.max(names.length, index + 1) }, (_, i) => names[i] ?? "");
      nextNames[index] = name;
      useAppStore.getState().setColumnNames(nextNames);
      persistBoardLayout(count, nextNames);
    };

    /** Every loaded capture and scope group whose (clamped) column moves, keeping its key. */
    const remapColumns = (newIndexOf: readonly number[], skip: ReadonlySet<string> = new Set()) => {
      const { captures: list, groups } = recordsNow();
      const { count } = layoutNow();
      const placements: Placement[] = [];
      for (const capture of list) {
        if (capture.boardColumn === null || capture.boardColumn === undefined || skip.has(capture.id)) continue;
        const next = newIndexOf[clampColumn(capture.boardColumn, count)]!;
        if (next !== capture.boardColumn) placements.push({ dropId: capture.id, column: next, fi: keyOf(capture.fi) });
      }
      for (const group of groups) {
        if (group.boardColumn === null || group.boardColumn === undefined || skip.has(groupDropId(group.id))) continue;
        const next = newIndexOf[clampColumn(group.boardColumn, count)]!;
        if (next !== group.boardColumn) placements.push({ dropId: groupDropId(group.id), column: next, fi: keyOf(group.fi) });
      }
      return placements;
    };

    const reorderColumns = (from: number, to: number) => {
      const { count } = layoutNow();
      if (from === to || from < 0 || to < 0 || from >= count || to >= count) return;
      whenAllLoaded(() => {
        const { count: n, names, collapsed } = layoutNow();
        const plan = planColumnReorder(from, to, n, names, collapsed);
        const store = useAppStore.getState();
        store.setColumnNames(plan.names);
        store.setCollapsedColumns(plan.collapsed);
        applyPlacements(remapColumns(plan.newIndexOf));
        persistBoardLayout(n, plan.names);
      });
    };

    const removeBoardSlot = (index: number) => {
      const { count } = layoutNow();
      if (count <= 1 || index < 0 || index >= count) return;
      whenAllLoaded(() => {
        const { count: n, names, collapsed } = layoutNow();
        const { captures: list, groups } = recordsNow();
        const plan = planColumnRemoval(index, n, names, collapsed);
        // Every loaded card counts here, also those a filter hides, so none is left in a column
        // that no longer exists.
        const slots = buildBoardSlots(list, groups, n);
        const groupsById = new Map(groups.map((group) => [group.id, group] as const));
        const receivingList = columnPositions(slots[plan.receiving]!, groupsById);
        const moving = columnPositions(slots[index]!, groupsById);
        const target = plan.newIndexOf[index]!;
        const receivingKeys = receivingList.map((position) => position.key);
        const placements: Placement[] = [];
        let last: string | null = receivingKeys.length > 0 ? receivingKeys[receivingKeys.length - 1]! : null;
        try {
          if (last !== null) keyAfter(last);
        } catch {
          const rekeyed = rekeyColumn(receivingKeys);
          for (const [i, fi] of rekeyed) placements.push({ dropId: receivingList[i]!.dropId, column: target, fi });
          const repaired = receivingKeys.map((key, i) => rekeyed.get(i) ?? key);
          last = repaired[repaired.length - 1] ?? null;
        }
        const handled = new Set<string>(placements.map((placement) => placement.dropId));
        for (const position of moving) {
          last = keyAfter(last);
          placements.push({ dropId: position.dropId, column: target, fi: last });
          handled.add(position.dropId);
        }
        // Cards of the removed column that do not show as items (a group with one loaded member)
        // still go with it.
        const remap = plan.newIndexOf;
        placements.push(...remapColumns(remap, handled));
        const store = useAppStore.getState();
        if (plan.collapsedChanged) store.setCollapsedColumns(plan.collapsed);
        store.setColumnNames(plan.names);
        store.setColumnCount(n - 1);
        applyPlacements(placements);
        persistBoardLayout(n - 1, plan.names);
      });
    };

    // ---- Creating ----

    const createCaptureWithAnimation = async (request: CaptureCreateRequest) => {
      const state = read();
      const status = request.status ?? (state.isBoardAvailable ? "ready" : "inbox");
      const projectId = state.captureProjectId !== "" ? state.captureProjectId : null;
      const id = pendingCaptureId();
      state.setCaptures((list) => [pendingCapture(id, request, status, projectId), ...list]);
      if (request.image) registerPendingImage(id, request.image);
      const withoutPending = () => {
        revokePendingImage(id);
        read().setCaptures((list) => list.filter((capture) => capture.id !== id));
      };
      const { targetColumn: _targetColumn, ...input } = request;
      try {
        const created = await state.createCaptureDirectly(projectId, { ...input, status });
        withoutPending();
        if (created) {
          recentlyCreatedIdsRef.current.add(created.id);
          setTimeout(() => recentlyCreatedIdsRef.current.delete(created.id), CREATED_CAPTURE_GLOW_MS);
        }
        return created;
      } catch {
        withoutPending();
        return null;
      }
    };

    return {
      moveItemToSlot,
      findSlotIndexForItem,
      removeFromGroup,
      renameColumn,
      reorderColumns,
      addBoardSlot,
      removeBoardSlot,
      addCaptureToSlotColumn,
      moveFromInboxToBoard,
      moveItemToProject,
      resetBoardDragState: () => {
        boardDragEndAtRef.current = Date.now();
        useAppStore.getState().resetBoardDragState();
      },
      updateGroupMeta: (groupId, partial) => useAppStore.getState().updateGroupMeta(groupId, partial),
      createCaptureWithAnimation,
      handleBoardMouseMove: (event) => {
        const count = read().columnCount;
        const grid = boardGridRef.current;
        if (count === 0 || !grid) return;
        const x = event.clientX - grid.getBoundingClientRect().left;
        const width = grid.scrollWidth / count;
        hoveredColumnIndexRef.current = Math.max(0, Math.min(Math.floor(x / width), count - 1));
      },
      flushPendingPositions: () => positions.flush(),
    };
  }, [client, positions, persistBoardLayout]);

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
        if (!groupViewModes.current.has(groupId)) return;
        current.current.setServerGroups((list) => list.map((g) => (g.id === groupId ? { ...g, viewMode: mode } : g)));
        if (isLocalId(groupId)) return;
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
