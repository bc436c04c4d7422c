// The board screen: the grid of columns with their cards, the board's own menu, and the minimap.
import { useCallback, useEffect, useMemo, useRef, useState, type MouseEvent } from "react";
import { useAppStore } from "../../foundation/app-store";
import { useHalviEntity } from "../../foundation/data-provider";
import { useNavigationActions, useNavigationData, useNavigationFilter, useNavigationSelection } from "../../foundation/navigation-provider";
import type { Capture } from "../../foundation/records";
import { useLatest } from "../../foundation/use-latest";
import { useBoardActions, useBoardData, useBoardDrag, useBoardRefs, useBoardView, type SlotPlacement } from "../model/board-provider";
import type { BoardCardHost } from "../cards/board-capture-card";
import type { ResolvedLayout } from "../cards/display-layout";
import { PageMenu, useMenuAt } from "../cards/page-menu";
import { BoardColumn } from "./board-column";
import { columnAtX } from "./board-geometry";
import { BoardMinimap } from "./board-minimap";
import { CardHeights } from "./card-heights";
import { DeleteGroupDialog } from "./group-card";
import { useCardDragAutoScroll, useMiddleButtonPan } from "./board-pan";
import { ColumnDragProvider, ColumnDropIndicator, useColumnDragMonitor } from "./column-drag";
import { useBoardDragMonitor } from "./use-board-drag-monitor";
import { useDraggedCardId } from "./use-card-drag";
import { useDropAnimation } from "./use-drop-animation";

export interface BoardGridProps {
  isFileDragOver?: boolean;
  fileDragColumnIndex?: number;
  onDeleteCapture: (captureId: string) => void;
}

const COLLAPSED_WIDTH = 44;
const COLUMN_MIN_WIDTH = 280;
const COLUMN_GAP = 8;
const GRID_PADDING = 24;
const LAYOUT_COPY_DELAY_MS = 50;

/**
 * Saved layout decisions go into the loaded captures together, not one board render each; while a
 * card is dragged they wait, so that the board does not render under the drag.
 */
function useLayoutCopies(setCaptures: (update: (list: Capture[]) => Capture[]) => void) {
  const waiting = useRef(new Map<string, ResolvedLayout>());
  const timer = useRef<ReturnType<typeof setTimeout> | null>(null);
  const write = useLatest(setCaptures);
  useEffect(() => () => void (timer.current !== null && clearTimeout(timer.current)), []);
  return useCallback(
    (captureId: string, layout: ResolvedLayout) => {
      waiting.current.set(captureId, layout);
      if (timer.current !== null) return;
      timer.current = setTimeout(function copyWhenIdle() {
        if (useAppStore.getState().isBoardDragging) {
          timer.current = setTimeout(copyWhenIdle, LAYOUT_COPY_DELAY_MS);
          return;
        }
        timer.current = null;
        const copies = waiting.current;
        waiting.current = new Map();
        write.current((list) =>
          list.map((capture) => {
            const layoutNow = copies.get(capture.id);
            return layoutNow && capture.displayLayout === "auto" ? { ...capture, displayLayout: layoutNow } : capture;
          }),
        );
      }, LAYOUT_COPY_DELAY_MS);
    },
    [write],
  );
}

export function BoardGrid(props: BoardGridProps) {
  return (
    <ColumnDragProvider>
      <BoardGridBody {...props} />
    </ColumnDragProvider>
  );
}

