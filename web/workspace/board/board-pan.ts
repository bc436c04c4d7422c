// Panning the board with the middle mouse button, and scrolling it while a card is dragged near an
// edge of the board or of a column's list.
import { useEffect, type RefObject } from "react";
import { scrollWhileCardDragged } from "./card-drag-auto-scroll";

const MIDDLE_BUTTON = 1;

export function useMiddleButtonPan(scrollArea: RefObject<HTMLElement | null>, grid: RefObject<HTMLElement | null>) {
  useEffect(() => {
    const area = scrollArea.current;
    if (!area) return;
    let pan: { x: number; y: number; left: number; top: number } | null = null;
    const setCursor = (cursor: string) => {
      area.style.cursor = cursor;
      if (grid.current) grid.current.style.cursor = cursor;
    };
    const onMove = (event: MouseEvent) => {
      if (!pan) return;
      area.scrollLeft = pan.left - (event.clientX - pan.x);
      area.scrollTop = pan.top - (event.clientY - pan.y);
    };
    const onUp = (event: MouseEvent) => {
      if (event.button !== MIDDLE_BUTTON || !pan) return;
      pan = null;
      setCursor("");
      window.removeEventListener("mousemove", onMove);
    };
    const onDown = (event: MouseEvent) => {
      if (event.button !== MIDDLE_BUTTON) return;
      event.preventDefault();
      pan = { x: event.clientX, y: event.clientY, left: area.scrollLeft, top: area.scrollTop };
      setCursor("grabbing");
      window.addEventListener("mousemove", onMove);
    };
    area.addEventListener("mousedown", onDown);
    window.addEventListener("mouseup", onUp);
    return () => {
      area.removeEventListener("mousedown", onDown);
      window.removeEventListener("mouseup", onUp);
      window.removeEventListener("mousemove", onMove);
      setCursor("");
    };
  }, [scrollArea, grid]);
}

/** Scrolls the element while a card is dragged near its edges. */
export function useCardDragAutoScroll(element: RefObject<HTMLElement | null>) {
  useEffect(() => {
    const node = element.current;
    if (!node) return;
    return scrollWhileCardDragged(node);
  }, [element]);
}
