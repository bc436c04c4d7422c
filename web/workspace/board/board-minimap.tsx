// A small map of every column in the window's corner: where the cards are, what is in view, and a
// way to scroll there.
import { useEffect, useMemo, useRef, useState, useSyncExternalStore, type MouseEvent as ReactMouseEvent } from "react";
import { useShallow } from "zustand/react/shallow";
import { useAppStore } from "../../foundation/app-store";
import { dropIdOf } from "../model/board-items";
import { useBoardData, useBoardDrag, useBoardRefs } from "../model/board-provider";
import {
  clamp,
  columnViewportBox,
  horizontalViewportBox,
  MINIMAP,
  minimapBars,
  minimapSize,
  type HorizontalState,
} from "./board-geometry";
import type { CardHeights } from "./card-heights";
import { useColumnScrollStates } from "./use-column-scroll-states";

const HANDOFF_DISTANCE = 3;

function useHorizontalState(scrollRef: React.RefObject<HTMLElement | null>): HorizontalState {
  const [state, setState] = useState<HorizontalState>({ scrollLeft: 0, scrollWidth: 0, clientWidth: 0 });
  useEffect(() => {
    const area = scrollRef.current;
    if (!area) return;
    let frame = 0;
    const read = () => {
      if (frame !== 0) return;
      frame = requestAnimationFrame(() => {
        frame = 0;
        const next = { scrollLeft: area.scrollLeft, scrollWidth: area.scrollWidth, clientWidth: area.clientWidth };
        setState((last) =>
          last.scrollLeft === next.scrollLeft && last.scrollWidth === next.scrollWidth && last.clientWidth === next.clientWidth ? last : next,
        );
      });
    };
    read();
    area.addEventListener("scroll", read, { passive: true });
    const resizes = new ResizeObserver(read);
    resizes.observe(area);
    if (area.firstElementChild) resizes.observe(area.firstElementChild);
    return () => {
      area.removeEventListener("scroll", read);
      resizes.disconnect();
      cancelAnimationFrame(frame);
    };
  }, [scrollRef]);
  return state;
}

/** Follows the pointer from a mouse-down until mouse-up. */
function followPointer(onMove: (event: MouseEvent) => void, onUp?: (event: MouseEvent) => void) {
  const up = (event: MouseEvent) => {
    window.removeEventListener("mousemove", onMove);
    window.removeEventListener("mouseup", up);
    onUp?.(event);
  };
  window.addEventListener("mousemove", onMove);
  window.addEventListener("mouseup", up);
}