function BoardGridBody({ isFileDragOver = false, fileDragColumnIndex = -1, onDeleteCapture }: BoardGridProps) {
  const { slotBoardItems, serverGroupById } = useBoardData();
  const { columnCount, columnNames, collapsedColumns, toggleColumnCollapsed, editingCaptureId, setEditingCaptureId } = useBoardView();
  const { isBoardDragging } = useBoardDrag();
  const { boardGridRef, boardScrollRef, boardDragEndAtRef, recentlyCreatedIdsRef } = useBoardRefs();
  const { renameColumn, removeBoardSlot, reorderColumns, createCaptureWithAnimation, addCaptureToSlotColumn, deleteGroup } = useBoardActions();
  // Every member counts, not only those loaded.
  const [groupToDelete, setGroupToDelete] = useState<{ groupId: string; captureCount: number } | null>(null);
  const groupsNow = useLatest(serverGroupById);
  const requestDeleteGroup = useCallback(
    (groupId: string, captureCount: number) =>
      setGroupToDelete({ groupId, captureCount: Math.max(captureCount, groupsNow.current.get(groupId)?.captureIds.length ?? 0) }),
    [groupsNow],
  );
  const wrapperRef = useRef<HTMLDivElement | null>(null);
  useBoardDragMonitor(wrapperRef);
  useDropAnimation(wrapperRef);
  useColumnDragMonitor(columnCount, reorderColumns);
  useMiddleButtonPan(boardScrollRef, boardGridRef);
  useCardDragAutoScroll(boardScrollRef);
  const { selectedId } = useNavigationSelection();
  const { openCapture } = useNavigationActions();
  const { captureProjectId } = useNavigationData();
  const { query, searchMeta } = useNavigationFilter();
  const { setCaptures } = useHalviEntity();
  const layoutSaved = useLayoutCopies(setCaptures);
  const [cardHeights] = useState(() => new CardHeights());
  const draggedId = useDraggedCardId();

  const latest = useLatest({ onDeleteCapture, openCapture, setEditingCaptureId });
  const host = useMemo<BoardCardHost>(
    () => ({
      openCapture: (id) => latest.current.openCapture(id, id),
      startEditing: (id) => latest.current.setEditingCaptureId(id),
      stopEditing: () => latest.current.setEditingCaptureId(null),
      deleteCapture: (id) => latest.current.onDeleteCapture(id),
      archiveCapture: (id) => latest.current.onDeleteCapture(id),
      layoutSaved,
      boardDragEndAtRef,
      recentlyCreatedIdsRef,
    }),
    [latest, layoutSaved, boardDragEndAtRef, recentlyCreatedIdsRef],
  );

  const canAddCapture = captureProjectId !== "";
  const addCapture = useCallback(
    async (column: number, placement: SlotPlacement) => {
      const created = await createCaptureWithAnimation({});
      if (!created) return;
      addCaptureToSlotColumn(created.id, column, placement);
      setEditingCaptureId(created.id);
    },
    [createCaptureWithAnimation, addCaptureToSlotColumn, setEditingCaptureId],
  );
  const addToBottom = useCallback((column: number) => void addCapture(column, "bottom"), [addCapture]);

  // ---- The board's own menu, at the column under the pointer ----
  const menu = useMenuAt();
  const menuColumn = useRef(0);
  const onContextMenu = (event: MouseEvent<HTMLDivElement>) => {
    const columns = [...(boardGridRef.current?.querySelectorAll<HTMLElement>(":scope > .hv-board-slot") ?? [])];
    menuColumn.current = columnAtX(
      columns.map((element) => element.getBoundingClientRect()),
      event.clientX,
    );
    menu.openAt(event);
  };

  const collapsed = useMemo(() => new Set(collapsedColumns), [collapsedColumns]);
  const tracks = slotBoardItems.map((_, index) => (collapsed.has(index) ? `${COLLAPSED_WIDTH}px` : `minmax(${COLUMN_MIN_WIDTH}px, 1fr)`)).join(" ");
  // Wide enough for every column at its smallest, so the scroll area scrolls instead of squeezing them.
  const collapsedCount = slotBoardItems.filter((_, index) => collapsed.has(index)).length;
  const minWidth =
    collapsedCount * COLLAPSED_WIDTH + (slotBoardItems.length - collapsedCount) * COLUMN_MIN_WIDTH + (slotBoardItems.length - 1) * COLUMN_GAP + GRID_PADDING;
  const searching = query.trim() !== "";
  const hits = searching ? (searchMeta?.hits ?? null) : null;

  return (
    <div ref={wrapperRef} className="hv-board-wrapper" data-board-wrapper onContextMenu={onContextMenu}>
      <div ref={boardGridRef} className="hv-board-grid relative" style={{ gridTemplateColumns: tracks, minWidth }}>
        {slotBoardItems.map((items, index) => (
          <BoardColumn
            key={index}
            items={items}
            name={columnNames[index] ?? ""}
            colIndex={index}
            columnCount={columnCount}
            isCollapsed={collapsed.has(index)}
            renameColumn={renameColumn}
            removeBoardSlot={removeBoardSlot}
            toggleCollapsed={toggleColumnCollapsed}
            selectedId={selectedId}
            editingCaptureId={editingCaptureId}
            isBoardDragging={isBoardDragging}
            searching={searching}
            hits={hits}
            host={host}
            canAddCapture={canAddCapture}
            showAddButton={editingCaptureId === null}
            onAddCapture={addToBottom}
            onRequestDeleteGroup={requestDeleteGroup}
            cardHeights={cardHeights}
            draggedId={draggedId}
            fileDrop={fileDragColumnIndex === index ? (isFileDragOver ? "over" : null) : fileDragColumnIndex >= 0 ? "dim" : null}
          />
        ))}
        <ColumnDropIndicator grid={boardGridRef} />
      </div>
      <BoardMinimap cardHeights={cardHeights} />
      {groupToDelete ? (
        <DeleteGroupDialog
          captureCount={groupToDelete.captureCount}
          onCancel={() => setGroupToDelete(null)}
          onConfirm={() => {
            setGroupToDelete(null);
            void deleteGroup(groupToDelete.groupId);
          }}
        />
      ) : null}
      {menu.point ? (
        <PageMenu
          point={menu.point}
          onClose={menu.close}
          label="Board actions"
          entries={[
            {
              kind: "item",
              label: "New capture",
              icon: <span aria-hidden>+</span>,
              disabled: !canAddCapture,
              onSelect: () => void addCapture(menuColumn.current, "top"),
            },
          ]}
        />
      ) : null}
    </div>
  );
}
