// The one gap that opens where a dragged card would land: a DOM element moved between card lists
// directly, so a drag never re-renders the board.
import type { SlotEdge } from "../model/board-operations";

export interface DropPlaceholder {
  /** Stands before or after the card wrapper, as tall as the dragged card. */
  show: (wrapper: HTMLElement, position: SlotEdge, height: number) => void;
  clear: () => void;
}

const LIST_SPACE_PX = 10;

export function createDropPlaceholder(): DropPlaceholder {
  let element: HTMLDivElement | null = null;
  let paddedList: HTMLElement | null = null;
  let frame = 0;

  const made = () => {
    if (!element) {
      element = document.createElement("div");
      element.className = "hv-board-drop-placeholder";
      element.dataset.dropPlaceholder = "";
      element.setAttribute("aria-hidden", "true");
    }
    return element;
  };

  const pad = (list: HTMLElement | null, height: number) => {
    if (paddedList && paddedList !== list) paddedList.style.paddingBottom = "";
    paddedList = list;
    if (list) list.style.paddingBottom = `${height + LIST_SPACE_PX}px`;
  };

  return {
    show(wrapper, position, height) {
      const gap = made();
      const neighbour = position === "before" ? wrapper.previousElementSibling : wrapper.nextElementSibling;
      if (neighbour === gap) return;
      const wasPlaced = gap.isConnected;
      cancelAnimationFrame(frame);
      wrapper.insertAdjacentElement(position === "before" ? "beforebegin" : "afterend", gap);
      if (wasPlaced) gap.style.height = `${height}px`;
      else {
        // Newly in place it opens from nothing; the styles animate the height.
        gap.style.height = "0px";
        frame = requestAnimationFrame(() => (gap.style.height = `${height}px`));
      }
      pad(wrapper.closest<HTMLElement>(".hv-board-slot-cards"), height);
    },
    clear() {
      cancelAnimationFrame(frame);
      if (element) {
        element.style.height = "0px";
        element.remove();
      }
      pad(null, 0);
    },
  };
}
