// Measures the board for the minimap: each column list's scroll state and its cards' heights, read
// in animation frames, and a new render only when a value changed. Reading every card's height
// costs a pass over the whole board, so it waits HEIGHTS_INTERVAL_MS after the last read, and
// longer on a board where that read took long (HEIGHTS_COST_FACTOR times its cost): a board that
// grows page by page is measured a few times, not once per page, and the pauses grow with the
// board, so the reads stay a small share of loading it however many cards come.
import { useCallback, useEffect, useRef, useState, type MutableRefObject, type RefObject } from "react";
import type { CardHeight, ScrollState } from "./board-geometry";

/** Where a column sits in the grid, for telling whether it is in view. */
export interface ColumnSpan {
  left: number;
  width: number;
}

interface Measured {
  columns: ScrollState[];
  spans: ColumnSpan[];
  cardHeights: CardHeight[][];
}

const sameScroll = (a: ScrollState | undefined, b: ScrollState) =>
  a !== undefined && a.scrollTop === b.scrollTop && a.scrollHeight === b.scrollHeight && a.clientHeight === b.clientHeight;

const sameSpans = (a: ColumnSpan[], b: ColumnSpan[]) =>
  a.length === b.length && a.every((span, i) => span.left === b[i]!.left && span.width === b[i]!.width);

const sameHeights = (a: CardHeight[] | undefined, b: CardHeight[]) =>
  a !== undefined && a.length === b.length && a.every((card, i) => card.id === b[i]!.id && card.height === b[i]!.height && card.isGroup === b[i]!.isGroup);

function columnLists(grid: HTMLElement): HTMLElement[] {
  return [...grid.querySelectorAll<HTMLElement>(":scope > .hv-board-slot > .hv-board-slot-cards")];
}

const HEIGHTS_INTERVAL_MS = 400;
const HEIGHTS_COST_FACTOR = 20;

/** Runs `run` in the next animation frame, once however often it is asked before then. */
function inNextFrame(frame: MutableRefObject<number>, run: () => void) {
  if (frame.current !== 0) return;
  frame.current = requestAnimationFrame(() => {
    frame.current = 0;
    run();
  });
}

export function useColumnScrollStates(gridRef: RefObject<HTMLElement | null>, columnCount: number, itemSignature: string) {
  const [measured, setMeasured] = useState<Measured>({ columns: [], spans: [], cardHeights: [] });
  const frame = useRef(0);

  // A scroll moves no card: only the lists' scroll states are read then; sizes are read again when
  // something resized or the items changed.
  const heightsStale = useRef(true);
  const heightsReadAt = useRef(Number.NEGATIVE_INFINITY);
  const heightsPause = useRef(HEIGHTS_INTERVAL_MS);
  const heightsTimer = useRef<ReturnType<typeof setTimeout> | null>(null);
  const measure = useCallback(function measureNow() {
    const grid = gridRef.current;
    if (!grid) return;
    const lists = columnLists(grid);
    const columns = lists.map((list) => ({ scrollTop: list.scrollTop, scrollHeight: list.scrollHeight, clientHeight: list.clientHeight }));
    // Read here, in the frame, rather than while the minimap renders: a read there lays the whole
    // board out once more before the new cards are even in it.
    const spans = lists.map((list) => ({ left: list.parentElement?.offsetLeft ?? 0, width: list.parentElement?.offsetWidth ?? 0 }));
    const sameLayout = (last: Measured) =>
      last.columns.length === columns.length && columns.every((state, i) => sameScroll(last.columns[i], state)) && sameSpans(last.spans, spans);
    const wait = heightsReadAt.current + heightsPause.current - performance.now();
    if (heightsStale.current && wait > 0 && heightsTimer.current === null) {
      // Back in a frame, where the layout is due anyway, not in a timer task that forces one.
      heightsTimer.current = setTimeout(() => {
        heightsTimer.current = null;
        inNextFrame(frame, measureNow);
      }, wait);
    }
    if (!heightsStale.current || wait > 0) {
      setMeasured((last) => (sameLayout(last) ? last : { columns, spans, cardHeights: last.cardHeights }));
      return;
    }
    heightsStale.current = false;
    const readStart = performance.now();
    heightsReadAt.current = readStart;
    // The wrapper says what it holds: searching each card's subtree would cost a pass over every
    // card's elements, not only over the cards.
    const cardHeights = lists.map((list) =>
      [...list.querySelectorAll<HTMLElement>(":scope > .hv-board-card-wrapper")].map((wrapper) => ({
        id: wrapper.dataset.cardWrapperId ?? "",
        height: wrapper.offsetHeight,
        isGroup: wrapper.dataset.groupWrapper !== undefined,
      })),
    );
    heightsPause.current = Math.max(HEIGHTS_INTERVAL_MS, HEIGHTS_COST_FACTOR * (performance.now() - readStart));
    setMeasured((last) => {
      const unchanged = sameLayout(last) && cardHeights.every((heights, i) => sameHeights(last.cardHeights[i], heights));
      return unchanged ? last : { columns, spans, cardHeights };
    });
  }, [gridRef]);

  const request = useCallback(() => inNextFrame(frame, measure), [measure]);

  // One observer for the hook's life; each new card wrapper is observed once, so a board that
  // grows page by page does not observe every card again each time.
  const resizes = useRef<ResizeObserver | null>(null);
  const observed = useRef(new WeakSet<Element>());
  useEffect(() => {
    const observer = new ResizeObserver(() => {
      heightsStale.current = true;
      request();
    });
    resizes.current = observer;
    return () => {
      observer.disconnect();
      resizes.current = null;
      observed.current = new WeakSet();
      cancelAnimationFrame(frame.current);
      frame.current = 0;
      if (heightsTimer.current !== null) clearTimeout(heightsTimer.current);
      heightsTimer.current = null;
    };
  }, [request]);

  useEffect(() => {
    const grid = gridRef.current;
    const observer = resizes.current;
    if (!grid || !observer) return;
    heightsStale.current = true;
    request();
    for (const element of [grid, ...grid.querySelectorAll(".hv-board-card-wrapper")]) {
      if (observed.current.has(element)) continue;
      observed.current.add(element);
      observer.observe(element);
    }
  }, [gridRef, columnCount, itemSignature, request]);

  useEffect(() => {
    const grid = gridRef.current;
    if (!grid) return;
    const lists = columnLists(grid);
    for (const list of lists) list.addEventListener("scroll", request, { passive: true });
    return () => {
      for (const list of lists) list.removeEventListener("scroll", request);
    };
  }, [gridRef, columnCount, request]);

  const scrollColumnTo = useCallback(
    (column: number, top: number, smooth = true) => {
      const list = gridRef.current ? columnLists(gridRef.current)[column] : undefined;
      list?.scrollTo({ top, behavior: smooth ? "smooth" : "auto" });
    },
    [gridRef],
  );

  const scrollCardIntoView = useCallback(
    (id: string) => {
      const card = gridRef.current?.querySelector(`[data-card-id="${CSS.escape(id)}"]`);
      card?.scrollIntoView({ behavior: "smooth", block: "center" });
    },
    [gridRef],
  );

  return { columns: measured.columns, spans: measured.spans, cardHeights: measured.cardHeights, scrollColumnTo, scrollCardIntoView };
}
