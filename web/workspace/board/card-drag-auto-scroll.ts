// Scrolls the board and its column lists while a card is dragged near one of their edges: slowly
// at the inner side of an edge band, at full speed in its outer half, and gently for the first
// moments after the pointer comes over a list. The drag-and-drop library's own auto-scroller asked
// the browser every frame for every element under the pointer, a hit test of the whole board that
// cost 5 to 12 ms a frame on a board of 1,000 cards. This one reads the scroll areas' boxes and
// offsets when a drag starts and again only after something scrolled, and finds the areas under the
// pointer from those boxes.
//
// A browser sends drag events mostly as the pointer moves (Chromium repeats them about every 350 ms
// while it rests, a headless one not at all), so cards scrolling under a resting pointer would leave
// the placeholder where it was and the drop with the targets of the last move. After a frame in
// which anything scrolled (this scroller, the wheel, or a list whose end moved up when the
// placeholder's padding went) or a windowed column changed the cards it holds, a drag event at the
// pointer's place has the drag-and-drop library find the targets there again, by the same rules as
// the browser's own.
import { monitorForElements } from "@atlaskit/pragmatic-drag-and-drop/element/adapter";
import { isCardDrag } from "./use-card-drag";

const MAX_PX_PER_SECOND = 900;
const FRAME_AT_60_MS = 1000 / 60;
/** The edge band is a quarter of the area's size along the axis, and no more than 180 px. */
const BAND_SHARE = 0.25;
const MAX_BAND_PX = 180;
/** Full speed in the outer half of the band. */
const FULL_SPEED_SHARE = 0.5;
const RAMP_UP_MS = 400;

/**
 * The scroll along one axis, in px for this frame, for a pointer at `pointer` over an area from
 * `start` to `end`: negative near the start, positive near the end, 0 outside both bands.
 * `engagedMs` is how long the pointer has been over the area, `frameMs` the time since the last frame.
 */
export function edgeScroll(pointer: number, start: number, end: number, engagedMs: number, frameMs: number): number {
  const band = Math.min(BAND_SHARE * (end - start), MAX_BAND_PX);
  if (band <= 0) return 0;
  let direction: number;
  let depth: number;
  if (pointer >= start && pointer < start + band) {
    direction = -1;
    depth = start + band - pointer;
  } else if (pointer <= end && pointer > end - band) {
    direction = 1;
    depth = pointer - (end - band);
  } else return 0;
  const distance = Math.min(1, depth / (band * (1 - FULL_SPEED_SHARE)));
  const ramp = Math.min(1, Math.max(0, engagedMs / RAMP_UP_MS));
  // The same speed at any frame rate, but no leap after a long frame.
  const step = Math.min(Math.ceil((MAX_PX_PER_SECOND / 1000) * frameMs), (MAX_PX_PER_SECOND / 1000) * FRAME_AT_60_MS);
  // At least a pixel: less scrolls nothing.
  return direction * Math.max(step * distance * ramp, 1);
}

/** An area's box and scroll offsets as last read: reading them each frame would lay out the board
 * each frame a card or the placeholder changed. */
interface AreaPlace {
  box: DOMRect;
  left: number;
  top: number;
  maxLeft: number;
  maxTop: number;
}

function placeOf(area: HTMLElement): AreaPlace {
  const maxLeft = area.scrollWidth - area.clientWidth;
  const maxTop = area.scrollHeight - area.clientHeight;
  return { box: area.getBoundingClientRect(), left: area.scrollLeft, top: area.scrollTop, maxLeft, maxTop };
}

// The offsets are exact (any scroll has them read again), but the content may have grown since
// (the placeholder pads the list it is in): at the far end the extent is read afresh.
function canScroll(area: HTMLElement, place: AreaPlace, dx: number, dy: number): { dx: number; dy: number } {
  const fits = (offset: number, max: number, live: () => number, delta: number) =>
    delta < 0 ? offset > 0 : Math.ceil(offset) < max || Math.ceil(offset) < live();
  const fitsX = dx !== 0 && fits(place.left, place.maxLeft, () => area.scrollWidth - area.clientWidth, dx);
  const fitsY = dy !== 0 && fits(place.top, place.maxTop, () => area.scrollHeight - area.clientHeight, dy);
  return { dx: fitsX ? dx : 0, dy: fitsY ? dy : 0 };
}

const contains = (box: DOMRect, x: number, y: number) => x >= box.left && x <= box.right && y >= box.top && y <= box.bottom;

const areas = new Set<HTMLElement>();
let stopMonitor: (() => void) | null = null;

