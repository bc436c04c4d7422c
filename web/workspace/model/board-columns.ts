// The column layout side of reordering and removing columns: names, collapsed columns and where
// each old column index goes. Moving the cards with them is the board model's part.

export const ALL_CAPTURES_SCOPE = "__all__";

export function layoutScopeKey(projectId: string | null | undefined): string {
  return projectId ? projectId : ALL_CAPTURES_SCOPE;
}

export function defaultColumnName(index: number): string {
  return `Column ${index + 1}`;
}

export interface ColumnReorder {
  /** Old index to new index, for every column. */
  newIndexOf: number[];
  names: string[];
  collapsed: number[];
}

export function planColumnReorder(
  from: number,
  to: number,
  count: number,
  names: readonly (string | undefined)[],
  collapsed: readonly number[],
): ColumnReorder {
  const order = Array.from({ length: count }, (_, index) => index);
  const [moved] = order.splice(from, 1);
  order.splice(to, 0, moved!);
  const newIndexOf = new Array<number>(count);
  order.forEach((oldIndex, newIndex) => (newIndexOf[oldIndex] = newIndex));
  const reordered = order.map((oldIndex) => names[oldIndex] ?? "");
  // Trailing default names carry nothing; the saved layout stays as short as it was meant to be.
  while (reordered.length > 0 && reordered[reordered.length - 1] === "") reordered.pop();
  const mapped = collapsed.filter((index) => index >= 0 && index < count).map((index) => newIndexOf[index]!);
  return { newIndexOf, names: reordered, collapsed: mapped.sort((a, b) => a - b) };
}

export interface ColumnRemoval {
  /** The column (old numbering) that takes the removed column's cards. */
  receiving: number;
  /** Old index to new index; the removed column maps to the receiving column's new index. */
  newIndexOf: number[];
  names: string[];
  collapsed: number[];
  collapsedChanged: boolean;
}

export function planColumnRemoval(
  index: number,
  count: number,
  names: readonly (string | undefined)[],
  collapsed: readonly number[],
): ColumnRemoval {
  const receiving = index > 0 ? index - 1 : 1;
  const newIndexOf = Array.from({ length: count }, (_, old) => (old > index ? old - 1 : old));
  newIndexOf[index] = receiving > index ? receiving - 1 : receiving;
  const kept = names.map((name) => name ?? "");
  if (index < kept.length) kept.splice(index, 1);
  const nextCollapsed = collapsed.filter((column) => column !== index).map((column) => (column > index ? column - 1 : column));
  const collapsedChanged = nextCollapsed.length !== collapsed.length || nextCollapsed.some((column, i) => column !== collapsed[i]);
  return { receiving, newIndexOf, names: kept, collapsed: nextCollapsed, collapsedChanged };
}
