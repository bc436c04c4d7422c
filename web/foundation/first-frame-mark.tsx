// Performance marks for measuring start-up (bench/app-startup.mjs and bench/startup-trace.mjs read
// them); nothing visible. Each is set two animation frames after what it names is in the page,
// which is when that frame has been painted:
//  - the main region's first frame (a board whose data has not come yet shows only its frame);
//  - the first cards of a board (a library with placed captures shows them at start).
import { useEffect } from "react";

export const FIRST_BOARD_FRAME_MARK = "halvi:first-board-frame";
export const FIRST_BOARD_CARDS_MARK = "halvi:first-board-cards";

const CARD = "[data-card-wrapper-id]";
// A start that shows no card (an empty library, another view) stops looking after this long.
const CARDS_LOOKED_FOR_MS = 30_000;

const marked = (name: string) => performance.getEntriesByName(name).length > 0;

function markAfterPaint(name: string) {
  requestAnimationFrame(() =>
    requestAnimationFrame(() => {
      if (!marked(name)) performance.mark(name);
    }),
  );
}

export function FirstBoardFrameMark() {
  useEffect(() => {
    if (!marked(FIRST_BOARD_FRAME_MARK)) markAfterPaint(FIRST_BOARD_FRAME_MARK);
    if (marked(FIRST_BOARD_CARDS_MARK)) return;
    if (document.querySelector(CARD)) {
      markAfterPaint(FIRST_BOARD_CARDS_MARK);
      return;
    }
    const observer = new MutationObserver(() => {
      if (!document.querySelector(CARD)) return;
      stop();
      markAfterPaint(FIRST_BOARD_CARDS_MARK);
    });
    const timer = setTimeout(() => stop(), CARDS_LOOKED_FOR_MS);
    const stop = () => {
      observer.disconnect();
      clearTimeout(timer);
    };
    observer.observe(document.body, { childList: true, subtree: true });
    return stop;
  }, []);
  return null;
}