interface CardDrag {
  x: number;
  y: number;
  /** Each area's place, read again after anything scrolled (a column list moves with the board). */
  places: Map<HTMLElement, AreaPlace> | null;
  /** When the pointer came over each area it is over. */
  engagedAt: Map<HTMLElement, number>;
  lastFrameAt: number | null;
  frame: number;
  /** Something scrolled or a column changed its cards since the last frame, which may have moved
   * other cards under the pointer. */
  cardsMoved: boolean;
}

let drag: CardDrag | null = null;

/** After a scroll, a resize or a change of areas the places are read again in the next frame. */
const forgetPlaces = () => {
  if (drag) drag.places = null;
};

/** A scroll, a resize or a column changing the cards in its page (or their spaces) during a drag:
 * the areas' places are read again and the targets under the pointer found again in the next frame. */
export function cardsMovedUnderPointer() {
  if (!drag) return;
  drag.places = null;
  drag.cardsMoved = true;
}

/** A drag event at the pointer's place: one hit test, from which the library finds the targets as it does for the browser's. */
function dragOverAgain(x: number, y: number) {
  const under = document.elementFromPoint(x, y);
  // No types: the page's own drag-over handlers (files, inbox cards) take it for nothing of theirs.
  under?.dispatchEvent(new DragEvent("dragover", { clientX: x, clientY: y, bubbles: true, cancelable: true, dataTransfer: new DataTransfer() }));
}

function onFrame(now: number) {
  if (!drag) return;
  const frameMs = drag.lastFrameAt === null ? FRAME_AT_60_MS : now - drag.lastFrameAt;
  drag.lastFrameAt = now;
  const places = (drag.places ??= new Map([...areas].map((area) => [area, placeOf(area)])));
  const { x, y, engagedAt } = drag;
  // The innermost area first: the board scrolls only along an axis its column list under the pointer did not.
  const under = [...areas].filter((area) => places.has(area) && contains(places.get(area)!.box, x, y));
  under.sort((a, b) => (a.contains(b) ? 1 : b.contains(a) ? -1 : 0));
  for (const area of engagedAt.keys()) if (!under.includes(area)) engagedAt.delete(area);
  let horizontal = true;
  let vertical = true;
  let scrolled = false;
  for (const area of under) {
    if (!engagedAt.has(area)) engagedAt.set(area, now);
    const engagedMs = now - engagedAt.get(area)!;
    const place = places.get(area)!;
    const { box } = place;
    const wanted = {
      dx: horizontal ? edgeScroll(x, box.left, box.right, engagedMs, frameMs) : 0,
      dy: vertical ? edgeScroll(y, box.top, box.bottom, engagedMs, frameMs) : 0,
    };
    if (wanted.dx === 0 && wanted.dy === 0) continue;
    const { dx, dy } = canScroll(area, place, wanted.dx, wanted.dy);
    if (dx !== 0 || dy !== 0) area.scrollBy(dx, dy);
    if (dx !== 0) horizontal = false;
    if (dy !== 0) vertical = false;
    scrolled ||= dx !== 0 || dy !== 0;
  }
  // Cleared before the drag event, which may render a column that marks its cards moved again.
  const cardsMoved = drag.cardsMoved;
  drag.cardsMoved = false;
  if (scrolled || cardsMoved) dragOverAgain(x, y);
  drag.frame = requestAnimationFrame(onFrame);
}

function endDrag() {
  if (!drag) return;
  cancelAnimationFrame(drag.frame);
  drag = null;
  document.removeEventListener("scroll", cardsMovedUnderPointer, { capture: true });
  window.removeEventListener("resize", cardsMovedUnderPointer);
}

function followPointer(input: { clientX: number; clientY: number }) {
  if (!drag) return;
  drag.x = input.clientX;
  drag.y = input.clientY;
}

function startMonitor() {
  return monitorForElements({
    canMonitor: ({ source }) => isCardDrag(source.data),
    onDragStart: ({ location }) => {
      endDrag();
      const { clientX, clientY } = location.current.input;
      drag = { x: clientX, y: clientY, places: null, engagedAt: new Map(), lastFrameAt: null, frame: 0, cardsMoved: false };
      drag.frame = requestAnimationFrame(onFrame);
      document.addEventListener("scroll", cardsMovedUnderPointer, { capture: true, passive: true });
      window.addEventListener("resize", cardsMovedUnderPointer);
    },
    onDropTargetChange: ({ location }) => followPointer(location.current.input),
    onDrag: ({ location }) => followPointer(location.current.input),
    onDrop: endDrag,
  });
}

/** Scrolls `area` while a card is dragged near its edges; answers the function that stops it. */
export function scrollWhileCardDragged(area: HTMLElement): () => void {
  areas.add(area);
  forgetPlaces();
  stopMonitor ??= startMonitor();
  return () => {
    areas.delete(area);
    forgetPlaces();
    if (areas.size > 0) return;
    endDrag();
    stopMonitor?.();
    stopMonitor = null;
  };
}
