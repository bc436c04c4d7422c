// Measures the board for the minimap: each column list's scroll state and the columns' places, read
// in animation frames, and a new render only when a value changed. The cards' heights come from the
// board's heights model, not from the page, which holds only the cards near the view.
import { useCallback, useEffect, useRef, useState, type MutableRefObject, type RefObject } from "react";
import type { ListSize, ScrollState } from "./board-geometry";

/** Where a column sits in the grid, for telling whether it is in view. */
export interface ColumnSpan {
  left: number;
  width: number;
}

interface Measured {
  columns: ScrollState[];
  /** The lists' sizes, the same array while only their scroll positions change. */
  sizes: ListSize[];
  spans: ColumnSpan[];
}

const sameScroll = (a: ScrollState | undefined, b: ScrollState) =>
  a !== undefined && a.scrollTop === b.scrollTop && a.scrollHeight === b.scrollHeight && a.clientHeight === b.clientHeight;

const sameSpans = (a: ColumnSpan[], b: ColumnSpan[]) =>
  a.length === b.length && a.every((span, i) => span.left === b[i]!.left && span.width === b[i]!.width);

function columnLists(grid: HTMLElement): HTMLElement[] {
  return [...grid.querySelectorAll<HTMLElement>(":scope > .hv-board-slot > .hv-board-slot-cards")];
}

/** Runs `run` in the next animation frame, once however often it is asked before then. */
function inNextFrame(frame: MutableRefObject<number>, run: () => void) {
  if (frame.current !== 0) return;
  frame.current = requestAnimationFrame(() => {
    frame.current = 0;
    run();
  });
}

/** `cards` is a new value whenever a card came, went or changed its height. */
export function useColumnScrollStates(gridRef: RefObject<HTMLElement | null>, columnCount: number, cards: unknown) {
  const [measured, setMeasured] = useState<Measured>({ columns: [], sizes: [], spans: [] });
  const frame = useRef(0);

  const measure = useCallback(() => {
    const grid = gridRef.current;
    if (!grid) return;
    const lists = columnLists(grid);
    const columns = lists.map((list) => ({ scrollTop: list.scrollTop, scrollHeight: list.scrollHeight, clientHeight: list.clientHeight }));
    // Read here, in the frame, rather than while the minimap renders: a read there lays the board
    // out once more before the new cards are even in it.
    const spans = lists.map((list) => ({ left: list.parentElement?.offsetLeft ?? 0, width: list.parentElement?.offsetWidth ?? 0 }));
    setMeasured((last) => {
      if (last.columns.length === columns.length && columns.every((state, i) => sameScroll(last.columns[i], state)) && sameSpans(last.spans, spans)) {
        return last;
      }
      const sameSizes =
        last.sizes.length === columns.length &&
        columns.every((state, i) => last.sizes[i]!.scrollHeight === state.scrollHeight && last.sizes[i]!.clientHeight === state.clientHeight);
      const sizes = sameSizes ? last.sizes : columns.map(({ scrollHeight, clientHeight }) => ({ scrollHeight, clientHeight }));
      return { columns, sizes, spans };
    });
  }, [gridRef]);

  const request = useCallback(() => inNextFrame(frame, measure), [measure]);

  useEffect(() => {
    const grid = gridRef.current;
    if (!grid) return;
    const resizes = new ResizeObserver(request);
    resizes.observe(grid);
    return () => {
      resizes.disconnect();
      cancelAnimationFrame(frame.current);
      frame.current = 0;
    };
  }, [gridRef, request]);

  useEffect(() => request(), [columnCount, cards, request]);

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

  return { columns: measured.columns, sizes: measured.sizes, spans: measured.spans, scrollColumnTo, scrollCardIntoView };
}
