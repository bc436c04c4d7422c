// One column of the board: its header, its cards (or the empty state), and the add button.
import { memo, useRef } from "react";
import type { SearchHit } from "../../foundation/records";
import type { BoardItem } from "../board-items";
import { dropIdOf } from "../board-items";
import { BoardCaptureCard, type BoardCardHost } from "../cards/board-capture-card";
import { ColumnHeader, type ColumnHeaderProps } from "./column-header";
import { useCardDragAutoScroll } from "./board-pan";
import { useColumnDrag, useColumnDropTarget } from "./column-drag";
import { BoardGroupCard } from "./group-card";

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
  onRequestDeleteGroup: (groupId: string, captureCount: number) => void;
}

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
  onRequestDeleteGroup,
  ...header
}: BoardColumnProps) {
  const { colIndex, isCollapsed } = header;
  const columnRef = useRef<HTMLElement | null>(null);
  useColumnDropTarget(columnRef, colIndex);
  const { draggedIndex } = useColumnDrag();
  const listRef = useRef<HTMLDivElement | null>(null);
  useCardDragAutoScroll(listRef);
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
      <div ref={listRef} className="hv-board-slot-cards">
        <ColumnHeader {...header} itemCount={items.length} />
        {!isCollapsed && items.length === 0 ? (
          <div className="hv-board-empty" data-board-empty>
            {isBoardDragging ? "+ Drop here" : searching ? "No matches in this column" : "Paste or drag captures here"}
          </div>
        ) : null}
        {!isCollapsed
          ? items.map((item) => {
              const id = dropIdOf(item);
              return (
                <div key={id} className="hv-board-card-wrapper" data-card-wrapper-id={id} data-group-wrapper={item.kind === "group" ? "" : undefined}>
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
          : null}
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
