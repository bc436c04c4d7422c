// The board's operations wired to the page: each runs its plain function of board-operations over
// the records as they are now, writes the answer to the cache, queues the positions, sends the
// requests and shows the toasts. Built once per provider, so the operations keep their identity.
import type { QueryClient } from "@tanstack/react-query";
import type { MutableRefObject, RefObject } from "react";
import { toast } from "sonner";
import { apiUpdateCapture, apiUpdateGroup } from "../../foundation/api-client";
import { useAppStore } from "../../foundation/app-store";
import { flattenCapturePages, queryKeys, type CapturePages } from "../../foundation/query-cache";
import type { Group } from "../../foundation/records";
import type { BoardActions } from "./board-context";
import type { BoardNow } from "./board-now";
import { GROUP_DROP_PREFIX, groupDropId, isLocalId } from "./board-items";
import {
  addToColumn,
  capturesInProject,
  columnRemoval,
  columnReorder,
  groupInProject,
  inboxToBoard,
  movedToProjectText,
  movesToProject,
  moveToSlot,
  placed,
  placementsByKind,
  readyOnBoard,
  withCapture,
  type BoardRecords,
  type BoardSlots,
  type ColumnLayout,
  type Placement,
} from "./board-operations";
import { createGroupActions } from "./group-actions";
import { pendingCapture, pendingCaptureId, registerPendingImage, revokePendingImage } from "./pending-captures";
import type { PositionQueue } from "./position-queue";

export type { BoardNow } from "./board-now";

const CREATED_CAPTURE_GLOW_MS = 400;
/** Said when a capture should go to the board while no project is open to take it. */
export const NO_PROJECT_TO_DROP_INTO = "Select a group to drop into";

export interface BoardWiring {
  client: QueryClient;
  positions: PositionQueue;
  persistBoardLayout: (count: number, names: string[]) => void;
  now: () => BoardNow;
  /** Runs a column operation once every page of the scope is loaded. */
  whenAllLoaded: (run: () => void) => void;
  boardGridRef: RefObject<HTMLDivElement | null>;
  boardDragEndAtRef: MutableRefObject<number>;
  hoveredColumnIndexRef: MutableRefObject<number>;
  recentlyCreatedIdsRef: MutableRefObject<Set<string>>;
}

