// The inbox panel between the sidebar and the main content: the workspace's inbox captures in the
// chosen order, selection by click, Shift and Ctrl, and moving or archiving them one at a time or
// together. Its keys (Ctrl+A, Escape, Delete) are dispatched by AppLayout's shortcut table.
import { ArrowUpDown, Check, Dot, Inbox, X } from "lucide-react";
import { memo, startTransition, useCallback, useEffect, useLayoutEffect, useMemo, useRef, useState, type DragEvent, type MouseEvent } from "react";
import { useAppLayout } from "../../foundation/app-layout-context";
import { useHalviMutations } from "../../foundation/data-context";
import { logger } from "../../foundation/logger";
import { useNavigationActions, useNavigationData, useNavigationSelection } from "../../foundation/navigation-context";
import { useLatest } from "../../foundation/use-latest";
import { NO_PROJECT_TO_DROP_INTO } from "../model/board-actions";
import { useBoardActions, useBoardData, useBoardDrag } from "../model/board-context";
import { INBOX_CAPTURE_TYPE } from "../intake/intake-rules";
import { InboxBlockList } from "./inbox-blocks";
import { InboxCard } from "./inbox-card";
import {
  clickInboxCard,
  draggedInboxIds,
  inboxAge,
  INBOX_PANEL_WIDTH,
  INBOX_SLIDE_MS,
  INBOX_SORTS,
  isInboxShown,
  sortInbox,
  type InboxSort,
} from "./inbox-rules";

const AGE_TICK_MS = 60_000;

function useMinuteClock(running: boolean): number {
  const [now, setNow] = useState(() => Date.now());
  useEffect(() => {
    if (!running) return;
    setNow(Date.now());
    const timer = setInterval(() => setNow(Date.now()), AGE_TICK_MS);
    return () => clearInterval(timer);
  }, [running]);
  return now;
}

/**
 * Whether the list's cards are in the page: made once the opening panel has drawn its first frame,
 * and let go once it has slid out. The click that opens the panel then restyles its frame alone (it
 * stops being inert), and the cards are made in a task of their own while the panel slides. The
 * list's scroll position is kept across, so the panel opens where it was left.
 */
function useCardsWhileShown(shown: boolean, list: HTMLElement | null): boolean {
  const [cardsShown, setCardsShown] = useState(shown);
  const scrollTop = useRef(0);
  useEffect(() => {
    if (shown) {
      const frame = requestAnimationFrame(() => startTransition(() => setCardsShown(true)));
      return () => cancelAnimationFrame(frame);
    }
    const timer = setTimeout(() => {
      scrollTop.current = list?.scrollTop ?? 0;
      setCardsShown(false);
    }, INBOX_SLIDE_MS);
    return () => clearTimeout(timer);
  }, [shown, list]);
  useLayoutEffect(() => {
    if (cardsShown && list) list.scrollTop = scrollTop.current;
  }, [cardsShown, list]);
  return cardsShown;
}

function SortMenu({ sort, onSort }: { sort: InboxSort; onSort: (sort: InboxSort) => void }) {
  const [open, setOpen] = useState(false);
  const ref = useRef<HTMLDivElement>(null);
  useEffect(() => {
    if (!open) return;
    const close = (event: PointerEvent) => {
      if (!ref.current?.contains(event.target as Node)) setOpen(false);
    };
    window.addEventListener("pointerdown", close);
    return () => window.removeEventListener("pointerdown", close);
  }, [open]);
  return (
    <div ref={ref} className="relative">
      <button
        type="button"
        aria-label="Sort inbox"
        data-tooltip="Sort inbox"
        aria-haspopup="menu"
        aria-expanded={open}
        className="rounded p-1 text-hv-muted hover:bg-hv-highlight hover:text-hv-fg"
        onClick={() => setOpen((was) => !was)}
      >
        <ArrowUpDown size={14} />
      </button>
      {open ? (
        <div role="menu" className="absolute right-0 top-full z-20 mt-1.5 w-40 rounded-md border border-hv-border bg-hv-surface-raised p-1 shadow-lg">
          {INBOX_SORTS.map((entry) => (
            <button
              key={entry.value}
              type="button"
              role="menuitemradio"
              aria-checked={entry.value === sort}
              className="flex w-full items-center justify-between rounded px-2 py-1 text-left text-xs text-hv-fg hover:bg-hv-highlight"
              onClick={() => {
                onSort(entry.value);
                setOpen(false);
              }}
            >
              {entry.label}
              {entry.value === sort ? <Check size={12} /> : null}
            </button>
          ))}
        </div>
      ) : null}
    </div>
  );
}

const headerButton = "rounded px-1.5 py-0.5 text-xs text-hv-muted hover:bg-hv-highlight hover:text-hv-fg";

