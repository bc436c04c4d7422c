// The inbox panel's rules as plain functions: when it is shown, the sort orders, a card's age, what
// a click does to the selection, and which ids a drag carries.
import type { Capture } from "../../foundation/records";

/** The open panel's width, and how long its width takes to change when it opens or closes. */
export const INBOX_PANEL_WIDTH = 280;
export const INBOX_SLIDE_MS = 300;

/** The panel stays beside a capture opened from it, so a second click can still extend the selection. */
export const isInboxShown = (inboxOpen: boolean, view: string) => inboxOpen && (view === "board" || view === "capture");

export type InboxSort = "newest" | "oldest" | "alpha" | "source";

type Sortable = Pick<Capture, "id" | "title" | "source" | "createdAt">;

const time = (capture: Sortable) => Date.parse(capture.createdAt);
const titleOf = (capture: Sortable) => capture.title.trim() || "Untitled";
const newestFirst = (a: Sortable, b: Sortable) => time(b) - time(a);

export const INBOX_SORTS: { value: InboxSort; label: string; compare: (a: Sortable, b: Sortable) => number }[] = [
  { value: "newest", label: "Newest first", compare: newestFirst },
  { value: "oldest", label: "Oldest first", compare: (a, b) => time(a) - time(b) },
  { value: "alpha", label: "Alphabetical", compare: (a, b) => titleOf(a).localeCompare(titleOf(b)) },
  {
    value: "source",
    label: "By source",
    compare: (a, b) => (a.source ?? "").localeCompare(b.source ?? "") || newestFirst(a, b),
  },
];

export function sortInbox<T extends Sortable>(captures: readonly T[], sort: InboxSort): T[] {
  const { compare } = INBOX_SORTS.find((entry) => entry.value === sort)!;
  return [...captures].sort(compare);
}

const MINUTE = 60_000;

/** "now", then whole minutes, hours and days, each rounded down. */
export function inboxAge(createdAt: string, now: number): string {
  const elapsed = Math.max(0, now - Date.parse(createdAt));
  if (elapsed < MINUTE) return "now";
  const minutes = Math.floor(elapsed / MINUTE);
  if (minutes < 60) return `${minutes}m`;
  const hours = Math.floor(minutes / 60);
  if (hours < 24) return `${hours}h`;
  return `${Math.floor(hours / 24)}d`;
}

export interface InboxClick {
  id: string;
  shift: boolean;
  /** Cmd on macOS, Ctrl elsewhere. */
  toggle: boolean;
  anchor: string | null;
  selected: ReadonlySet<string>;
  currentId: string | null;
  /** The listed ids in the panel's sort order. */
  order: readonly string[];
}

export interface InboxClickResult {
  selected: Set<string>;
  anchor: string | null;
  currentId: string | null;
}

export function clickInboxCard({ id, shift, toggle, anchor, selected, currentId, order }: InboxClick): InboxClickResult {
  const from = anchor === null ? -1 : order.indexOf(anchor);
  const to = order.indexOf(id);
  if (shift && from >= 0 && to >= 0) {
    const range = order.slice(Math.min(from, to), Math.max(from, to) + 1);
    return { selected: new Set([...selected, ...range]), anchor, currentId: id };
  }
  if (toggle) {
    const next = new Set(selected);
    if (next.has(id)) next.delete(id);
    else next.add(id);
    return { selected: next, anchor: id, currentId: id };
  }
  if (currentId === id && selected.size <= 1) return { selected: new Set(), anchor: null, currentId: null };
  return { selected: new Set([id]), anchor: id, currentId: id };
}

/** A selected card drags the whole selection; any other card drags itself alone. */
export function draggedInboxIds(id: string, selected: ReadonlySet<string>, order: readonly string[]): string[] {
  if (!selected.has(id)) return [id];
  return order.filter((listed) => selected.has(listed));
}