export function createBoardActions(wiring: BoardWiring): BoardActions {
  const { client, positions, persistBoardLayout, now: read, whenAllLoaded } = wiring;

  const slots = (): BoardSlots => {
    const state = read();
    return { slots: state.slotBoardItems, groupsById: state.serverGroupById, columnCount: state.columnCount };
  };
  // Column operations may follow one another before the next render: they read the layout and the
  // records as they are now, not as the last render saw them.
  const layoutNow = (): ColumnLayout & { names: string[] } => {
    const { columnCount: count, columnNames, collapsedColumns } = useAppStore.getState();
    return { count: Math.max(1, count), names: columnNames, collapsed: collapsedColumns };
  };
  const recordsNow = (): BoardRecords => {
    const { activeWorkspaceId: workspaceId, boardScopeId: projectId, captures, scopedGroups } = read();
    const groups = client.getQueryData<Group[]>(queryKeys.groups(workspaceId)) ?? scopedGroups;
    const pages = client.getQueryData<CapturePages>(queryKeys.captures(workspaceId, projectId));
    return {
      captures: pages ? flattenCapturePages(pages) : captures,
      groups: projectId === null ? groups : groups.filter((group) => group.projectId === projectId),
    };
  };

  /** Sets column and key of captures and groups in one pass over each list, and queues them. */
  const applyPlacements = (placements: readonly Placement[]) => {
    if (placements.length === 0) return;
    const { serverGroupById, setCaptures, setServerGroups } = read();
    const byKind = placementsByKind(placements, serverGroupById);
    if (byKind.captures.size > 0) setCaptures((list) => placed(list, byKind.captures));
    if (byKind.groups.size > 0) setServerGroups((list) => placed(list, byKind.groups));
    for (const [id, placement] of byKind.captures) positions.queue("capture", id, placement.column, placement.fi);
    for (const [id, placement] of byKind.groups) positions.queue("group", id, placement.column, placement.fi);
  };

  const findSlotIndexForItem = (dropId: string) => {
    const index = read().slotIndexById;
    const found = index.get(dropId);
    if (found !== undefined) return found;
    if (dropId.startsWith(GROUP_DROP_PREFIX)) return -1;
    return index.get(groupDropId(dropId)) ?? -1;
  };

  const moveFromInboxToBoard: BoardActions["moveFromInboxToBoard"] = async (captureId, column) => {
    const { captureProjectId: projectId, setCaptureError, setCaptures, inboxCaptures, activeWorkspaceId: workspaceId } = read();
    if (projectId === "") {
      setCaptureError(NO_PROJECT_TO_DROP_INTO);
      return;
    }
    if (isLocalId(captureId)) return;
    const move = inboxToBoard(slots(), captureId, column);
    applyPlacements(move.placements);
    // An inbox capture of another project joins the board's list as it lands.
    const record = inboxCaptures.find((capture) => capture.id === captureId);
    setCaptures((list) => readyOnBoard(withCapture(list, record), captureId, projectId, move.column, move.fi));
    positions.queue("capture", captureId, move.column, move.fi);
    try {
      await apiUpdateCapture(captureId, { status: "ready", projectId });
      // The capture now counts in its new project, and the inbox is read again as the server has it.
      for (const queryKey of [queryKeys.captureCounts(workspaceId), queryKeys.inboxCaptures(workspaceId)]) {
        void client.invalidateQueries({ queryKey, exact: true });
      }
    } catch (error) {
      console.error("[board-layout] moveFromInboxToBoard failed:", error);
    }
  };

  const groups = createGroupActions({
    client,
    positions,
    now: read,
    slots,
    applyPlacements,
    findSlotIndexForItem,
    recentlyCreatedIdsRef: wiring.recentlyCreatedIdsRef,
  });
  const { removeFromGroup } = groups;

  const moveItemToProject: BoardActions["moveItemToProject"] = (id, type, projectId, projectName, sourceGroupId) => {
    const state = read();
    const workspaceId = state.activeWorkspaceId;
    const invalidate = (keys: readonly (readonly unknown[])[]) => {
      for (const queryKey of keys) void client.invalidateQueries({ queryKey: [...queryKey], exact: true });
    };
    if (type === "capture") {
      if (!movesToProject(state.captures.find((c) => c.id === id), projectId)) return;
      if (sourceGroupId) void removeFromGroup(sourceGroupId, id);
      state.setCaptures((list) => capturesInProject(list, new Set([id]), projectId, true));
      apiUpdateCapture(id, { projectId }).then(
        () => invalidate([queryKeys.captures(workspaceId, projectId), queryKeys.captureCounts(workspaceId)]),
        (error: unknown) => console.error("[board-move] capture update failed:", error),
      );
      positions.queue("capture", id, 0, "a0");
      toast.success(movedToProjectText(projectName, 1));
      return;
    }
    const group = state.serverGroupById.get(id);
    if (!group || !movesToProject(group, projectId)) return;
    state.setCaptures((list) => capturesInProject(list, new Set(group.captureIds), projectId, false));
    state.setServerGroups((list) => groupInProject(list, id, projectId));
    const requests = [
      ...group.captureIds
        .filter((captureId) => !isLocalId(captureId))
        .map((captureId) =>
          apiUpdateCapture(captureId, { projectId }).catch((error: unknown) => console.error("[board-move] capture update failed:", error)),
        ),
      apiUpdateGroup(id, { projectId }).catch((error: unknown) => console.error("[board-move] group update failed:", error)),
    ];
    void Promise.allSettled(requests).then(() =>
      invalidate([queryKeys.captures(workspaceId, projectId), queryKeys.captureCounts(workspaceId), queryKeys.groups(workspaceId, projectId)]),
    );
    positions.queue("group", id, 0, "a0");
    toast.success(movedToProjectText(projectName, group.captureIds.length));
  };

  // ---- Columns ----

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

  const reorderColumns = (from: number, to: number) => {
    const { count } = layoutNow();
    if (from === to || from < 0 || to < 0 || from >= count || to >= count) return;
    whenAllLoaded(() => {
      const layout = layoutNow();
      const { plan, placements } = columnReorder(recordsNow(), layout, from, to);
      const store = useAppStore.getState();
      store.setColumnNames(plan.names);
      store.setCollapsedColumns(plan.collapsed);
      applyPlacements(placements);
      persistBoardLayout(layout.count, plan.names);
    });
  };

  const removeBoardSlot = (index: number) => {
    const { count } = layoutNow();
    if (count <= 1 || index < 0 || index >= count) return;
    whenAllLoaded(() => {
      const layout = layoutNow();
      const { plan, placements } = columnRemoval(recordsNow(), layout, index);
      const store = useAppStore.getState();
      if (plan.collapsedChanged) store.setCollapsedColumns(plan.collapsed);
      store.setColumnNames(plan.names);
      store.setColumnCount(layout.count - 1);
      applyPlacements(placements);
      persistBoardLayout(layout.count - 1, plan.names);
    });
  };

  // ---- Creating ----

  const createCaptureWithAnimation: BoardActions["createCaptureWithAnimation"] = async (request) => {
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
        wiring.recentlyCreatedIdsRef.current.add(created.id);
        setTimeout(() => wiring.recentlyCreatedIdsRef.current.delete(created.id), CREATED_CAPTURE_GLOW_MS);
      }
      return created;
    } catch {
      withoutPending();
      return null;
    }
  };

  return {
    moveItemToSlot: (dropId, column, target, edge) => applyPlacements(moveToSlot(slots(), dropId, column, target, edge)),
    findSlotIndexForItem,
    ...groups,
    renameColumn,
    reorderColumns,
    addBoardSlot,
    removeBoardSlot,
    addCaptureToSlotColumn: (captureId, column, placement = "top") => applyPlacements(addToColumn(slots(), captureId, column, placement)),
    moveFromInboxToBoard,
    moveItemToProject,
    resetBoardDragState: () => {
      wiring.boardDragEndAtRef.current = Date.now();
      useAppStore.getState().resetBoardDragState();
    },
    createCaptureWithAnimation,
    handleBoardMouseMove: (event) => {
      const count = read().columnCount;
      const grid = wiring.boardGridRef.current;
      if (count === 0 || !grid) return;
      const x = event.clientX - grid.getBoundingClientRect().left;
      const width = grid.scrollWidth / count;
      wiring.hoveredColumnIndexRef.current = Math.max(0, Math.min(Math.floor(x / width), count - 1));
    },
    flushPendingPositions: () => positions.flush(),
  };
}
