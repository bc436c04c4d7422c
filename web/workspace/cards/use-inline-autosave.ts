// The timed save of fields edited in place on a card: a second after the last change, or at once on
// demand; one request at a time, never the same values twice.
import { useCallback, useEffect, useRef } from "react";
import { apiUpdateCapture } from "../../foundation/api-client";
import { useHalviEntity } from "../../foundation/data-provider";
import type { Capture, CaptureUpdate } from "../../foundation/records";
import { useLatest } from "../../foundation/use-latest";

export const INLINE_SAVE_DELAY_MS = 1000;

export interface InlineAutosave {
  /** Restarts the timer; the fields are saved once it runs out. */
  schedule: () => void;
  /** Cancels the timer and saves now. */
  flush: () => void;
}

const isAbort = (error: unknown) => error instanceof DOMException && error.name === "AbortError";

/** The capture's values of the fields named in `fields`, in their order. */
const pick = (capture: Capture, fields: CaptureUpdate) =>
  Object.fromEntries(Object.keys(fields).map((key) => [key, capture[key as keyof Capture]])) as Partial<Capture>;

const sameValues = (capture: Capture, fields: CaptureUpdate) => JSON.stringify(pick(capture, fields)) === JSON.stringify(fields);

/**
 * `getFields` is read when a save starts, so a save always sends the values of that moment.
 * `savedFields`, read once, are the values the data server already holds: saving them sends nothing.
 */
export function useInlineAutosave(captureId: string, getFields: () => CaptureUpdate, savedFields?: CaptureUpdate): InlineAutosave {
  const { setCaptures } = useHalviEntity();
  const latest = useLatest({ captureId, getFields, setCaptures });
  const timer = useRef<ReturnType<typeof setTimeout> | null>(null);
  const inFlight = useRef(false);
  const saveAgain = useRef(false);
  const lastSavedJson = useRef<string | null>(savedFields ? JSON.stringify(savedFields) : null);
  const controller = useRef<AbortController | null>(null);

  const save = useCallback(async () => {
    const { captureId: id, getFields: read } = latest.current;
    const fields = read();
    if (JSON.stringify(fields) === lastSavedJson.current) return;
    if (inFlight.current) {
      saveAgain.current = true;
      return;
    }
    inFlight.current = true;
    controller.current?.abort();
    const request = new AbortController();
    controller.current = request;
    let failed = false;
    // The card shows the fields as sent, so an editor opened on it again before the answer (which
    // reads the card's values) starts from them instead of from the text this save replaces.
    const { setCaptures } = latest.current;
    setCaptures((list) => list.map((capture) => (capture.id === id ? { ...capture, ...fields } : capture)));
    // A later save, from this editor or one opened since, has the last word on the card.
    const applyIfStillSent = (values: Partial<Capture>) =>
      setCaptures((list) => list.map((capture) => (capture.id === id && sameValues(capture, fields) ? { ...capture, ...values } : capture)));
    try {
      const saved = await apiUpdateCapture(id, fields, request.signal);
      // The answer's values, in the order of the fields sent, so the next comparison matches.
      const values = pick(saved, fields);
      lastSavedJson.current = JSON.stringify(values);
      applyIfStillSent(values);
    } catch (error) {
      failed = true;
      // Only logged: the card and the editor keep what was typed, and the next change saves again.
      if (!isAbort(error)) console.error("[inline-autosave] persist failed:", error);
    } finally {
      inFlight.current = false;
      const again = saveAgain.current;
      saveAgain.current = false;
      // After a failure the next change schedules a save of its own.
      if (again && !failed) void save();
    }
  }, [latest]);

  const flush = useCallback(() => {
    if (timer.current !== null) clearTimeout(timer.current);
    timer.current = null;
    void save();
  }, [save]);

  const schedule = useCallback(() => {
    if (timer.current !== null) clearTimeout(timer.current);
    timer.current = setTimeout(flush, INLINE_SAVE_DELAY_MS);
  }, [flush]);

  // A save still waiting for its timer is dropped; one already sent finishes.
  useEffect(
    () => () => {
      if (timer.current !== null) clearTimeout(timer.current);
    },
    [],
  );

  return { schedule, flush };
}
