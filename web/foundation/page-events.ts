// Custom events on the page's window, by which the palette and the keyboard reach screens they do
// not own.

export const PAGE_EVENTS = {
  createProject: "halvi:create-project",
  openSettings: "halvi:open-settings",
  toggleSearch: "halvi:toggle-search",
  askHalvi: "halvi:ask-halvi",
  focusCapture: "halvi:focus-capture",
} as const;

export type PageEventName = (typeof PAGE_EVENTS)[keyof typeof PAGE_EVENTS];

export interface AskHalviDetail {
  question?: string;
}

export function dispatchPageEvent(name: PageEventName, detail?: unknown): void {
  window.dispatchEvent(detail === undefined ? new CustomEvent(name) : new CustomEvent(name, { detail }));
}

/** The Ask dialog's initial question from an event's detail; anything but a non-blank text is none. */
export function askQuestionOf(event: Event): string | null {
  const detail = (event as CustomEvent<unknown>).detail;
  if (!detail || typeof detail !== "object") return null;
  const question = (detail as AskHalviDetail).question;
  return typeof question === "string" && question.trim() !== "" ? question : null;
}
