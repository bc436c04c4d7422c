// The board's arithmetic: the minimap's sizes and boxes, and which column a point falls in.

export const MINIMAP = {
  maxTrackWidth: 40,
  minTrackWidth: 16,
  trackGap: 2,
  trackHeight: 140,
  maxMapWidth: 240,
  minBarHeight: 2,
  barGap: 1,
  padding: 8,
  headerHeight: 20,
} as const;

export interface MinimapSize {
  trackWidth: number;
  contentWidth: number;
  mapWidth: number;
  mapHeight: number;
}

export function minimapSize(columnCount: number): MinimapSize {
  const n = Math.max(1, columnCount);
  const { maxTrackWidth, minTrackWidth, trackGap, maxMapWidth, padding, trackHeight, headerHeight } = MINIMAP;
  const trackWidth = Math.max(minTrackWidth, Math.min(maxTrackWidth, Math.floor((maxMapWidth - 2 * padding - (n - 1) * trackGap) / n)));
  const contentWidth = n * trackWidth + (n - 1) * trackGap;
  return {
    trackWidth,
    contentWidth,
    mapWidth: Math.min(maxMapWidth, contentWidth + 2 * padding),
    mapHeight: trackHeight + 2 * padding + headerHeight,
  };
}

export interface ScrollState {
  scrollTop: number;
  scrollHeight: number;
  clientHeight: number;
}

export interface CardHeight {
  id: string;
  height: number;
  isGroup: boolean;
}

export interface CardBar {
  id: string;
  top: number;
  height: number;
  isGroup: boolean;
}

/** A list's length and its view's, which the minimap's scale follows. */
export type ListSize = Pick<ScrollState, "scrollHeight" | "clientHeight">;

const contentHeight = (state: ListSize | undefined) => Math.max(state?.scrollHeight ?? 0, state?.clientHeight ?? 0, 1);

/** Every column's card bars, on one scale set by the tallest column. */
export function minimapBars<Size extends ListSize>(columns: readonly (Size | undefined)[], cardHeights: readonly (readonly CardHeight[])[]): CardBar[][] {
  const tallest = Math.max(1, ...columns.map(contentHeight));
  const scale = MINIMAP.trackHeight / tallest;
  return cardHeights.map((cards) => {
    let top = 0;
    return cards.map((card) => {
      const height = Math.max(MINIMAP.minBarHeight, card.height * scale);
      const bar = { id: card.id, top, height, isGroup: card.isGroup };
      top += height + MINIMAP.barGap;
      return bar;
    });
  });
}

/** The box of a column's visible part on its track, when the list overflows. */
export function columnViewportBox(state: ScrollState | undefined): { top: number; height: number } | null {
  if (!state || state.scrollHeight <= state.clientHeight) return null;
  const { trackHeight } = MINIMAP;
  return {
    top: (state.scrollTop / state.scrollHeight) * trackHeight,
    height: Math.max(8, (state.clientHeight / state.scrollHeight) * trackHeight),
  };
}

export interface HorizontalState {
  scrollLeft: number;
  scrollWidth: number;
  clientWidth: number;
}

export function horizontalViewportBox(state: HorizontalState, contentWidth: number): { left: number; width: number } | null {
  if (state.scrollWidth <= state.clientWidth) return null;
  return {
    left: MINIMAP.padding + (state.scrollLeft / state.scrollWidth) * contentWidth,
    width: Math.max(12, (contentWidth * state.clientWidth) / state.scrollWidth),
  };
}

export const clamp = (value: number, low: number, high: number) => Math.max(low, Math.min(high, value));

/** The column under x, given the columns' left and right edges in order. */
export function columnAtX(edges: readonly { left: number; right: number }[], x: number): number {
  for (let index = 0; index < edges.length; index += 1) {
    const { left, right } = edges[index]!;
    if (left <= x && x < right) return index;
    if (left > x) return Math.max(0, index - 1);
  }
  return Math.max(0, edges.length - 1);
}
