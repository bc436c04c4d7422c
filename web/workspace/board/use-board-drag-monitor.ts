// The board's one watcher of card drags: it marks the hovered column and the merge target, moves the
// placeholder as the pointer goes, and on drop runs the board or group operation the drop means.
// Marks are set on the DOM directly and everything is read through references, so a drag renders
// nothing and the monitor is installed once.
import { monitorForElements } from "@atlaskit/pragmatic-drag-and-drop/element/adapter";
import { announce, cleanup as cleanupAnnouncer } from "@atlaskit/pragmatic-drag-and-drop-live-region";
import { useEffect, type RefObject } from "react";
import { flushSync } from "react-dom";
import { useLatest } from "../../foundation/use-latest";
import { dropIdOf, groupDropId } from "../model/board-items";
import type { SlotEdge } from "../model/board-operations";
import { useBoardActions, useBoardData, useBoardDrag, useBoardView } from "../model/board-provider";
import { captureLabel, columnLabel, groupLabel, reorderedWithinGroup, type ClosestEdge } from "./board-drag-rules";
import { createDropPlaceholder } from "./drop-placeholder";
import { noteMemberPlaces } from "./member-slide";
import { isCardDrag, type CardDragData, type CardTargetData } from "./use-card-drag";

const PLACEHOLDER_CLEAR_MS = 150;

interface Placeholder {
  /** A capture id or a bare group id. */
  overId: string;
  position: SlotEdge;
}

interface DropTargetRecord {
  data: Record<string | symbol, unknown>;
  element: Element;
}

const edgeToPosition = (edge: ClosestEdge): SlotEdge => (edge === "top" ? "before" : "after");

function setMark(previous: Element | null, next: Element | null, attribute: string): Element | null {
  if (previous !== next) previous?.removeAttribute(attribute);
  next?.setAttribute(attribute, "true");
  return next;
}

function useBoardNow() {
  return useLatest({ actions: useBoardActions(), data: useBoardData(), view: useBoardView(), drag: useBoardDrag() });
}

const itemDropId = (id: string, isGroup: boolean) => (isGroup ? groupDropId(id) : id);

