// What the board provider offers, in five contexts so that a drag renders only what reads drag
// state: the operations, the drag, the view settings, the derived data and the DOM references.
import { createContext, type MouseEvent as ReactMouseEvent, type MutableRefObject, type RefObject } from "react";
import type { GroupMeta } from "../foundation/app-store";
import { useProvided } from "../foundation/provided";
import type { Capture, Group, GroupViewMode } from "../foundation/records";
import type { BoardItem } from "./board-items";
import type { SlotEdge, SlotPlacement } from "./board-operations";
import type { CaptureCreateRequest } from "./pending-captures";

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
