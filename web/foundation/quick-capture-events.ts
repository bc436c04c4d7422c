// The hand-over between the quick-capture window and the main window, as both pages see it.
//
// The quick-capture page emits `quick-capture-submit` with one of three payloads: {url}, {text} or
// {captures} (the records the data server answered for the files it captured). The main window
// takes a submission only from the quick-capture window, and answers every one it took with
// `quick-capture-received`: {ok: true} once the link or note is a capture (or the captures are
// shown), {ok: false, error} when it could not be saved, so the quick-capture page can keep the
// text and say so instead of losing it.
import type { Capture } from "./records";

export const QUICK_CAPTURE_SUBMIT = "quick-capture-submit";
export const QUICK_CAPTURE_RECEIVED = "quick-capture-received";
export const QUICK_CAPTURE_WINDOW = "quick-capture";
export const MAIN_WINDOW = "main";

export type QuickCapturePayload = { url: string } | { text: string } | { captures: Capture[] };

export type QuickCaptureReceipt = { ok: true } | { ok: false; error: string };

export const QUICK_CAPTURE_NOT_SAVED = "Couldn't save to Halvi. Try again.";
