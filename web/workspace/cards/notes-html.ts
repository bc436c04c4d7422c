// Notes rendered to sanitised HTML once per distinct text: a board shows many cards whose notes
// never change while it is open.
import { markdownToSafeHtml } from "../../detail/markdown";

const LIMIT = 200;
const cache = new Map<string, string>();

/** Names each task's checkbox by its item's text, for assistive technology. */
export function nameTaskBoxes(notes: HTMLElement): void {
  for (const box of notes.querySelectorAll<HTMLInputElement>('input[type="checkbox"]:not([aria-label])')) {
    const task = box.parentElement?.textContent?.replace(/\s+/g, " ").trim();
    box.setAttribute("aria-label", task ? task.slice(0, 120) : "Task");
  }
}

export function notesHtml(notes: string | null | undefined): string {
  if (!notes || !notes.trim()) return "";
  const key = `3:${notes}`;
  const known = cache.get(key);
  if (known !== undefined) return known;
  const html = markdownToSafeHtml(notes);
  cache.set(key, html);
  if (cache.size > LIMIT) cache.delete(cache.keys().next().value!);
  return html;
}
