// Where a dragged sidebar row would land, from the rows measured at drag start and the pointer's
// height: plain functions, so the drop line's rules (and its 5 px hysteresis) are tested as tables.

export const HYSTERESIS_PX = 5;

export interface ProjectRowSnapshot {
  projectId: string;
  categoryId: string | null;
  middle: number;
}

export interface CategoryRowSnapshot {
  categoryId: string;
  top: number;
}

export interface ProjectDropPosition {
  slot: number;
  // null: the root, no category.
  categoryId: string | null;
  index: number;
}

const firstBelow = (middles: readonly number[], y: number) => {
  const found = middles.findIndex((middle) => middle > y);
  return found < 0 ? middles.length : found;
};

// A slot change without a target change needs the pointer well past the neighbouring middle.
function passesHysteresis(middles: readonly number[], previous: number, next: number, y: number): boolean {
  if (next < previous) return y <= middles[previous - 1]! - HYSTERESIS_PX;
  return y >= middles[previous]! + HYSTERESIS_PX;
}

// The new position, or null when the pointer's move changes nothing.
export function nextProjectDrop(
  rows: readonly ProjectRowSnapshot[],
  categories: readonly CategoryRowSnapshot[],
  draggedId: string,
  previous: ProjectDropPosition | null,
  y: number,
): ProjectDropPosition | null {
  const middles = rows.map((row) => row.middle);
  const slot = firstBelow(middles, y);
  const above = categories.filter((category) => category.top <= y);
  const categoryId = above.length > 0 ? above[above.length - 1]!.categoryId : null;
  if (previous && previous.categoryId === categoryId) {
    if (slot === previous.slot) return null;
    if (!passesHysteresis(middles, previous.slot, slot, y)) return null;
  }
  const candidates = rows.filter((row) => row.categoryId === categoryId && row.projectId !== draggedId);
  const index = candidates.filter((row) => row.middle < y).length;
  if (previous && previous.categoryId === categoryId && previous.index === index) return { ...previous, slot };
  return { slot, categoryId, index };
}

export type DropLine = { kind: "project"; id: string; edge: "top" | "bottom" } | { kind: "category"; id: string } | { kind: "root" };

// Which row draws the drop line for a position.
export function dropLineFor(rows: readonly ProjectRowSnapshot[], draggedId: string, position: ProjectDropPosition): DropLine {
  const candidates = rows.filter((row) => row.categoryId === position.categoryId && row.projectId !== draggedId);
  if (position.index < candidates.length) return { kind: "project", id: candidates[position.index]!.projectId, edge: "top" };
  if (candidates.length > 0) return { kind: "project", id: candidates[candidates.length - 1]!.projectId, edge: "bottom" };
  return position.categoryId === null ? { kind: "root" } : { kind: "category", id: position.categoryId };
}

// The gap (0 = above the first) a dragged top-level category would go to, or null when unchanged.
export function nextCategoryGap(middles: readonly number[], previous: number | null, y: number): number | null {
  const gap = firstBelow(middles, y);
  if (previous === null) return gap;
  if (gap === previous) return null;
  return passesHysteresis(middles, previous, gap, y) ? gap : null;
}
