// A column's header: its name (renamed in place), its count, minimize and remove; a collapsed
// column is one narrow button that expands it.
import { memo, useState, type KeyboardEvent } from "react";
import { HEADER_CLICK_AFTER_DRAG_MS, useColumnHeaderDrag } from "./column-drag";

export interface ColumnHeaderProps {
  name: string;
  itemCount: number;
  colIndex: number;
  columnCount: number;
  isCollapsed: boolean;
  renameColumn: (index: number, name: string) => void;
  removeBoardSlot: (index: number) => void;
  toggleCollapsed: (index: number) => void;
}

export const defaultColumnName = (index: number) => `Column ${index + 1}`;

export const ColumnHeader = memo(function ColumnHeader({
  name,
  itemCount,
  colIndex,
  columnCount,
  isCollapsed,
  renameColumn,
  removeBoardSlot,
  toggleCollapsed,
}: ColumnHeaderProps) {
  const [renaming, setRenaming] = useState(false);
  const shownName = name || defaultColumnName(colIndex);
  // A state, not a ref: the expanded and the collapsed header are different elements.
  const [header, setHeader] = useState<HTMLElement | null>(null);
  const lastDragEndAt = useColumnHeaderDrag(header, colIndex, columnCount);
  const justDragged = () => Date.now() - lastDragEndAt.current < HEADER_CLICK_AFTER_DRAG_MS;

  if (isCollapsed) {
    return (
      <button
        ref={setHeader}
        type="button"
        className="hv-column-header--collapsed flex h-full w-full flex-col items-center gap-2 py-3 text-hv-secondary"
        aria-label={`Expand ${shownName}`}
        data-tooltip={`Expand ${shownName}`}
        onClick={() => {
          if (!justDragged()) toggleCollapsed(colIndex);
        }}
      >
        <span aria-hidden>›</span>
        <span className="hv-column-vertical-name max-h-[260px] truncate text-xs font-medium">{shownName}</span>
      </button>
    );
  }

  // Enter and leaving the field commit once; Escape leaves the name as it was.
  const commit = (value: string) => {
    setRenaming(false);
    const trimmed = value.trim();
    if (trimmed !== name) renameColumn(colIndex, trimmed);
  };
  const onKeyDown = (event: KeyboardEvent<HTMLInputElement>) => {
    event.stopPropagation();
    if (event.key === "Enter") {
      event.preventDefault();
      event.currentTarget.blur();
    } else if (event.key === "Escape") {
      event.preventDefault();
      event.currentTarget.dataset.cancelled = "true";
      setRenaming(false);
    }
  };

  return (
    <div ref={setHeader} className="hv-column-header sticky top-0 z-[1] flex items-center gap-1.5 px-1 pb-2 pt-1">
      {renaming ? (
        <input
          autoFocus
          aria-label="Rename column"
          placeholder={defaultColumnName(colIndex)}
          defaultValue={name}
          className="min-w-0 flex-1 rounded border border-hv-accent-border bg-hv-surface-raised px-1.5 py-0.5 text-[13px] font-semibold text-hv-fg"
          onFocus={(event) => event.currentTarget.select()}
          onKeyDown={onKeyDown}
          onBlur={(event) => {
            if (event.currentTarget.dataset.cancelled === "true") return;
            commit(event.currentTarget.value);
          }}
        />
      ) : (
        <button
          type="button"
          className="hv-column-name min-w-0 truncate rounded px-1.5 py-0.5 text-left text-[13px] font-semibold text-hv-fg hover:bg-hv-highlight"
          onClick={() => {
            if (!justDragged()) setRenaming(true);
          }}
        >
          {shownName}
        </button>
      )}
      <span className="hv-column-count rounded-full bg-hv-highlight px-1.5 text-[11px] text-hv-muted" data-column-count>
        {itemCount}
      </span>
      <span className="flex-1" />
      <button
        type="button"
        className="hv-column-button rounded px-1 text-hv-muted hover:bg-hv-highlight hover:text-hv-fg"
        aria-label="Minimize column"
        data-tooltip="Minimize column"
        onClick={() => toggleCollapsed(colIndex)}
      >
        –
      </button>
      {columnCount > 1 ? (
        <button
          type="button"
          className="hv-column-button rounded px-1 text-hv-muted hover:bg-hv-highlight hover:text-hv-fg"
          aria-label="Remove column"
          data-tooltip="Remove column"
          onClick={() => removeBoardSlot(colIndex)}
        >
          ×
        </button>
      ) : null}
    </div>
  );
});
