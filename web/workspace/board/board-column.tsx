// One column of the board: its header, its cards (or the empty state), and the add button.
import { memo, useLayoutEffect, useRef, useState, type FocusEvent } from "react";
import type { SearchHit } from "../../foundation/records";
import type { BoardItem } from "../model/board-items";
import { dropIdOf } from "../model/board-items";
import { BoardCaptureCard, type BoardCardHost } from "../cards/board-capture-card";
import { ColumnHeader, type ColumnHeaderProps } from "./column-header";
import { useCardDragAutoScroll } from "./board-pan";
import { cardsMovedUnderPointer } from "./card-drag-auto-scroll";
import { useColumnDrag, useColumnDropTarget } from "./column-drag";
import type { CardHeights } from "./card-heights";
import { BoardGroupCard } from "./group-card";
import { useColumnWindow } from "./use-column-window";

export interface BoardColumnProps extends Omit<ColumnHeaderProps, "itemCount"> {
  items: BoardItem[];
  selectedId: string | null;
  editingCaptureId: string | null;
  isBoardDragging: boolean;
  searching: boolean;
  hits: Record<string, SearchHit> | null;
  host: BoardCardHost;
  canAddCapture: boolean;
  showAddButton: boolean;
  onAddCapture: (column: number) => void;
  fileDrop: "over" | "dim" | null;
  cardHeights: CardHeights;
  /** The card being dragged, by its drop id. */
  draggedId: string | null;
  onRequestDeleteGroup: (groupId: string, captureCount: number) => void;
}

const NO_ITEMS: BoardItem[] = [];

export const BoardColumn = memo(function BoardColumn({
  items,
  selectedId,
  editingCaptureId,
  isBoardDragging,
  searching,
  hits,
  host,
  canAddCapture,
  showAddButton,
  onAddCapture,
  fileDrop,
  cardHeights,
  draggedId,
  onRequestDeleteGroup,
  ...header
}: BoardColumnProps) {
  const { colIndex, isCollapsed } = header;
  const columnRef = useRef<HTMLElement | null>(null);
  useColumnDropTarget(columnRef, colIndex);
  const { draggedIndex } = useColumnDrag();
  const listRef = useRef<HTMLDivElement | null>(null);
  useCardDragAutoScroll(listRef);
  const [focusedId, setFocusedId] = useState<string | null>(null);
  const { parts, measureRef } = useColumnWindow({
    listRef,
    items: isCollapsed ? NO_ITEMS : items,
    cardHeights,
    keptIds: [selectedId, editingCaptureId, draggedId, focusedId],
  });
  // A render during a drag is the window's (cards that come in or go, spaces resized as cards are
  // measured): it may move the cards under a pointer that is resting, which sends no drag event.
  // Outside a drag this does nothing.
  useLayoutEffect(cardsMovedUnderPointer);
  const onFocus = (event: FocusEvent<HTMLElement>) =>
    setFocusedId(event.target.closest<HTMLElement>("[data-card-wrapper-id]")?.dataset.cardWrapperId ?? null);
  const onBlur = (event: FocusEvent<HTMLElement>) => {
    if (!(event.relatedTarget instanceof Node && event.currentTarget.contains(event.relatedTarget))) setFocusedId(null);
  };
  const classes = [
    "hv-board-slot",
    isCollapsed ? "hv-board-slot--collapsed" : "",
    draggedIndex === colIndex ? "hv-column-drag-source" : "",
    fileDrop === "over" ? "hv-board-group-file-drop" : "",
    fileDrop === "dim" ? "hv-board-group-file-drop-dim" : "",
  ]
    .filter(Boolean)
    .join(" ");

  return (
    <section ref={columnRef} className={classes} data-column-index={colIndex} aria-label={header.name || `Column ${colIndex + 1}`}>
      <div ref={listRef} className="hv-board-slot-cards" onFocus={onFocus} onBlur={onBlur}>
        <ColumnHeader {...header} itemCount={items.length} />
        {!isCollapsed && items.length === 0 ? (
          <div className="hv-board-empty" data-board-empty>
            {isBoardDragging ? "+ Drop here" : searching ? "No matches in this column" : "Paste or drag captures here"}
          </div>
        ) : null}
        {/* One flat list, so a card keeps its element when its run joins another. */}
        {parts.flatMap((part) =>
          part.kind === "space" ? (
            <div key={`space-${part.start}`} className="hv-board-card-space" style={{ height: part.height }} aria-hidden data-card-space />
          ) : (
            items.slice(part.start, part.end).map((item) => {
              const id = dropIdOf(item);
              return (
                <div
                  key={id}
                  ref={measureRef}
                  className="hv-board-card-wrapper"
                  data-card-wrapper-id={id}
                  data-group-wrapper={item.kind === "group" ? "" : undefined}
                >
                  {item.kind === "capture" ? (
                    <BoardCaptureCard
                      capture={item.capture}
                      colIndex={colIndex}
                      selected={selectedId === item.capture.id}
                      isEditing={editingCaptureId === item.capture.id}
                      searchHit={hits?.[item.capture.id] ?? null}
                      host={host}
                    />
                  ) : (
                    <BoardGroupCard
                      groupId={item.groupId}
                      captures={item.captures}
                      colIndex={colIndex}
                      selectedId={selectedId}
                      editingCaptureId={editingCaptureId}
                      host={host}
                      onRequestDeleteGroup={onRequestDeleteGroup}
                    />
                  )}
                </div>
              );
            })
          ),
        )}
        {!isCollapsed && isBoardDragging ? <div className="hv-board-drop-zone" /> : null}
        {!isCollapsed && showAddButton ? (
          <button
            type="button"
            className="hv-board-add-capture"
            aria-label="Add capture"
            disabled={!canAddCapture}
            onClick={() => onAddCapture(colIndex)}
          >
            <span aria-hidden>+</span> Add capture
          </button>
        ) : null}
      </div>
    </section>
  );
});