export function useBoardDragMonitor(wrapper: RefObject<HTMLElement | null>) {
  const latest = useBoardNow();

  useEffect(() => {
    const placeholderElement = createDropPlaceholder();
    let dragged: { data: CardDragData; sourceGroup: string | null; height: number; label: string } | null = null;
    let placeholder: Placeholder | null = null;
    let mergeMark: Element | null = null;
    let columnMark: Element | null = null;
    let clearTimer: ReturnType<typeof setTimeout> | null = null;
    let lastSignature = "";

    const now = () => latest.current;
    const isGroupId = (id: string) => now().data.serverGroupById.has(id);
    const columnItemIds = (column: number) => (now().data.slotBoardItems[column] ?? []).map(dropIdOf);
    const wrapperOf = (overId: string) =>
      wrapper.current?.querySelector<HTMLElement>(`[data-card-wrapper-id="${CSS.escape(itemDropId(overId, isGroupId(overId)))}"]`) ?? null;
    const groupOfCapture = (captureId: string) => now().data.boardGroupByCaptureId.get(captureId) ?? null;
    /** A capture of the group, or the group itself. */
    const belongsTo = (id: string, groupId: string) => id === groupId || groupOfCapture(id) === groupId;

    const clearPlaceholder = () => {
      placeholder = null;
      placeholderElement.clear();
    };
    const showPlaceholder = (next: Placeholder) => {
      if (placeholder?.overId === next.overId && placeholder.position === next.position) return;
      placeholder = next;
      const target = wrapperOf(next.overId);
      if (target && dragged) placeholderElement.show(target, next.position, dragged.height);
    };
    const cancelClearTimer = () => {
      if (clearTimer !== null) clearTimeout(clearTimer);
      clearTimer = null;
    };
    const clearMarks = () => {
      cancelClearTimer();
      mergeMark = setMark(mergeMark, null, "data-is-merge-target");
      columnMark = setMark(columnMark, null, "data-is-over");
      clearPlaceholder();
    };

    /** The drop would leave the card where it is: right below the card above it, or above the one below. */
    const changesNothing = (columnIndex: number, targetDropId: string, edge: ClosestEdge) => {
      if (!dragged || dragged.sourceGroup) return false;
      const ids = columnItemIds(columnIndex);
      const own = ids.indexOf(itemDropId(dragged.data.cardId, dragged.data.itemType === "group"));
      const target = ids.indexOf(targetDropId);
      if (own === -1 || target === -1) return false;
      return (target === own - 1 && edge === "bottom") || (target === own + 1 && edge === "top");
    };

    const pointerInsideSourceGroup = (x: number, y: number) => {
      if (!dragged?.sourceGroup) return false;
      const box = wrapperOf(dragged.sourceGroup)?.getBoundingClientRect();
      return !!box && x >= box.left && x <= box.right && y >= box.top && y <= box.bottom;
    };

    const onTargetsChange = (targets: DropTargetRecord[], x: number, y: number) => {
      if (!dragged) return;
      const innermost = targets[0];
      const signature = targets.map((target) => `${String(target.data.type)}:${String(target.data.cardId ?? target.data.columnIndex ?? "")}:${String(target.data.edge ?? "")}`).join("|");
      // Pointer moves inside the same targets only matter for a column's empty space.
      if (signature === lastSignature && innermost?.data.type !== "column") return;
      lastSignature = signature;

      const column = targets.find((target) => target.data.type === "column");
      columnMark = setMark(columnMark, column?.element ?? null, "data-is-over");
      if (!innermost) {
        mergeMark = setMark(mergeMark, null, "data-is-merge-target");
        if (clearTimer === null) clearTimer = setTimeout(() => ((clearTimer = null), clearPlaceholder()), PLACEHOLDER_CLEAR_MS);
        return;
      }
      cancelClearTimer();
      if (targets.some((target) => target.data.type === "sidebar-project-drop")) {
        clearMarks();
        return;
      }
      const data = innermost.data;
      if (data.type === "merge-target") {
        mergeMark = setMark(mergeMark, innermost.element, "data-is-merge-target");
        clearPlaceholder();
        return;
      }
      mergeMark = setMark(mergeMark, null, "data-is-merge-target");
      if (data.type === "card-target") {
        const target = data as CardTargetData;
        const edge = target.edge ?? "top";
        if (target.cardId === dragged.data.cardId) clearPlaceholder();
        else if (dragged.sourceGroup && (target.inGroupId === dragged.sourceGroup || groupOfCapture(target.cardId) === dragged.sourceGroup)) {
          // The group draws its own mark; only the record is kept.
          placeholderElement.clear();
          placeholder = { overId: target.cardId, position: edgeToPosition(edge) };
        } else {
          const columnIndex = typeof column?.data.columnIndex === "number" ? column.data.columnIndex : -1;
          if (changesNothing(columnIndex, itemDropId(target.cardId, target.itemType === "group"), edge)) clearPlaceholder();
          else showPlaceholder({ overId: target.cardId, position: edgeToPosition(edge) });
        }
        return;
      }
      if (data.type !== "column") return;
      const columnIndex = data.columnIndex as number;
      const ids = columnItemIds(columnIndex);
      if (placeholder && now().actions.findSlotIndexForItem(itemDropId(placeholder.overId, isGroupId(placeholder.overId))) !== columnIndex) {
        // Next to a capture of the source group the record belongs to the group, not a column.
        const inSourceGroup = dragged.sourceGroup !== null && belongsTo(placeholder.overId, dragged.sourceGroup);
        if (!inSourceGroup || !pointerInsideSourceGroup(x, y)) clearPlaceholder();
      } else if (placeholder && dragged.sourceGroup && belongsTo(placeholder.overId, dragged.sourceGroup) && !pointerInsideSourceGroup(x, y)) {
        clearPlaceholder();
      }
      if (placeholder) return;
      const last = ids[ids.length - 1];
      if (!last) return;
      if (last === itemDropId(dragged.data.cardId, dragged.data.itemType === "group")) return;
      if (dragged.sourceGroup && last === groupDropId(dragged.sourceGroup) && pointerInsideSourceGroup(x, y)) return;
      showPlaceholder({ overId: last.startsWith("group:") ? last.slice(6) : last, position: "after" });
    };

    const labelOf = (id: string, group: boolean) =>
      group ? groupLabel(id, now().data.groupMetaMap) : captureLabel(id, now().data.orderedVisibleCaptures);

    const reorderInGroup = (groupId: string, captureId: string, targetId: string) => {
      const members = now().data.serverGroupById.get(groupId)?.captureIds ?? [];
      const next = reorderedWithinGroup(members, captureId, targetId);
      if (next) {
        // The group card slides its captures from where they stand now.
        noteMemberPlaces(groupId, wrapperOf(groupId));
        void now().actions.reorderGroupCaptures(groupId, next);
      }
      return next !== null;
    };

    /** Takes the capture out of its group and renders, so that the move after it sees the group without it. */
    const leaveGroup = (groupId: string, captureId: string) => {
      flushSync(() => void now().actions.removeFromGroup(groupId, captureId));
    };

    const onDrop = (targets: DropTargetRecord[]) => {
      const record = placeholder;
      const drag = dragged;
      clearMarks();
      dragged = null;
      lastSignature = "";
      const { actions, drag: boardDrag, data, view } = now();
      boardDrag.setIsBoardDragging(false);
      actions.resetBoardDragState();
      if (!drag) return;

      const { cardId, itemType, columnIndex: startColumn } = drag.data;
      const isGroup = itemType === "group";
      const label = drag.label;
      // A member shown alone (its partner filtered out or elsewhere) is dragged as a plain card, but
      // still leaves its group when it moves.
      const sourceGroup = isGroup ? null : (drag.sourceGroup ?? groupOfCapture(cardId));
      const dropId = itemDropId(cardId, isGroup);
      const innermost = targets[0];
      if (!innermost) {
        announce("Drop cancelled.");
        return;
      }
      const sidebar = targets.find((target) => target.data.type === "sidebar-project-drop");
      if (sidebar) {
        const projectId = String(sidebar.data.projectId);
        const projectName = String(sidebar.data.projectName);
        actions.moveItemToProject(cardId, itemType, projectId, projectName, drag.data.groupId ?? null);
        announce(`Dropped ${label}. Moved to project ${projectName}.`);
        return;
      }
      const target = innermost.data;
      if (target.type === "merge-target") {
        const targetId = String(target.cardId);
        const targetIsGroup = target.itemType === "group";
        if (targetId === cardId) return;
        if (sourceGroup && belongsTo(targetId, sourceGroup)) return;
        if (isGroup && groupOfCapture(targetId) === cardId) return;
        const targetLabel = labelOf(targetId, targetIsGroup);
        if (isGroup) void actions.mergeBoardGroupIntoTarget(cardId, itemDropId(targetId, targetIsGroup));
        else void actions.groupBoardCaptureIntoGroup(cardId, itemDropId(targetId, targetIsGroup));
        announce(`Dropped ${label}. Merged with ${targetLabel} into group.`);
        return;
      }
      if (target.type === "group-area") {
        announce("Dropped. Item stays in group.");
        return;
      }
      if (target.type === "column") {
        const column = target.columnIndex as number;
        const columnIds = data.slotBoardItems[column]?.map(dropIdOf) ?? [];
        if (sourceGroup && record && belongsTo(record.overId, sourceGroup) && !columnIds.includes(itemDropId(record.overId, isGroupId(record.overId)))) {
          if (reorderInGroup(sourceGroup, cardId, record.overId)) announce(`Dropped ${label}. Reordered within group.`);
          return;
        }
        if (!record && column === startColumn) return;
        if (sourceGroup) leaveGroup(sourceGroup, cardId);
        const targetDropId = record ? itemDropId(record.overId, isGroupId(record.overId)) : null;
        if (record && targetDropId && now().actions.findSlotIndexForItem(targetDropId) === column) {
          now().actions.moveItemToSlot(dropId, column, targetDropId, record.position);
        } else {
          now().actions.moveItemToSlot(dropId, column);
        }
        announce(`Dropped ${label} in ${columnLabel(column, view.columnNames)}.`);
        return;
      }
      if (target.type === "card-target") {
        const card = target as CardTargetData;
        if (card.cardId === cardId) return;
        if (isGroup && groupOfCapture(card.cardId) === cardId) return;
        if (sourceGroup && (card.inGroupId === sourceGroup || belongsTo(card.cardId, sourceGroup))) {
          if (reorderInGroup(sourceGroup, cardId, card.cardId)) announce(`Dropped ${label}. Reordered within group.`);
          return;
        }
        const targetDropId = itemDropId(card.cardId, card.itemType === "group");
        const found = actions.findSlotIndexForItem(targetDropId);
        const column = found >= 0 ? found : startColumn;
        if (!card.edge) return;
        if (sourceGroup) leaveGroup(sourceGroup, cardId);
        now().actions.moveItemToSlot(dropId, column, targetDropId, edgeToPosition(card.edge));
        announce(`Dropped ${label} in ${columnLabel(column, view.columnNames)}.`);
      }
    };

    const stop = monitorForElements({
      canMonitor: ({ source }) => isCardDrag(source.data),
      onDragStart: ({ source, location }) => {
        const data = source.data as CardDragData;
        const isGroup = data.itemType === "group";
        const { drag } = now();
        drag.setIsBoardDragging(true);
        wrapper.current?.setAttribute("data-board-dragging", "");
        const sourceGroup = isGroup ? null : (data.groupId ?? null);
        const label = labelOf(data.cardId, isGroup);
        dragged = { data, sourceGroup, height: source.element.getBoundingClientRect().height, label };
        if (!isGroup) drag.setDraggedCaptureId(data.cardId);
        // Keyboard moves are not offered, so the pick-up names no keys.
        announce(`Picked up ${label}.`);
        source.element.setAttribute("data-is-dragging", "true");
        const input = location.current.input;
        onTargetsChange(location.current.dropTargets, input.clientX, input.clientY);
      },
      onDropTargetChange: ({ location }) => {
        const input = location.current.input;
        onTargetsChange(location.current.dropTargets, input.clientX, input.clientY);
      },
      onDrag: ({ location }) => {
        const input = location.current.input;
        onTargetsChange(location.current.dropTargets, input.clientX, input.clientY);
      },
      onDrop: ({ location }) => onDrop(location.current.dropTargets),
    });

    return () => {
      stop();
      if (dragged) {
        const { drag, actions } = now();
        wrapper.current?.removeAttribute("data-board-dragging");
        drag.setIsBoardDragging(false);
        actions.resetBoardDragState();
      }
      clearMarks();
      cleanupAnnouncer();
    };
  }, [latest, wrapper]);
}
