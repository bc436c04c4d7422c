// Reordering columns by dragging their headers: the provider holds which column is dragged and the
// gap the drop indicator marks; columns are drop targets for both card drags and column drags.
import { combine } from "@atlaskit/pragmatic-drag-and-drop/combine";
import { draggable, dropTargetForElements, monitorForElements } from "@atlaskit/pragmatic-drag-and-drop/element/adapter";
import { disableNativeDragPreview } from "@atlaskit/pragmatic-drag-and-drop/element/disable-native-drag-preview";
import { createContext, useContext, useEffect, useLayoutEffect, useMemo, useRef, useState, type ReactNode, type RefObject } from "react";
import { useLatest } from "../../foundation/use-latest";
import { columnDropIndex, columnGapFor } from "./board-drag-rules";
import { isCardDrag } from "./use-card-drag";

const COLUMN_DRAG = "column-drag";
const COLUMN_HEADER_TARGET = "column-header-target";
/** Clicks on a header this soon after a column drag belong to the drag. */
export const HEADER_CLICK_AFTER_DRAG_MS = 200;

interface ColumnDrag {
  draggedIndex: number;
  gapIndex: number;
  startColumnDrag: (index: number) => void;
  updateGapIndex: (index: number) => void;
  endColumnDrag: () => void;
}

const ColumnDragContext = createContext<ColumnDrag | null>(null);

export function ColumnDragProvider({ children }: { children: ReactNode }) {
  const [state, setState] = useState({ draggedIndex: -1, gapIndex: -1 });
  const value = useMemo<ColumnDrag>(
    () => ({
      ...state,
      startColumnDrag: (index) => setState({ draggedIndex: index, gapIndex: -1 }),
      updateGapIndex: (index) => setState((last) => (last.gapIndex === index ? last : { ...last, gapIndex: index })),
      endColumnDrag: () => setState({ draggedIndex: -1, gapIndex: -1 }),
    }),
    [state],
  );
  return <ColumnDragContext.Provider value={value}>{children}</ColumnDragContext.Provider>;
}

export function useColumnDrag(): ColumnDrag {
  const value = useContext(ColumnDragContext);
  if (!value) throw new Error("useColumnDrag must be used within ColumnDragProvider");
  return value;
}

const isColumnDrag = (data: Record<string | symbol, unknown>) => data.type === COLUMN_DRAG;

/** A column takes card drops, and column drops from other columns. */
export function useColumnDropTarget(element: RefObject<HTMLElement | null>, columnIndex: number) {
  useEffect(() => {
    const node = element.current;
    if (!node) return;
    return dropTargetForElements({
      element: node,
      canDrop: ({ source }) => isCardDrag(source.data) || (isColumnDrag(source.data) && source.data.columnIndex !== columnIndex),
      getData: ({ source }) => (isColumnDrag(source.data) ? { type: COLUMN_HEADER_TARGET, columnIndex } : { type: "column", columnIndex }),
    });
  }, [element, columnIndex]);
}

/**
 * The header as the column's drag handle while the board has more than one column; `lastDragEndAt`
 * holds when a drag of it ended, so the click that ends a drag does not rename or expand.
 */
export function useColumnHeaderDrag(node: HTMLElement | null, columnIndex: number, columnCount: number) {
  const { startColumnDrag } = useColumnDrag();
  const start = useLatest(startColumnDrag);
  const lastDragEndAt = useRef(0);
  const enabled = columnCount > 1;
  useEffect(() => {
    if (!node || !enabled) return;
    node.style.cursor = "grab";
    return combine(
      draggable({
        element: node,
        getInitialData: () => ({ type: COLUMN_DRAG, columnIndex }),
        onGenerateDragPreview: ({ nativeSetDragImage }) => disableNativeDragPreview({ nativeSetDragImage }),
        onDragStart: () => {
          window.getSelection()?.removeAllRanges();
          node.classList.add("hv-column-ghost");
          node.style.cursor = "";
          start.current(columnIndex);
        },
        onDrop: () => {
          node.classList.remove("hv-column-ghost");
          node.style.cursor = "grab";
          lastDragEndAt.current = Date.now();
        },
      }),
      dropTargetForElements({
        element: node,
        canDrop: ({ source }) => isColumnDrag(source.data) && source.data.columnIndex !== columnIndex,
        getData: () => ({ type: COLUMN_HEADER_TARGET, columnIndex }),
      }),
      () => {
        node.style.cursor = "";
      },
    );
  }, [node, columnIndex, enabled, start]);
  return lastDragEndAt;
}

/** Watches column drags: moves the gap as the pointer goes and reorders on drop. */
export function useColumnDragMonitor(columnCount: number, reorderColumns: (from: number, to: number) => void) {
  const drag = useColumnDrag();
  const latest = useLatest({ drag, columnCount, reorderColumns });
  useEffect(() => {
    const innermostTarget = (targets: { data: Record<string | symbol, unknown> }[]) => {
      const target = targets[0]?.data;
      return target?.type === COLUMN_HEADER_TARGET ? (target.columnIndex as number) : null;
    };
    const stop = monitorForElements({
      canMonitor: ({ source }) => isColumnDrag(source.data),
      onDropTargetChange: ({ source, location }) => {
        latest.current.drag.updateGapIndex(columnGapFor(source.data.columnIndex as number, innermostTarget(location.current.dropTargets)));
      },
      onDrop: ({ source, location }) => {
        const { drag: now, columnCount: count, reorderColumns: reorder } = latest.current;
        const from = source.data.columnIndex as number;
        const target = innermostTarget(location.current.dropTargets);
        now.endColumnDrag();
        if (target === null || target === from) return;
        const to = columnDropIndex(from, target);
        if (from !== to && from >= 0 && to >= 0 && from < count && to < count) reorder(from, to);
      },
    });
    return () => {
      stop();
      latest.current.drag.endColumnDrag();
    };
  }, [latest]);
}

/** The vertical line across the grid where a dragged column would land. */
export function ColumnDropIndicator({ grid }: { grid: RefObject<HTMLElement | null> }) {
  const { draggedIndex, gapIndex } = useColumnDrag();
  const [x, setX] = useState<number | null>(null);
  useLayoutEffect(() => {
    const node = grid.current;
    if (!node || draggedIndex < 0 || gapIndex < 0) {
      setX(null);
      return;
    }
    const columns = [...node.querySelectorAll<HTMLElement>(":scope > .hv-board-slot")].map((column) => column.getBoundingClientRect());
    if (columns.length === 0) return setX(null);
    const origin = node.getBoundingClientRect().left - node.scrollLeft;
    const at =
      gapIndex <= 0
        ? columns[0]!.left
        : gapIndex >= columns.length
          ? columns[columns.length - 1]!.right
          : (columns[gapIndex - 1]!.right + columns[gapIndex]!.left) / 2;
    setX(at - origin);
  }, [grid, draggedIndex, gapIndex]);
  if (x === null) return null;
  return <div className="hv-column-drop-indicator" style={{ left: x }} aria-hidden />;
}
