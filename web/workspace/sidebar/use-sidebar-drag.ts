// Dragging projects and top-level categories in the sidebar: one monitor measures the rows at drag
// start, moves the drop line (or the category preview) as the pointer moves, and saves the orders
// on drop. Rows make themselves draggable with `useSidebarRowDrag`.
import { combine } from "@atlaskit/pragmatic-drag-and-drop/combine";
import { draggable, dropTargetForElements, monitorForElements } from "@atlaskit/pragmatic-drag-and-drop/element/adapter";
import { useEffect, useRef, useState, type RefObject } from "react";
import { useAppStore } from "../../foundation/app-store";
import type { Project, ProjectUpdate } from "../../foundation/records";
import { useLatest } from "../../foundation/use-latest";
import {
  dropLineFor,
  nextCategoryGap,
  nextProjectDrop,
  type CategoryRowSnapshot,
  type DropLine,
  type ProjectDropPosition,
  type ProjectRowSnapshot,
} from "./sidebar-drag";
import { categoryOrderAfterDrop, insertedAt, orderedByList, type SidebarTree } from "./sidebar-order";

export const PROJECT_DRAG = "sidebar-project";
export const CATEGORY_DRAG = "sidebar-category";
const isSidebarDrag = (data: Record<string | symbol, unknown>) => data.type === PROJECT_DRAG || data.type === CATEGORY_DRAG;

interface SidebarDragInput {
  container: RefObject<HTMLElement | null>;
  tree: SidebarTree;
  projects: readonly Project[];
  workspaceId: string;
  updateProject: (id: string, fields: ProjectUpdate) => Promise<void>;
}

type DragSession =
  | { kind: "project"; id: string; rows: ProjectRowSnapshot[]; categories: CategoryRowSnapshot[]; position: ProjectDropPosition | null }
  | { kind: "category"; id: string; middles: number[]; gap: number | null };

const middleOf = (element: Element) => {
  const box = element.getBoundingClientRect();
  return box.top + box.height / 2;
};

function drawDropLine(container: HTMLElement, line: DropLine | null): void {
  for (const marked of container.querySelectorAll("[data-drop-edge]")) marked.removeAttribute("data-drop-edge");
  if (!line) return;
  const selector =
    line.kind === "project"
      ? `[data-sidebar-project-id="${CSS.escape(line.id)}"]`
      : line.kind === "category"
        ? `[data-sidebar-category-id="${CSS.escape(line.id)}"]`
        : '[data-drop-zone="root"]';
  container.querySelector(selector)?.setAttribute("data-drop-edge", line.kind === "project" ? line.edge : "bottom");
}

/** The dragged row's id, and the category gap to preview (null while none). */
export function useSidebarDrag(input: SidebarDragInput): { draggingId: string | null; categoryGap: { id: string; gap: number } | null } {
  const latest = useLatest(input);
  const session = useRef<DragSession | null>(null);
  const [draggingId, setDraggingId] = useState<string | null>(null);
  const [categoryGap, setCategoryGap] = useState<{ id: string; gap: number } | null>(null);

  useEffect(() => {
    const end = () => {
      const container = latest.current.container.current;
      if (container) drawDropLine(container, null);
      session.current = null;
      setDraggingId(null);
      setCategoryGap(null);
    };
    return monitorForElements({
      canMonitor: ({ source }) => isSidebarDrag(source.data),
      onDragStart: ({ source }) => {
        const container = latest.current.container.current;
        if (!container) return;
        if (source.data.type === PROJECT_DRAG) {
          const id = String(source.data.projectId);
          session.current = {
            kind: "project",
            id,
            rows: [...container.querySelectorAll<HTMLElement>("[data-sidebar-project-id]")].map((row) => ({
              projectId: row.dataset.sidebarProjectId!,
              categoryId: row.dataset.sidebarProjectCategory || null,
              middle: middleOf(row),
            })),
            categories: [...container.querySelectorAll<HTMLElement>("[data-sidebar-category-id]")].map((row) => ({
              categoryId: row.dataset.sidebarCategoryId!,
              top: row.getBoundingClientRect().top,
            })),
            position: null,
          };
          setDraggingId(id);
        } else {
          const id = String(source.data.categoryId);
          session.current = {
            kind: "category",
            id,
            middles: [...container.querySelectorAll("[data-sidebar-category-id][data-top-level]")].map(middleOf),
            gap: null,
          };
          setDraggingId(id);
        }
      },
      onDrag: ({ location }) => {
        const current = session.current;
        const container = latest.current.container.current;
        if (!current || !container) return;
        const y = location.current.input.clientY;
        if (current.kind === "project") {
          const next = nextProjectDrop(current.rows, current.categories, current.id, current.position, y);
          if (!next) return;
          const moved = !current.position || current.position.categoryId !== next.categoryId || current.position.index !== next.index;
          current.position = next;
          if (moved) drawDropLine(container, dropLineFor(current.rows, current.id, next));
        } else {
          const gap = nextCategoryGap(current.middles, current.gap, y);
          if (gap === null) return;
          current.gap = gap;
          setCategoryGap({ id: current.id, gap });
        }
      },
      onDrop: () => {
        const current = session.current;
        if (current?.kind === "project" && current.position) saveProjectDrop(latest.current, current.id, current.position);
        if (current?.kind === "category" && current.gap !== null) saveCategoryDrop(latest.current, current.id, current.gap);
        end();
      },
    });
  }, [latest]);

  return { draggingId, categoryGap };
}

