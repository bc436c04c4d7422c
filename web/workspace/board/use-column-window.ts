// Windows a column's cards: only those within OVERSCAN_PX of the list's visible part are in the page,
// with spaces of the heights model's size for the rest, so loading, scrolling and every layout of a
// column cost the cards near the view, however many the column holds. A few cards stay in the page
// wherever they are: the selected one (focus and scrolling go to it), the one being edited, the one
// being dragged (its drag would never end without its element) and the one holding the keyboard focus.
import { useCallback, useEffect, useMemo, useReducer, useRef, useSyncExternalStore, type RefObject } from "react";
import { dropIdOf, type BoardItem } from "../model/board-items";
import { cardsInBand, cardTops, windowParts, type CardHeights, type WindowPart } from "./card-heights";

/** The list's gap between cards (`.hv-board-slot-cards` in board.css). */
export const CARD_GAP_PX = 10;
/** Cards this far above and below the visible part are in the page before they scroll in. */
const OVERSCAN_PX = 2000;

interface Viewport {
  /** The list's visible part, counted from its first card's top. */
  top: number;
  height: number;
}

const bandOf = (tops: readonly number[], view: Viewport) =>
  cardsInBand(tops, CARD_GAP_PX, view.top - OVERSCAN_PX, view.top + view.height + OVERSCAN_PX);

const sameBand = (a: { start: number; end: number }, b: { start: number; end: number }) => a.start === b.start && a.end === b.end;

/** The indices of the items that hold one of `ids`, a group holding it as one of its captures. */
function indicesHolding(items: readonly BoardItem[], ids: readonly (string | null)[]): number[] {
  const wanted = new Set(ids.filter((id): id is string => id !== null));
  if (wanted.size === 0) return [];
  const found: number[] = [];
  items.forEach((item, index) => {
    if (wanted.has(dropIdOf(item)) || (item.kind === "capture" ? wanted.has(item.capture.id) : item.captures.some((capture) => wanted.has(capture.id)))) {
      found.push(index);
    }
  });
  return found;
}

export function useColumnWindow({
  listRef,
  items,
  cardHeights,
  keptIds,
}: {
  listRef: RefObject<HTMLElement | null>;
  items: readonly BoardItem[];
  cardHeights: CardHeights;
  /** Capture ids or drop ids whose cards stay in the page. */
  keptIds: readonly (string | null)[];
}): { parts: WindowPart[]; measureRef: (node: HTMLElement | null) => (() => void) | undefined } {
  const heights = useSyncExternalStore(cardHeights.subscribe, cardHeights.getNow);
  const tops = useMemo(
    () => cardTops(items.map((item) => heights.heightOf({ id: dropIdOf(item), isGroup: item.kind === "group" })), CARD_GAP_PX),
    [items, heights],
  );
  const viewport = useRef<Viewport>({ top: 0, height: typeof window === "undefined" ? 0 : window.innerHeight });
  const band = bandOf(tops, viewport.current);
  const shown = useRef({ tops, band });
  shown.current = { tops, band };
  const [, rerender] = useReducer((count: number) => count + 1, 0);

  // A scroll renders the column only when another card comes within the band or leaves it.
  useEffect(() => {
    const list = listRef.current;
    if (!list) return;
    let frame = 0;
    const read = () => {
      frame = 0;
      const header = list.firstElementChild instanceof HTMLElement ? list.firstElementChild.offsetHeight + CARD_GAP_PX : 0;
      viewport.current = { top: list.scrollTop - header, height: list.clientHeight };
      if (!sameBand(bandOf(shown.current.tops, viewport.current), shown.current.band)) rerender();
    };
    const schedule = () => {
      if (frame === 0) frame = requestAnimationFrame(read);
    };
    schedule();
    list.addEventListener("scroll", schedule, { passive: true });
    const resizes = typeof ResizeObserver === "undefined" ? null : new ResizeObserver(schedule);
    resizes?.observe(list);
    return () => {
      cancelAnimationFrame(frame);
      list.removeEventListener("scroll", schedule);
      resizes?.disconnect();
    };
  }, [listRef]);

  // One observer for the column's cards: each card in the page reports its height to the model, and
  // leaves the observer with its element.
  const observer = useMemo(
    () =>
      typeof ResizeObserver === "undefined"
        ? null
        : new ResizeObserver((entries) =>
            cardHeights.record(
              entries.map((entry) => {
                const element = entry.target as HTMLElement;
                const height = entry.borderBoxSize?.[0]?.blockSize ?? element.offsetHeight;
                return [element.dataset.cardWrapperId ?? "", height] as const;
              }),
            ),
          ),
    [cardHeights],
  );
  const measureRef = useCallback(
    (node: HTMLElement | null) => {
      if (!node || !observer) return undefined;
      observer.observe(node);
      return () => observer.unobserve(node);
    },
    [observer],
  );

  const kept = indicesHolding(items, keptIds);
  return { parts: windowParts(tops, CARD_GAP_PX, band, kept), measureRef };
}
