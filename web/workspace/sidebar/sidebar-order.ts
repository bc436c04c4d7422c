// The sidebar's display order and the order lists a drop saves: plain functions of the records and
// the saved lists, so the tree only renders and the rules are tested as tables.
import type { Category, Project } from "../../foundation/records";

// Listed ids first, in the list's order; the rest after them in the order given.
export function orderedByList<T extends { id: string }>(items: readonly T[], list: readonly string[] | undefined): T[] {
  if (!list || list.length === 0) return [...items];
  const rank = new Map(list.map((id, index) => [id, index] as const));
  return items
    .map((item, index) => ({ item, index, rank: rank.get(item.id) ?? Number.POSITIVE_INFINITY }))
    .sort((a, b) => a.rank - b.rank || a.index - b.index)
    .map((entry) => entry.item);
}

export interface CategoryNode {
  category: Category;
  projects: Project[];
  children: CategoryNode[];
}

export interface SidebarTree {
  uncategorised: Project[];
  categories: CategoryNode[];
}

export function buildSidebarTree(
  projects: readonly Project[],
  categories: readonly Category[],
  projectOrder: readonly string[] | undefined,
  categoryOrder: readonly string[] | undefined,
  projectsByCategory: Readonly<Record<string, string[]>> | undefined,
): SidebarTree {
  const present = new Set(categories.map((category) => category.id));
  const bySortOrder = (list: Category[]) => [...list].sort((a, b) => a.sortOrder - b.sortOrder);
  const childrenOf = new Map<string | null, Category[]>();
  for (const category of categories) {
    const parent = category.parentId && present.has(category.parentId) ? category.parentId : null;
    childrenOf.set(parent, [...(childrenOf.get(parent) ?? []), category]);
  }
  const projectsIn = new Map<string, Project[]>();
  const uncategorised: Project[] = [];
  for (const project of projects) {
    // A project whose category is gone shows at the root rather than nowhere.
    if (project.categoryId && present.has(project.categoryId)) {
      projectsIn.set(project.categoryId, [...(projectsIn.get(project.categoryId) ?? []), project]);
    } else uncategorised.push(project);
  }
  const visited = new Set<string>();
  const node = (category: Category): CategoryNode => {
    visited.add(category.id);
    return {
      category,
      projects: orderedByList(projectsIn.get(category.id) ?? [], projectsByCategory?.[category.id]),
      // A parent loop in stored data must not recurse forever.
      children: bySortOrder(childrenOf.get(category.id) ?? [])
        .filter((child) => !visited.has(child.id))
        .map(node),
    };
  };
  const topLevel = orderedByList(bySortOrder(childrenOf.get(null) ?? []), categoryOrder);
  return { uncategorised: orderedByList(uncategorised, projectOrder), categories: topLevel.map(node) };
}

export function findCategoryNode(nodes: readonly CategoryNode[], categoryId: string): CategoryNode | null {
  for (const node of nodes) {
    if (node.category.id === categoryId) return node;
    const found = findCategoryNode(node.children, categoryId);
    if (found) return found;
  }
  return null;
}

// `id` put at `index` of `ids`, wherever it stood before.
export function insertedAt(ids: readonly string[], id: string, index: number): string[] {
  const rest = ids.filter((other) => other !== id);
  const at = Math.max(0, Math.min(index, rest.length));
  return [...rest.slice(0, at), id, ...rest.slice(at)];
}

// The list with the item at `from` moved into `gap` (0 = before the first); null when that leaves
// it where it is (its own place, or just below itself).
export function movedToGap<T>(items: readonly T[], from: number, gap: number): T[] | null {
  if (from < 0 || gap === from || gap === from + 1) return null;
  const rest = items.filter((_, index) => index !== from);
  const at = gap > from ? gap - 1 : gap;
  return [...rest.slice(0, at), items[from]!, ...rest.slice(at)];
}

export function categoryOrderAfterDrop(order: readonly string[], draggedId: string, gap: number): string[] | null {
  return movedToGap(order, order.indexOf(draggedId), gap);
}

// The rows a category takes in the tree: its own, its projects' and its child categories'.
export function rowCount(node: CategoryNode): number {
  return node.children.reduce((sum, child) => sum + rowCount(child), 1 + node.projects.length);
}

// The top of the tree that fits in `rows` rows, in whole categories, and never less than its first
// entry; the tree itself when all of it fits.
export function treeWithin(tree: SidebarTree, rows: number): SidebarTree {
  const uncategorised = tree.uncategorised.slice(0, Math.max(1, rows));
  const categories: CategoryNode[] = [];
  if (uncategorised.length === tree.uncategorised.length) {
    let used = uncategorised.length;
    for (const node of tree.categories) {
      const size = rowCount(node);
      if (used > 0 && used + size > rows) break;
      categories.push(node);
      used += size;
    }
  }
  if (uncategorised.length === tree.uncategorised.length && categories.length === tree.categories.length) return tree;
  return { uncategorised, categories };
}