function saveProjectDrop({ tree, projects, workspaceId, updateProject }: SidebarDragInput, id: string, position: ProjectDropPosition) {
  const store = useAppStore.getState();
  const project = projects.find((candidate) => candidate.id === id);
  if (!project || !workspaceId) return;
  const from = project.categoryId;
  const to = position.categoryId;
  if (from !== to) void updateProject(id, { categoryId: to });
  // One change of the store, so one save of the order maps, where it can be: a category's new list
  // also takes the project out of the root order and every other category's list.
  if (to) {
    const others = projects.filter((candidate) => candidate.categoryId === to && candidate.id !== id);
    const ordered = orderedByList(others, store.projectsByCategory[workspaceId]?.[to]).map((candidate) => candidate.id);
    store.setProjectsByCategory(workspaceId, to, insertedAt(ordered, id, position.index));
  } else {
    if (from) store.setProjectsByCategory(workspaceId, from, (store.projectsByCategory[workspaceId]?.[from] ?? []).filter((other) => other !== id));
    const shown = tree.uncategorised.map((candidate) => candidate.id).filter((other) => other !== id);
    store.setProjectOrder(workspaceId, insertedAt(shown, id, position.index));
  }
}

// The displayed order is the saved list with any unlisted categories after it, so the gap, measured
// on the displayed rows, always indexes the list it is applied to.
function saveCategoryDrop({ tree, workspaceId }: SidebarDragInput, id: string, gap: number) {
  if (!workspaceId) return;
  const next = categoryOrderAfterDrop(
    tree.categories.map((node) => node.category.id),
    id,
    gap,
  );
  if (next) useAppStore.getState().setCategoryOrder(workspaceId, next);
}

/** Makes a row draggable as a sidebar project or top-level category; a project row also takes board cards. */
export function useSidebarRowDrag(
  row: RefObject<HTMLElement | null>,
  data: { type: typeof PROJECT_DRAG; projectId: string; projectName: string } | { type: typeof CATEGORY_DRAG; categoryId: string } | null,
  onBoardCardOver?: (over: boolean) => void,
): void {
  const key = data ? JSON.stringify(data) : null;
  const latestOver = useLatest(onBoardCardOver);
  useEffect(() => {
    const element = row.current;
    if (!element || !data) return;
    const cleanups = [draggable({ element, getInitialData: () => ({ ...data }) })];
    if (data.type === PROJECT_DRAG) {
      // Board cards are moved by the board's own monitor; this row only names itself as the target.
      cleanups.push(
        dropTargetForElements({
          element,
          canDrop: ({ source }) => !isSidebarDrag(source.data),
          getData: () => ({ type: "sidebar-project-drop", projectId: data.projectId, projectName: data.projectName }),
          onDragEnter: () => latestOver.current?.(true),
          onDragLeave: () => latestOver.current?.(false),
          onDrop: () => latestOver.current?.(false),
        }),
      );
    } else {
      cleanups.push(
        dropTargetForElements({
          element,
          canDrop: ({ source }) => source.data.type === CATEGORY_DRAG && source.data.categoryId !== data.categoryId,
          getData: () => ({ type: "sidebar-category-drop", categoryId: data.categoryId }),
        }),
      );
    }
    return combine(...cleanups);
    // `key` stands for `data`'s contents.
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [row, key, latestOver]);
}
