// The hand-over between the quick-capture window and the main window, as both pages see it.
//
// The quick-capture page emits `quick-capture-submit` with one of three payloads: {url}, {text} or
// {captures} (the records the data server answered for the files it captured). The main window
// takes a submission only from the quick-capture window, and answers each one it takes at once with
// `quick-capture-received`, sent to the quick-capture window alone, whose payload is the submission
// itself: the main window owns it from then on. A submission left unanswered was not taken, and the
// quick-capture page may save it itself instead of losing it. A link or note the main window took but
// could not save (the data server refused the create) it hands back with `quick-capture-returned`,
// again to the quick-capture window alone and with the submission itself, so the page can save it or
// give the text back to the user.
import type { Capture } from "./records";

export const QUICK_CAPTURE_SUBMIT = "quick-capture-submit";
export const QUICK_CAPTURE_RECEIVED = "quick-capture-received";
export const QUICK_CAPTURE_RETURNED = "quick-capture-returned";
export const QUICK_CAPTURE_WINDOW = "quick-capture";

export type QuickCapturePayload = { url: string } | { text: string } | { captures: Capture[] };