// Left alone by the frame's renders (a project list arriving, say) unless what it reads changed.
export default memo(function InboxPanel() {
  const { currentNav, inboxOpen, setInboxOpen, inboxSelectedIds, setInboxSelectedIds, lastClickedInboxIdRef, captureProjectId } =
    useNavigationData();
  const { selectedId } = useNavigationSelection();
  const { setSelectedId, openCapture } = useNavigationActions();
  const { inboxCaptures } = useBoardData();
  const { moveFromInboxToBoard, resetBoardDragState } = useBoardActions();
  const { setIsBoardDragging, setDraggedCaptureId, draggedCaptureId } = useBoardDrag();
  const { archiveCaptures, invalidateCaptureCounts } = useHalviMutations();
  const { archiveCapture } = useAppLayout();
  const [sort, setSort] = useState<InboxSort>("newest");
  // Set when a move to the board found no open project; shown until one is open or the panel closes.
  const [notice, setNotice] = useState<string | null>(null);
  useEffect(() => {
    if (captureProjectId !== "") setNotice(null);
  }, [captureProjectId]);
  const [listElement, setListElement] = useState<HTMLDivElement | null>(null);
  const shown = isInboxShown(inboxOpen, currentNav.type);
  const now = useMinuteClock(shown);
  const cardsShown = useCardsWhileShown(shown, listElement);

  const listed = useMemo(() => sortInbox(inboxCaptures, sort), [inboxCaptures, sort]);
  const order = useMemo(() => listed.map((capture) => capture.id), [listed]);
  // The cards' callbacks read everything through `latest`, so they keep their identity and a card
  // renders again only when its own props change (not when the panel opens, say).
  const latest = useLatest({
    order,
    selected: inboxSelectedIds,
    selectedId,
    captureProjectId,
    openCapture,
    setSelectedId,
    setIsBoardDragging,
    setDraggedCaptureId,
    moveFromInboxToBoard,
    archiveCapture,
    resetBoardDragState,
  });
  const hasSelection = inboxSelectedIds.size > 0;
  const allSelected = hasSelection && order.every((id) => inboxSelectedIds.has(id));

  const clearSelection = useCallback(() => {
    setInboxSelectedIds(new Set());
    lastClickedInboxIdRef.current = null;
  }, [setInboxSelectedIds, lastClickedInboxIdRef]);

  const onClick = useCallback(
    (id: string, event: MouseEvent<HTMLElement>) => {
      const { order: ids, selected, selectedId: currentId, openCapture, setSelectedId } = latest.current;
      const result = clickInboxCard({
        id,
        shift: event.shiftKey,
        toggle: event.metaKey || event.ctrlKey,
        anchor: lastClickedInboxIdRef.current,
        selected,
        currentId,
        order: ids,
      });
      setInboxSelectedIds(result.selected);
      lastClickedInboxIdRef.current = result.anchor;
      // Opened from the board it is a step in the history, so closing it goes back to the board;
      // from one open capture to the next it replaces that step.
      if (result.currentId !== null && currentId === null) openCapture(result.currentId);
      else setSelectedId(result.currentId);
    },
    [latest, lastClickedInboxIdRef, setInboxSelectedIds],
  );

  const onDragStart = useCallback(
    (id: string, isSelected: boolean, event: DragEvent<HTMLElement>) => {
      const { order: ids, selected, setIsBoardDragging, setDraggedCaptureId } = latest.current;
      const dragged = draggedInboxIds(id, isSelected ? selected : new Set(), ids).join(",");
      event.dataTransfer.setData("text/plain", dragged);
      event.dataTransfer.setData(INBOX_CAPTURE_TYPE, dragged);
      event.dataTransfer.effectAllowed = "move";
      setIsBoardDragging(true);
      setDraggedCaptureId(id);
    },
    [latest],
  );

  const onMoveToBoard = useCallback(
    (id: string) => {
      if (latest.current.captureProjectId === "") setNotice(NO_PROJECT_TO_DROP_INTO);
      else void latest.current.moveFromInboxToBoard(id, 0);
    },
    [latest],
  );
  const onArchive = useCallback((id: string) => void latest.current.archiveCapture(id), [latest]);
  const onDragEnd = useCallback(() => latest.current.resetBoardDragState(), [latest]);

  // Only the captures that really moved leave the selection: without a project nothing moves, and
  // the panel says so.
  const moveSelectionToBoard = async () => {
    if (captureProjectId === "") {
      setNotice(NO_PROJECT_TO_DROP_INTO);
      return;
    }
    const ids = order.filter((id) => inboxSelectedIds.has(id));
    const stayed = new Set<string>();
    for (const id of ids) {
      try {
        await moveFromInboxToBoard(id, 0);
        if (id.startsWith("pending-")) stayed.add(id);
      } catch (error) {
        logger.error("inbox", { action: "move-to-board", captureId: id, error });
        stayed.add(id);
      }
    }
    setInboxSelectedIds(stayed);
    if (stayed.size === 0) lastClickedInboxIdRef.current = null;
  };

  const archiveSelection = async () => {
    const ids = order.filter((id) => inboxSelectedIds.has(id));
    if (ids.length === 0) return;
    if (selectedId !== null && ids.includes(selectedId)) setSelectedId(null);
    const failed = await archiveCaptures(ids);
    if (failed.length > 0) logger.warn("inbox", { action: "archive", failed });
    setInboxSelectedIds(new Set(failed));
    if (failed.length === 0) lastClickedInboxIdRef.current = null;
    invalidateCaptureCounts();
  };

  // A drop back on the panel is taken here, so the window's board drop never sees it.
  const onPanelDragOver = (event: DragEvent<HTMLElement>) => {
    if (event.dataTransfer.types.includes(INBOX_CAPTURE_TYPE)) {
      event.preventDefault();
      event.stopPropagation();
      event.dataTransfer.dropEffect = "move";
    } else {
      event.dataTransfer.dropEffect = "none";
    }
  };
  const onPanelDrop = (event: DragEvent<HTMLElement>) => {
    if (!event.dataTransfer.types.includes(INBOX_CAPTURE_TYPE)) return;
    event.preventDefault();
    event.stopPropagation();
    resetBoardDragState();
  };

  return (
    <div
      className="h-full shrink-0 overflow-hidden transition-[width] ease-out"
      style={{ width: shown ? INBOX_PANEL_WIDTH : 0, transitionDuration: `${INBOX_SLIDE_MS}ms` }}
      inert={!shown}
      data-inbox-shown={shown}
    >
      <section
        aria-label="Inbox"
        data-inbox-count={listed.length}
        data-inbox-selected={inboxSelectedIds.size}
        style={{ width: INBOX_PANEL_WIDTH }}
        className="hv-inbox-panel flex h-full flex-col border-r border-hv-border-subtle bg-hv-surface"
        onDragEnter={onPanelDragOver}
        onDragOver={onPanelDragOver}
        onDrop={onPanelDrop}
      >
        <header className="flex h-11 shrink-0 items-center gap-1.5 border-b border-hv-border-subtle px-3">
          {hasSelection ? (
            <>
              <button
                type="button"
                aria-label={allSelected ? "Clear selection" : "Select all"}
                className={`flex size-4 items-center justify-center rounded border ${allSelected ? "border-hv-accent bg-hv-accent text-white" : "border-hv-border text-hv-fg"}`}
                data-inbox-select-all={allSelected ? "all" : "some"}
                onClick={() => {
                  if (allSelected) clearSelection();
                  else setInboxSelectedIds(new Set(order));
                }}
              >
                {allSelected ? <Check size={12} strokeWidth={3} /> : <Dot size={16} strokeWidth={4} />}
              </button>
              <span className="flex-1 text-xs text-hv-fg">
                {inboxSelectedIds.size} selected
              </span>
              <button type="button" className={headerButton} onClick={() => void moveSelectionToBoard()}>
                Move to board
              </button>
              <button type="button" className={headerButton} onClick={() => void archiveSelection()}>
                Archive
              </button>
              <button type="button" aria-label="Clear selection" data-tooltip="Clear selection" className={headerButton} onClick={clearSelection}>
                <X size={14} />
              </button>
            </>
          ) : (
            <>
              <Inbox size={15} className="text-hv-muted" aria-hidden />
              <span className="text-sm font-medium text-hv-fg">Inbox</span>
              <span className="flex-1 text-xs text-hv-muted">
                {listed.length}
              </span>
              <SortMenu sort={sort} onSort={setSort} />
              <button
                type="button"
                aria-label="Close inbox"
                data-tooltip="Close inbox"
                className="rounded p-1 text-hv-muted hover:bg-hv-highlight hover:text-hv-fg"
                onClick={() => {
                  setInboxOpen(false);
                  clearSelection();
                  setNotice(null);
                }}
              >
                <X size={14} />
              </button>
            </>
          )}
        </header>
        {notice ? (
          <p role="alert" className="shrink-0 border-b border-hv-border-subtle px-3 py-1.5 text-xs text-red-600">
            {notice}
          </p>
        ) : null}
        <div ref={setListElement} className="hv-inbox-list min-h-0 flex-1 overflow-y-auto p-1.5" data-inbox-list>
          {listed.length === 0 ? (
            <p className="px-2 py-8 text-center text-xs text-hv-muted">No items in inbox</p>
          ) : cardsShown ? (
            <InboxBlockList
              captures={listed}
              scrollRoot={listElement}
              pinnedId={draggedCaptureId}
              renderCard={(capture) => (
                <InboxCard
                  key={capture.id}
                  capture={capture}
                  isSelected={inboxSelectedIds.has(capture.id)}
                  isActive={capture.id === selectedId}
                  hasSelection={hasSelection}
                  age={inboxAge(capture.createdAt, now)}
                  onDragStart={onDragStart}
                  onDragEnd={onDragEnd}
                  onClick={onClick}
                  onMoveToBoard={onMoveToBoard}
                  onArchive={onArchive}
                />
              )}
            />
          ) : null}
        </div>
        <footer className="shrink-0 border-t border-hv-border-subtle px-3 py-2 text-center text-[11px] text-hv-muted">
          Drag items to the board to organize
        </footer>
      </section>
    </div>
  );
});
