// Rows glide to their new places when the tree's order changes, the drag preview included: each row
// is measured, shifted back to where it was, and eased to its new place (first, last, invert, play).
import { useEffect, useLayoutEffect, useRef, type RefObject } from "react";

const GLIDE = "transform 200ms cubic-bezier(0.25, 1, 0.5, 1)";
const ROWS = "[data-sidebar-project-id], [data-sidebar-category-id]";

const prefersReducedMotion = () => window.matchMedia?.("(prefers-reduced-motion: reduce)").matches ?? false;
const rowKey = (row: HTMLElement) =>
  row.dataset.sidebarProjectId !== undefined ? `project:${row.dataset.sidebarProjectId}` : `category:${row.dataset.sidebarCategoryId}`;

// Tops from the tree's own top, so a scrolled sidebar does not read as moved rows.
function topsOf(tree: HTMLElement, rows: readonly HTMLElement[]): Map<string, number> {
  const origin = tree.getBoundingClientRect().top;
  return new Map(rows.map((row) => [rowKey(row), row.getBoundingClientRect().top - origin]));
}

/**
 * `order` names the displayed order (top-level categories and uncategorised projects); rows move
 * only when it changes. The dragged row, and a dragged category's contents, stay where they are.
 * `order` is null while the tree is still coming in over frames: nothing glides then.
 */
export function useRowGlide(container: RefObject<HTMLElement | null>, order: string | null, draggingId: string | null): void {
  const tops = useRef<Map<string, number> | null>(null);
  const dragging = useRef(draggingId);
  dragging.current = draggingId;

  // A row that has arrived loses its glide's styles, so only rows still gliding carry any: each
  // change then restyles those few, not every row that ever moved.
  useEffect(() => {
    const tree = container.current;
    if (!tree) return;
    const arrived = (event: TransitionEvent) => {
      const row = event.target;
      if (event.propertyName !== "transform" || !(row instanceof HTMLElement) || !row.matches(ROWS)) return;
      row.style.transition = "";
      row.style.transform = "";
    };
    // Not on a cancel: a glide is cancelled only by the reset below, and that event would come
    // after the row's next glide has started.
    tree.addEventListener("transitionend", arrived);
    return () => tree.removeEventListener("transitionend", arrived);
  }, [container]);

  useLayoutEffect(() => {
    const tree = container.current;
    if (!tree) return;
    // Measured here, the rows would be laid out inside the render's own task, which would then
    // carry the frame's style and layout work as well: while the tree comes in, and when it is
    // first whole, they are measured in the next frame, once laid out as they are drawn anyway.
    if (order === null) {
      tops.current = null;
      return;
    }
    if (tops.current === null) {
      const frame = requestAnimationFrame(() => (tops.current = topsOf(tree, [...tree.querySelectorAll<HTMLElement>(ROWS)])));
      return () => cancelAnimationFrame(frame);
    }
    const rows = [...tree.querySelectorAll<HTMLElement>(ROWS)];
    // Rows still gliding are put back first, so they are measured at their places in the layout.
    // Their glides are cancelled as animations: a glide cancelled through the style alone still
    // moves its row in this task's measures, which then read as a move of their own, so that every
    // row ever passed by a dragged category glided again, off by what was left of its glide, at
    // each later step.
    for (const glide of tree.getAnimations({ subtree: true })) {
      if (glide instanceof CSSTransition && glide.transitionProperty === "transform" && glide.effect instanceof KeyframeEffect && glide.effect.target?.matches(ROWS)) glide.cancel();
    }
    for (const row of rows) {
      if (row.style.transition === "" && row.style.transform === "") continue;
      row.style.transition = "";
      row.style.transform = "";
    }
    const next = topsOf(tree, rows);
    const previous = tops.current;
    tops.current = next;
    if (prefersReducedMotion()) return;

    const id = dragging.current;
    const draggedRow = id ? tree.querySelector(`[data-sidebar-project-id="${CSS.escape(id)}"], [data-sidebar-category-id="${CSS.escape(id)}"]`) : null;
    const draggedCategory = draggedRow?.hasAttribute("data-sidebar-category-id") ? draggedRow.closest(".hv-sidebar-category") : null;
    const shifted: HTMLElement[] = [];
    for (const row of rows) {
      if (row === draggedRow || draggedCategory?.contains(row)) continue;
      const key = rowKey(row);
      const before = previous.get(key);
      if (before === undefined) continue;
      const dy = before - next.get(key)!;
      if (Math.abs(dy) < 1) continue;
      row.style.transform = `translateY(${dy}px)`;
      shifted.push(row);
    }
    if (shifted.length === 0) return;
    // The shifted places must be laid out before the glide starts from them.
    void tree.offsetHeight;
    for (const row of shifted) {
      row.style.transition = GLIDE;
      row.style.transform = "none";
    }
  }, [container, order]);
}
