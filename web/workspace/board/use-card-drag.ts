// Board cards as drag sources and drop targets: a capture or group card, a capture inside a group,
// and a group's tile area. The board's monitor (use-board-drag-monitor) decides what a drop does.
import { combine } from "@atlaskit/pragmatic-drag-and-drop/combine";
import { draggable, dropTargetForElements, monitorForElements } from "@atlaskit/pragmatic-drag-and-drop/element/adapter";
import { useEffect, useState, type RefObject } from "react";
import { groupDropId } from "../model/board-items";
import { closestEdgeOf, dropZoneFor, type ClosestEdge, type DropZone } from "./board-drag-rules";

export type ItemType = "capture" | "group";

export interface CardDragData {
  type: "card";
  cardId: string;
  itemType: ItemType;
  columnIndex: number;
  /** The group a capture is dragged out of; absent for a card on the board. */
  groupId?: string;
  [key: string | symbol]: unknown;
}

export interface CardTargetData {
  type: "card-target" | "merge-target";
  cardId: string;
  itemType: ItemType;
  edge?: ClosestEdge;
  /** Set on a capture inside a group: the group it belongs to. */
  inGroupId?: string;
  [key: string | symbol]: unknown;
}

type DragRecord = Record<string | symbol, unknown>;
export const isCardDrag = (data: DragRecord): data is CardDragData => data.type === "card";

/** The drop id of the board card being dragged, while one is. */
export function useDraggedCardId(): string | null {
  const [draggedId, setDraggedId] = useState<string | null>(null);
  useEffect(
    () =>
      monitorForElements({
        canMonitor: ({ source }) => isCardDrag(source.data),
        onDragStart: ({ source }) => {
          const data = source.data as CardDragData;
          setDraggedId(data.itemType === "group" ? groupDropId(data.cardId) : data.cardId);
        },
        onDrop: () => setDraggedId(null),
      }),
    [],
  );
  return draggedId;
}

// The last drop-zone answer per card element, for the merge zone's hysteresis.
const lastZones = new WeakMap<Element, DropZone>();

/** Clears the page's text selection, so a press that starts a drag does not drag selected text. */
const clearSelection = () => window.getSelection()?.removeAllRanges();

function useClearSelectionOnPress(element: RefObject<HTMLElement | null>, enabled: boolean) {
  useEffect(() => {
    const node = element.current;
    if (!node || !enabled) return;
    node.addEventListener("pointerdown", clearSelection);
    return () => node.removeEventListener("pointerdown", clearSelection);
  }, [element, enabled]);
}

/**
 * A capture or group card on the board: dragged by `handle` (the whole card when absent), and a
 * drop target for every other card but its own members.
 */
export function useBoardCardDrag({
  element,
  handle,
  cardId,
  itemType,
  columnIndex,
  enabled,
}: {
  element: RefObject<HTMLElement | null>;
  handle?: RefObject<HTMLElement | null>;
  cardId: string;
  itemType: ItemType;
  columnIndex: number;
  enabled: boolean;
}) {
  useClearSelectionOnPress(handle ?? element, enabled);
  useEffect(() => {
    const node = element.current;
    if (!node || !enabled) return;
    return combine(
      draggable({
        element: node,
        dragHandle: handle?.current ?? undefined,
        getInitialData: (): CardDragData => ({ type: "card", cardId, itemType, columnIndex }),
      }),
      dropTargetForElements({
        element: node,
        canDrop: ({ source }) => {
          if (!isCardDrag(source.data)) return false;
          if (source.data.cardId === cardId) return false;
          return !(itemType === "group" && source.data.groupId === cardId);
        },
        getData: ({ input }): CardTargetData => {
          const box = node.getBoundingClientRect();
          const zone = dropZoneFor(box.height, input.clientY - box.top, lastZones.get(node));
          if (box.height >= 60) lastZones.set(node, zone);
          if (zone === "merge") return { type: "merge-target", cardId, itemType };
          return { type: "card-target", cardId, itemType, edge: closestEdgeOf(input.clientY, box.top, box.height) };
        },
      }),
    );
  }, [element, handle, cardId, itemType, columnIndex, enabled]);
}

/**
 * A capture inside a group: dragged out with its group's id, and a drop target for the other
 * captures of the same group. `onOver` marks it while such a drag is over it (null: left).
 */
export function useGroupMemberDrag({
  element,
  captureId,
  groupId,
  columnIndex,
  enabled,
  onOver,
}: {
  element: RefObject<HTMLElement | null>;
  captureId: string;
  groupId: string;
  columnIndex: number;
  enabled: boolean;
  onOver: (node: HTMLElement, edge: ClosestEdge | null) => void;
}) {
  useClearSelectionOnPress(element, enabled);
  useEffect(() => {
    const node = element.current;
    if (!node || !enabled) return;
    const edgeOf = (data: DragRecord) => (data.edge as ClosestEdge | undefined) ?? null;
    return combine(
      draggable({
        element: node,
        getInitialData: (): CardDragData => ({ type: "card", cardId: captureId, itemType: "capture", columnIndex, groupId }),
      }),
      dropTargetForElements({
        element: node,
        canDrop: ({ source }) => isCardDrag(source.data) && source.data.groupId === groupId && source.data.cardId !== captureId,
        getData: ({ input }): CardTargetData => {
          const box = node.getBoundingClientRect();
          return { type: "card-target", cardId: captureId, itemType: "capture", inGroupId: groupId, edge: closestEdgeOf(input.clientY, box.top, box.height) };
        },
        onDragEnter: ({ self }) => onOver(node, edgeOf(self.data)),
        onDrag: ({ self }) => onOver(node, edgeOf(self.data)),
        onDragLeave: () => onOver(node, null),
        onDrop: () => onOver(node, null),
      }),
    );
  }, [element, captureId, groupId, columnIndex, enabled, onOver]);
}

/** A group's tile area: takes its own captures, so dropping between tiles keeps them in the group. */
export function useGroupAreaDrop(element: RefObject<HTMLElement | null>, groupId: string, enabled: boolean) {
  useEffect(() => {
    const node = element.current;
    if (!node || !enabled) return;
    return dropTargetForElements({
      element: node,
      canDrop: ({ source }) => isCardDrag(source.data) && source.data.groupId === groupId,
      getData: () => ({ type: "group-area", groupId }),
    });
  }, [element, groupId, enabled]);
}