function MinimapBody({ cardHeights: heightsModel, onClose }: { cardHeights: CardHeights; onClose: () => void }) {
  const { slotBoardItems } = useBoardData();
  const { boardGridRef, boardScrollRef } = useBoardRefs();
  const heights = useSyncExternalStore(heightsModel.subscribe, heightsModel.getNow);
  const cardHeights = useMemo(
    () =>
      slotBoardItems.map((column) =>
        column.map((item) => {
          const card = { id: dropIdOf(item), isGroup: item.kind === "group" };
          return { ...card, height: heights.heightOf(card) };
        }),
      ),
    [slotBoardItems, heights],
  );
  const columnCount = slotBoardItems.length;
  const { columns, sizes, spans, scrollColumnTo } = useColumnScrollStates(boardGridRef, columnCount, cardHeights);
  const horizontal = useHorizontalState(boardScrollRef);
  const size = minimapSize(columnCount);
  // A scroll moves only the view boxes: the bars are made again when sizes or cards change.
  const bars = useMemo(
    () =>
      minimapBars(sizes, cardHeights).map((columnBars) =>
        // A long column's bars run past the track: those are never seen.
        columnBars
          .filter((bar) => bar.top < MINIMAP.trackHeight)
          .map((bar) => (
            <div
              key={bar.id}
              className={bar.isGroup ? "hv-minimap-bar hv-minimap-bar--group" : "hv-minimap-bar"}
              style={{ top: bar.top, height: bar.height, left: bar.isGroup ? 0 : 2, right: 2 }}
            />
          )),
      ),
    [sizes, cardHeights],
  );
  const horizontalBox = horizontalViewportBox(horizontal, size.contentWidth);
  const horizontalRef = useRef<HTMLDivElement | null>(null);

  const columnElement = (index: number) =>
    boardGridRef.current?.querySelectorAll<HTMLElement>(":scope > .hv-board-slot")[index] ?? null;

  const isColumnVisible = (index: number) => {
    const span = spans[index];
    if (!span || horizontal.clientWidth === 0) return true;
    return span.left + span.width > horizontal.scrollLeft && span.left < horizontal.scrollLeft + horizontal.clientWidth;
  };

  const onTrackClick = (index: number, event: ReactMouseEvent<HTMLDivElement>) => {
    const element = columnElement(index);
    const area = boardScrollRef.current;
    if (element && area) {
      const left = element.offsetLeft;
      const wholly = left >= area.scrollLeft && left + element.offsetWidth <= area.scrollLeft + area.clientWidth;
      if (!wholly) area.scrollTo({ left: left - (area.clientWidth - element.offsetWidth) / 2, behavior: "smooth" });
    }
    const state = columns[index];
    if (!state) return;
    const y = event.clientY - event.currentTarget.getBoundingClientRect().top;
    scrollColumnTo(index, (y / MINIMAP.trackHeight) * state.scrollHeight - state.clientHeight / 2);
  };

  const onViewportDown = (index: number, event: ReactMouseEvent) => {
    event.preventDefault();
    event.stopPropagation();
    const state = columns[index];
    if (!state) return;
    const startY = event.clientY;
    const startTop = state.scrollTop;
    followPointer((move) => {
      const top = clamp(startTop + ((move.clientY - startY) / MINIMAP.trackHeight) * state.scrollHeight, 0, state.scrollHeight - state.clientHeight);
      scrollColumnTo(index, top, false);
    });
  };

  // The horizontal box waits for 3 px: mostly vertical movement hands the press to what lies below
  // it (a column's box), a press without movement is a click there.
  const onHorizontalDown = (event: ReactMouseEvent) => {
    event.preventDefault();
    event.stopPropagation();
    const area = boardScrollRef.current;
    if (!area) return;
    const startX = event.clientX;
    const startY = event.clientY;
    const startLeft = area.scrollLeft;
    let decided: "horizontal" | "handed" | null = null;
    const below = (x: number, y: number) =>
      document.elementsFromPoint(x, y).find((element) => !horizontalRef.current?.contains(element)) ?? null;
    const handOn = (type: "mousedown" | "click", source: MouseEvent) =>
      below(startX, startY)?.dispatchEvent(
        new MouseEvent(type, { bubbles: true, cancelable: true, clientX: source.clientX, clientY: source.clientY, button: 0 }),
      );
    followPointer(
      (move) => {
        const dx = move.clientX - startX;
        const dy = move.clientY - startY;
        if (decided === null) {
          if (Math.abs(dx) < HANDOFF_DISTANCE && Math.abs(dy) < HANDOFF_DISTANCE) return;
          decided = Math.abs(dy) > Math.abs(dx) ? "handed" : "horizontal";
          if (decided === "handed") {
            const start = new MouseEvent("mousedown", { clientX: startX, clientY: startY });
            handOn("mousedown", start);
          }
        }
        if (decided !== "horizontal") return;
        area.scrollLeft = clamp(startLeft + (dx / size.contentWidth) * area.scrollWidth, 0, area.scrollWidth - area.clientWidth);
      },
      (up) => {
        if (decided === null) handOn("click", up);
      },
    );
  };

  return (
    <div
      className="hv-board-minimap group/minimap"
      style={{ width: size.mapWidth, height: size.mapHeight }}
      data-board-minimap
      onContextMenu={(event) => {
        event.preventDefault();
        event.stopPropagation();
      }}
    >
      <div className="flex items-center justify-between px-2" style={{ height: MINIMAP.headerHeight }}>
        <span className="text-[10px] font-medium uppercase tracking-wide text-hv-muted">Map</span>
        <button type="button" className="hv-minimap-close text-[11px] text-hv-muted hover:text-hv-fg" aria-label="Close minimap" onClick={onClose}>
          ×
        </button>
      </div>
      <div className="relative flex" style={{ gap: MINIMAP.trackGap, padding: `0 ${MINIMAP.padding}px ${MINIMAP.padding}px` }}>
        {bars.map((columnBars, index) => {
          const box = columnViewportBox(columns[index]);
          return (
            <div
              key={index}
              className="hv-minimap-track relative shrink-0 overflow-hidden rounded-sm"
              data-minimap-track={index}
              style={{ width: size.trackWidth, height: MINIMAP.trackHeight, opacity: isColumnVisible(index) ? 1 : 0.3 }}
              onClick={(event) => onTrackClick(index, event)}
            >
              {columnBars}
              {box ? (
                <div
                  className="hv-minimap-viewport"
                  data-minimap-viewport
                  style={{ top: box.top, height: box.height }}
                  onMouseDown={(event) => onViewportDown(index, event)}
                />
              ) : null}
            </div>
          );
        })}
        {horizontalBox ? (
          <div
            ref={horizontalRef}
            className="hv-minimap-horizontal"
            data-minimap-horizontal
            style={{ left: horizontalBox.left, width: horizontalBox.width, height: MINIMAP.trackHeight }}
            onMouseDown={onHorizontalDown}
          />
        ) : null}
      </div>
    </div>
  );
}

export function BoardMinimap({ cardHeights }: { cardHeights: CardHeights }) {
  const { isMinimapVisible, setMinimapVisible } = useAppStore(
    useShallow((state) => ({ isMinimapVisible: state.isMinimapVisible, setMinimapVisible: state.setMinimapVisible })),
  );
  const { draggedCaptureId, isBoardDragging } = useBoardDrag();
  const { slotBoardItems } = useBoardData();
  const hasItems = slotBoardItems.some((column) => column.length > 0);
  if (!isMinimapVisible || draggedCaptureId !== null || isBoardDragging || !hasItems) return null;
  return <MinimapBody cardHeights={cardHeights} onClose={() => setMinimapVisible(false)} />;
}
