// After a card drop: the drag marks go two frames later, and the card glides from where the pointer
// let it go to its new place.
import { monitorForElements } from "@atlaskit/pragmatic-drag-and-drop/element/adapter";
import { useEffect, type RefObject } from "react";
import { groupDropId } from "../model/board-items";
import { isCardDrag } from "./use-card-drag";

const SETTLE_MS = 200;
const SETTLE_EASING = "cubic-bezier(0.22, 1, 0.36, 1)";
const MIN_OFFSET_PX = 2;

const prefersReducedMotion = () => window.matchMedia?.("(prefers-reduced-motion: reduce)").matches ?? false;

function droppedCardElement(root: HTMLElement, cardId: string, isGroup: boolean): HTMLElement | null {
  const dropId = isGroup ? groupDropId(cardId) : cardId;
  const wrapper = root.querySelector<HTMLElement>(`[data-card-wrapper-id="${CSS.escape(dropId)}"]`);
  return (
    wrapper?.querySelector<HTMLElement>(".hv-board-card") ??
    root.querySelector<HTMLElement>(`[data-card-id="${CSS.escape(dropId)}"]`) ??
    root.querySelector<HTMLElement>(`[data-card-id="${CSS.escape(cardId)}"]`)
  );
}

export function useDropAnimation(wrapper: RefObject<HTMLElement | null>) {
  useEffect(() => {
    let grab = { x: 0, y: 0 };
    return monitorForElements({
      canMonitor: ({ source }) => isCardDrag(source.data),
      onDragStart: ({ source, location }) => {
        const box = source.element.getBoundingClientRect();
        grab = { x: location.initial.input.clientX - box.left, y: location.initial.input.clientY - box.top };
      },
      onDrop: ({ source, location }) => {
        const hadTarget = location.current.dropTargets.length > 0;
        const pointer = { x: location.current.input.clientX, y: location.current.input.clientY };
        const { cardId, itemType } = source.data as { cardId: string; itemType: string };
        requestAnimationFrame(() =>
          requestAnimationFrame(() => {
            const root = wrapper.current;
            if (!root) return;
            root.removeAttribute("data-board-dragging");
            for (const marked of document.querySelectorAll("[data-is-dragging]")) marked.removeAttribute("data-is-dragging");
            if (!hadTarget) return;
            const card = droppedCardElement(root, cardId, itemType === "group");
            if (!card) return;
            const box = card.getBoundingClientRect();
            const dx = pointer.x - grab.x - box.left;
            const dy = pointer.y - grab.y - box.top;
            if (Math.abs(dx) < MIN_OFFSET_PX && Math.abs(dy) < MIN_OFFSET_PX) return;
            card.animate([{ transform: `translate(${dx}px, ${dy}px)` }, { transform: "translate(0, 0)" }], {
              duration: prefersReducedMotion() ? 0 : SETTLE_MS,
              easing: SETTLE_EASING,
            });
          }),
        );
      },
    });
  }, [wrapper]);
}
