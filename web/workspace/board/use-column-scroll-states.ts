// Measures the board for the minimap: each column list's scroll state and its cards' heights, read
// in animation frames, and a new render only when a value changed. Reading every card's height
// costs a pass over the whole board, so it runs at most once per HEIGHTS_INTERVAL_MS: a board that
// grows page by page is measured a few times, not once per page.
import { useCallback, useEffect, useRef, useState, type RefObject } from "react";
import type { CardHeight, ScrollState } from "./board-geometry";

interface Measured {
  columns: ScrollState[];
  cardHeights: CardHeight[][];
}

const sameScroll = (a: ScrollState | undefined, b: ScrollState) =>
  a !== undefined && a.scrollTop === b.scrollTop && a.scrollHeight === b.scrollHeight && a.clientHeight === b.clientHeight;

const sameHeights = (a: CardHeight[] | undefined, b: CardHeight[]) =>
  a !== undefined && a.length === b.length && a.every((card, i) => card.id === b[i]!.id && card.height === b[i]!.height && card.isGroup === b[i]!.isGroup);

function columnLists(grid: HTMLElement): HTMLElement[] {
  return [...grid.querySelectorAll<HTMLElement>(":scope > .hv-board-slot > .hv-board-slot-cards")];
}

const HEIGHTS_INTERVAL_MS = 400;

export function useColumnScrollStates(gridRef: RefObject<HTMLElement | null>, columnCount: number, itemSignature: string) {
  const [measured, setMeasured] = useState<Measured>({ columns: [], cardHeights: [] });
  const frame = useRef(0);

  // A scroll moves no card: only the lists' scroll states are read then; sizes are read again when
  // something resized or the items changed.
  const heightsStale = useRef(true);
  const heightsReadAt = useRef(Number.NEGATIVE_INFINITY);
  const heightsTimer = useRef<ReturnType<typeof setTimeout> | null>(null);
  const measure = useCallback(function measureNow() {
    const grid = gridRef.current;
    if (!grid) return;
    const lists = columnLists(grid);
    const columns = lists.map((list) => ({ scrollTop: list.scrollTop, scrollHeight: list.scrollHeight, clientHeight: list.clientHeight }));
    const wait = heightsReadAt.current + HEIGHTS_INTERVAL_MS - performance.now();
    if (heightsStale.current && wait > 0 && heightsTimer.current === null) {
      heightsTimer.current = setTimeout(() => {
        heightsTimer.current = null;
        measureNow();
      }, wait);
    }
    if (!heightsStale.current || wait > 0) {
      setMeasured((last) =>
        last.columns.length === columns.length && columns.every((state, i) => sameScroll(last.columns[i], state))
          ? last
          : { columns, cardHeights: last.cardHeights },
      );
      return;
    }
    heightsStale.current = false;
    heightsReadAt.current = performance.now();
    const cardHeights = lists.map((list) =>
      [...list.querySelectorAll<HTMLElement>(":scope > .hv-board-card-wrapper")].map((wrapper) => ({
        id: wrapper.querySelector<HTMLElement>("[data-card-id]")?.dataset.cardId ?? wrapper.dataset.cardWrapperId ?? "",
        height: wrapper.offsetHeight,
        isGroup: wrapper.querySelector("[data-group-header]") !== null,
      })),
    );
    setMeasured((last) => {
      const unchanged =
        last.columns.length === columns.length &&
        columns.every((state, i) => sameScroll(last.columns[i], state)) &&
        cardHeights.every((heights, i) => sameHeights(last.cardHeights[i], heights));
      return unchanged ? last : { columns, cardHeights };
    });
  }, [gridRef]);

  const request = useCallback(() => {
    if (frame.current !== 0) return;
    frame.current = requestAnimationFrame(() => {
      frame.current = 0;
      measure();
    });
  }, [measure]);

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

  return { columns: measured.columns, cardHeights: measured.cardHeights, scrollColumnTo, scrollCardIntoView };
}
