// The quick-capture page's side of the hand-over (the events and payloads are in
// foundation/quick-capture-events): what typed text is sent as, and the main window's receipts,
// without which the page saves a link or note itself rather than lose it, as it does with one the
// main window hands back unsaved.
import { emit } from "../foundation/shell-bridge";
import { QUICK_CAPTURE_SUBMIT, type QuickCapturePayload } from "../foundation/quick-capture-events";

export const RECEIPT_TIMEOUT_MS = 2000;

const LINK_ONLY = /^https?:\/\/\S+$/i;

/** What submitting the typed text sends: one link alone is a link, anything else a note, blank nothing. */
export function submissionFor(typed: string): { url: string } | { text: string } | null {
  const text = typed.trim();
  if (text === "") return null;
  return LINK_ONLY.test(text) ? { url: text } : { text };
}

/** A link or note the main window handed back unsaved, as the page would send it again; anything else is null. */
export function returnedSubmission(payload: unknown): { url: string } | { text: string } | null {
  if (typeof payload !== "object" || payload === null) return null;
  const { url, text } = payload as Record<string, unknown>;
  return submissionFor(typeof url === "string" ? url : typeof text === "string" ? text : "");
}

export function emitSubmission(payload: QuickCapturePayload): Promise<void> {
  return emit(QUICK_CAPTURE_SUBMIT, payload);
}

/**
 * Submissions waiting for the main window's receipt, which carries the submission it answers; equal
 * submissions are answered one each, oldest first. One left unanswered for too long settles false.
 */
export function createReceipts(timeoutMs = RECEIPT_TIMEOUT_MS) {
  const waiting: { key: string; settle: (taken: boolean) => void }[] = [];
  return {
    /** Starts waiting before the submission is sent, so a quick receipt is not missed. */
    wait(payload: QuickCapturePayload): Promise<boolean> {
      return new Promise((settle) => {
        const entry = { key: JSON.stringify(payload), settle };
        waiting.push(entry);
        setTimeout(() => {
          const index = waiting.indexOf(entry);
          if (index === -1) return;
          waiting.splice(index, 1);
          settle(false);
        }, timeoutMs);
      });
    },
    received(payload: unknown): void {
      const key = JSON.stringify(payload);
      const index = waiting.findIndex((entry) => entry.key === key);
      if (index !== -1) waiting.splice(index, 1)[0]?.settle(true);
    },
  };
}
