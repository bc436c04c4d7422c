// A performance mark two animation frames after the main region first shows, so start-up can be
// measured to the board's first painted frame (bench/app-startup.mjs reads it). Nothing visible.
import { useEffect } from "react";

export const FIRST_BOARD_FRAME_MARK = "halvi:first-board-frame";

export function FirstBoardFrameMark() {
  useEffect(() => {
    if (performance.getEntriesByName(FIRST_BOARD_FRAME_MARK).length > 0) return;
    requestAnimationFrame(() =>
      requestAnimationFrame(() => {
        if (performance.getEntriesByName(FIRST_BOARD_FRAME_MARK).length === 0) performance.mark(FIRST_BOARD_FRAME_MARK);
      }),
    );
  }, []);
  return null;
}
