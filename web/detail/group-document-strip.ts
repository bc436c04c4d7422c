// The arithmetic of the group document's sideways strip: column widths, the momentum glide and the
// eased jumps, which column is active, and where a dragged column lands. No DOM here.

export const MIN_COLUMN_WIDTH = 450;
export const COLUMN_GAP = 6;
export const FRICTION = 0.06;
export const WHEEL_IMPULSE = 0.3;
export const STOP_SPEED = 0.5;
export const JUMP_MS = 400;
export const INITIAL_VIEWPORT_WIDTH = 800;
/** Width changes smaller than this are not taken. */
export const WIDTH_EPSILON = 0.5;

export interface StripLayout {
  columnWidth: number;
  contentWidth: number;
  maxScroll: number;
}

export function stripLayout(count: number, viewportWidth: number): StripLayout {
  const gaps = Math.max(0, count - 1) * COLUMN_GAP;
  const columnWidth = count === 0 ? MIN_COLUMN_WIDTH : Math.max(MIN_COLUMN_WIDTH, (viewportWidth - gaps) / count);
  const contentWidth = count * columnWidth + gaps;
  return { columnWidth, contentWidth, maxScroll: Math.max(0, contentWidth - viewportWidth) };
}

export const clampScroll = (position: number, maxScroll: number) => Math.min(maxScroll, Math.max(0, position));

/**
 * The sideways part of a wheel event: the horizontal delta, or the vertical one with Shift held
 * when it is the larger. Null when under a pixel, so the column under the pointer scrolls instead.
 */
export function wheelDelta(event: { deltaX: number; deltaY: number; shiftKey: boolean }): number | null {
  const delta = event.shiftKey && Math.abs(event.deltaY) > Math.abs(event.deltaX) ? event.deltaY : event.deltaX;
  return Math.abs(delta) < 1 ? null : delta;
}

export interface Jump {
  from: number;
  to: number;
  startedAt: number;
}

export interface ScrollState {
  position: number;
  velocity: number;
  jump: Jump | null;
}

/** One animation frame of the strip; `moving` false means the loop may stop. */
export function scrollStep(state: ScrollState, now: number, maxScroll: number): ScrollState & { moving: boolean } {
  if (state.jump) {
    const { from, to, startedAt } = state.jump;
    const t = Math.min(1, Math.max(0, (now - startedAt) / JUMP_MS));
    const position = clampScroll(from + (to - from) * (1 - (1 - t) ** 3), maxScroll);
    return t >= 1 ? { position, velocity: 0, jump: null, moving: true } : { position, velocity: 0, jump: state.jump, moving: true };
  }
  if (Math.abs(state.velocity) > STOP_SPEED) {
    const velocity = state.velocity * (1 - FRICTION);
    return { position: clampScroll(state.position + velocity, maxScroll), velocity, jump: null, moving: true };
  }
  return { position: state.position, velocity: 0, jump: null, moving: false };
}

/** Where a jump to the column at `index` ends. */
export const columnOffset = (index: number, columnWidth: number, maxScroll: number) =>
  clampScroll(index * (columnWidth + COLUMN_GAP), maxScroll);

/**
 * The share of a column's width inside the viewport, counted in whole pixels as the screen shows
 * it, so a column off by a fraction of a pixel counts as wholly in view.
 */
export function visibleShare(column: { left: number; right: number }, viewport: { left: number; right: number }): number {
  const width = column.right - column.left;
  if (width <= 0) return 0;
  const inside = Math.round(Math.max(0, Math.min(column.right, viewport.right) - Math.max(column.left, viewport.left)));
  return Math.min(1, inside / Math.round(width));
}

/**
 * The active column from the visible ratio of every column: the largest above 0, the first in the
 * list on a tie. Null when none shows.
 */
export function mostVisible(ids: readonly string[], ratios: ReadonlyMap<string, number>): string | null {
  let best: string | null = null;
  let bestRatio = 0;
  for (const id of ids) {
    const ratio = ratios.get(id) ?? 0;
    if (ratio > bestRatio) {
      best = id;
      bestRatio = ratio;
    }
  }
  return best;
}

export type DropSide = "before" | "after";

/** The order after dropping `dragged` beside `target`; null when nothing changes or either is gone. */
export function droppedOrder(ids: readonly string[], dragged: string, target: string, side: DropSide): string[] | null {
  if (dragged === target || !ids.includes(dragged) || !ids.includes(target)) return null;
  const rest = ids.filter((id) => id !== dragged);
  const at = rest.indexOf(target) + (side === "after" ? 1 : 0);
  const order = [...rest.slice(0, at), dragged, ...rest.slice(at)];
  return order.every((id, index) => id === ids[index]) ? null : order;
}
