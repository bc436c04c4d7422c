// What the board provider offers, in five contexts so that a drag renders only what reads drag
// state: the operations, the drag, the view settings, the derived data and the DOM references.
import { createContext, type MouseEvent as ReactMouseEvent, type MutableRefObject, type RefObject } from "react";
import type { GroupMeta } from "../../foundation/app-store";
import { useProvided } from "../../foundation/provided";
import type { Capture, Group, GroupViewMode } from "../../foundation/records";
import type { BoardItem } from "./board-items";
import type { SlotEdge, SlotPlacement } from "./board-operations";
import type { CaptureCreateRequest } from "./pending-captures";

/**
 * What is done to groups: by the drag and drop, the card and group menus and the group viewer.
 * Each changes the records at once, and puts them back with an error toast when the data server
 * refuses. A group still being made (`isGroupBeingMade`, a `temp-` id) is left alone by all of
 * them until the real group replaces it: its card should offer no drag, drop, menu or view toggle.
 */
export interface GroupActions {
  /**
   * A capture dropped on a plain capture makes a group in that capture's place; dropped on a group
   * (or a capture of one), it joins that group. The target is a capture id, a group id or a
   * `group:` drop id.
   */
  groupBoardCaptureIntoGroup: (captureId: string, targetId: string) => Promise<void>;
  /**
   * A group dropped on a group (or a capture of one) adds its stack after the target's; dropped on
   * a plain capture, it makes one group of the two in the capture's place.
   */
  mergeBoardGroupIntoTarget: (groupId: string, targetId: string) => Promise<void>;
  /** The capture lands right below its group; a group of two dissolves in place. */
  removeFromGroup: (groupId: string, captureId: string) => Promise<void>;
  /** The members take the group's place in stack order. */
  ungroupAll: (groupId: string) => Promise<void>;
  /** The group goes and its members are archived. */
  deleteGroup: (groupId: string) => Promise<void>;
  /** The listed members first in that order, then any left out. */
  reorderGroupCaptures: (groupId: string, captureIds: string[]) => Promise<void>;
  /** A title or notes edit; saved 800 ms after the last one. */
  updateGroupMeta: (groupId: string, partial: Partial<GroupMeta>) => void;
}

export interface BoardActions extends GroupActions {
  moveItemToSlot: (dropId: string, column: number, targetDropId?: string | null, edge?: SlotEdge | null) => void;
  findSlotIndexForItem: (dropId: string) => number;
  renameColumn: (index: number, name: string) => void;
  reorderColumns: (from: number, to: number) => void;
  addBoardSlot: () => void;
  removeBoardSlot: (index: number) => void;
  addCaptureToSlotColumn: (captureId: string, column: number, placement?: SlotPlacement) => void;
  moveFromInboxToBoard: (captureId: string, column: number) => Promise<void>;
  moveItemToProject: (id: string, type: "capture" | "group", projectId: string, projectName: string, sourceGroupId?: string | null) => void;
  resetBoardDragState: () => void;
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

export const ActionsContext = createContext<BoardActions | null>(null);
export const DragContext = createContext<BoardDrag | null>(null);
export const ViewContext = createContext<BoardView | null>(null);
export const DataContext = createContext<BoardData | null>(null);
export const RefsContext = createContext<BoardRefs | null>(null);

const PROVIDER = "a BoardProvider";

export const useBoardActions = () => useProvided(ActionsContext, "useBoardActions", PROVIDER);
export const useBoardDrag = () => useProvided(DragContext, "useBoardDrag", PROVIDER);
export const useBoardView = () => useProvided(ViewContext, "useBoardView", PROVIDER);
export const useBoardData = () => useProvided(DataContext, "useBoardData", PROVIDER);
export const useBoardRefs = () => useProvided(RefsContext, "useBoardRefs", PROVIDER);
