// Rows glide to their new places when the tree's order changes, the drag preview included: each row
// is measured, shifted back to where it was, and eased to its new place (first, last, invert, play).
// A category whose rows all move alike glides as one block: a drop high in a long tree moves every
// row below it, and each gliding element is a layer the browser composites on every frame of it.
import { useEffect, useLayoutEffect, useRef, type RefObject } from "react";

const GLIDE = "transform 200ms cubic-bezier(0.25, 1, 0.5, 1)";
const ROWS = "[data-sidebar-project-id], [data-sidebar-category-id]";
/** A category's header row with its contents. */
const BLOCKS = ".hv-sidebar-category";
const GLIDERS = `${ROWS}, ${BLOCKS}`;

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
      if (event.propertyName !== "transform" || !(row instanceof HTMLElement) || !row.matches(GLIDERS)) return;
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
    const gliders = [...tree.querySelectorAll<HTMLElement>(GLIDERS)];
    // Rows still gliding are put back first, so they are measured at their places in the layout.
    // Their glides are cancelled as animations: a glide cancelled through the style alone still
    // moves its row in this task's measures, which then read as a move of their own, so that every
    // row ever passed by a dragged category glided again, off by what was left of its glide, at
    // each later step.
    for (const glide of tree.getAnimations({ subtree: true })) {
      if (glide instanceof CSSTransition && glide.transitionProperty === "transform" && glide.effect instanceof KeyframeEffect && glide.effect.target?.matches(GLIDERS)) glide.cancel();
    }
    for (const glider of gliders) {
      if (glider.style.transition === "" && glider.style.transform === "") continue;
      glider.style.transition = "";
      glider.style.transform = "";
    }
    const next = topsOf(tree, rows);
    const previous = tops.current;
    tops.current = next;
    if (prefersReducedMotion()) return;

    const id = dragging.current;
    const draggedRow = id ? tree.querySelector(`[data-sidebar-project-id="${CSS.escape(id)}"], [data-sidebar-category-id="${CSS.escape(id)}"]`) : null;
    const draggedCategory = draggedRow?.hasAttribute("data-sidebar-category-id") ? draggedRow.closest(".hv-sidebar-category") : null;
    const shifts = new Map<HTMLElement, number>();
    for (const row of rows) {
      if (row === draggedRow || draggedCategory?.contains(row)) continue;
      const key = rowKey(row);
      const before = previous.get(key);
      if (before === undefined) continue;
      const dy = before - next.get(key)!;
      if (Math.abs(dy) >= 1) shifts.set(row, dy);
    }
    const shifted = glidersOf(tree, shifts);
    if (shifted.length === 0) return;
    for (const [glider, dy] of shifted) glider.style.transform = `translateY(${dy}px)`;
    // The shifted places must be laid out before the glide starts from them.
    void tree.offsetHeight;
    for (const [glider] of shifted) {
      glider.style.transition = GLIDE;
      glider.style.transform = "none";
    }
  }, [container, order]);
}

// The elements to shift, each with its shift: a category whose rows all shift by the same amount
// (outermost first) as one block, every other shifted row by itself.
function glidersOf(tree: HTMLElement, shifts: ReadonlyMap<HTMLElement, number>): [HTMLElement, number][] {
  const gliders: [HTMLElement, number][] = [];
  const inBlock = new Set<HTMLElement>();
  for (const block of tree.querySelectorAll<HTMLElement>(BLOCKS)) {
    const inside = [...block.querySelectorAll<HTMLElement>(ROWS)];
    if (inside.length === 0 || inBlock.has(inside[0]!)) continue;
    const dy = shifts.get(inside[0]!);
    if (dy === undefined || !inside.every((row) => Math.abs((shifts.get(row) ?? 0) - dy) < 1)) continue;
    gliders.push([block, dy]);
    for (const row of inside) inBlock.add(row);
  }
  for (const [row, dy] of shifts) if (!inBlock.has(row)) gliders.push([row, dy]);
  return gliders;
}
