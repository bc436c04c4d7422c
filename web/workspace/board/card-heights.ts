// The board's model of its cards' heights: measured while a card is in the page, estimated before
// it ever was. Columns window their cards with it and the minimap draws its bars from it, so neither
// needs every card in the page.

/** A capture card with a title and a few lines of text. */
export const ESTIMATED_CARD_HEIGHT = 200;
/** A group card with its header and a row of tiles. */
export const ESTIMATED_GROUP_HEIGHT = 320;

export interface SizedItem {
  id: string;
  isGroup: boolean;
}

/** The heights as they are at one change; a new one after each, for `useSyncExternalStore`. */
export interface HeightsNow {
  heightOf: (item: SizedItem) => number;
}

export class CardHeights {
  private readonly heights = new Map<string, number>();
  private readonly listeners = new Set<() => void>();
  private now: HeightsNow = this.makeNow();

  private makeNow(): HeightsNow {
    return { heightOf: (item) => this.heights.get(item.id) ?? (item.isGroup ? ESTIMATED_GROUP_HEIGHT : ESTIMATED_CARD_HEIGHT) };
  }

  /** Keeps the measured heights and tells the listeners once, when any of them changed. */
  record(measured: Iterable<readonly [string, number]>): void {
    let changed = false;
    for (const [id, height] of measured) {
      if (this.heights.get(id) === height) continue;
      this.heights.set(id, height);
      changed = true;
    }
    if (!changed) return;
    this.now = this.makeNow();
    for (const listener of this.listeners) listener();
  }

  subscribe = (listener: () => void): (() => void) => {
    this.listeners.add(listener);
    return () => this.listeners.delete(listener);
  };

  getNow = (): HeightsNow => this.now;
}

/**
 * Where each card of a column starts, counted from the first card's top, with `gap` between cards:
 * `tops[i]` for card i and `tops[n]` one gap below the last card.
 */
export function cardTops(heights: readonly number[], gap: number): number[] {
  const tops = new Array<number>(heights.length + 1);
  tops[0] = 0;
  for (let i = 0; i < heights.length; i += 1) tops[i + 1] = tops[i]! + heights[i]! + gap;
  return tops;
}

/** The first card whose bottom is below `y` (binary search over `tops`). */
function firstEndingBelow(tops: readonly number[], gap: number, y: number): number {
  let low = 0;
  let high = tops.length - 1;
  while (low < high) {
    const middle = (low + high) >> 1;
    if (tops[middle + 1]! - gap > y) high = middle;
    else low = middle + 1;
  }
  return low;
}

/** The cards [start, end) that overlap the band from `from` to `to`. */
export function cardsInBand(tops: readonly number[], gap: number, from: number, to: number): { start: number; end: number } {
  const count = tops.length - 1;
  const start = firstEndingBelow(tops, gap, from);
  let end = start;
  while (end < count && tops[end]! < to) end += 1;
  return { start, end };
}

export type WindowPart = { kind: "cards"; start: number; end: number } | { kind: "space"; start: number; height: number };

/**
 * What a column puts in the page: runs of cards (the band and each pinned card) and, for every
 * stretch of cards left out, one space as tall as they are, so the list keeps its scroll height
 * and every card its place. A space takes one gap of the list itself, hence the gap less.
 */
export function windowParts(tops: readonly number[], gap: number, band: { start: number; end: number }, pinned: Iterable<number>): WindowPart[] {
  const count = tops.length - 1;
  const runs: { start: number; end: number }[] = [];
  if (band.end > band.start) runs.push({ ...band });
  for (const index of pinned) if (index >= 0 && index < count) runs.push({ start: index, end: index + 1 });
  runs.sort((a, b) => a.start - b.start);
  const merged: { start: number; end: number }[] = [];
  for (const run of runs) {
    const last = merged[merged.length - 1];
    if (last && run.start <= last.end) last.end = Math.max(last.end, run.end);
    else merged.push({ ...run });
  }
  const parts: WindowPart[] = [];
  let next = 0;
  const skipTo = (index: number) => {
    if (index > next) parts.push({ kind: "space", start: next, height: tops[index]! - tops[next]! - gap });
  };
  for (const run of merged) {
    skipTo(run.start);
    parts.push({ kind: "cards", start: run.start, end: run.end });
    next = run.end;
  }
  skipTo(count);
  return parts;
}
