// Date formatters shared by the screens. Days are local calendar days.
const DAY_MS = 86_400_000;
// Made on first use: building a formatter loads the calendar data of its locale, some tens of ms
// that the start would otherwise spend on every screen that imports this module.
let shortDay: Intl.DateTimeFormat | null = null;

const two = (value: number) => String(value).padStart(2, "0");

export function localDateKey(date: Date): string {
  return `${String(date.getFullYear()).padStart(4, "0")}-${two(date.getMonth() + 1)}-${two(date.getDate())}`;
}

function localMidnight(date: Date): number {
  return new Date(date.getFullYear(), date.getMonth(), date.getDate()).getTime();
}

/** "Today", "Yesterday", else e.g. "Mon, Jan 5" (also for days to come). Rounded, so a daylight-saving day still counts as one. */
export function relativeDayLabel(time: Date | string | number, now: Date = new Date()): string {
  const date = time instanceof Date ? time : new Date(time);
  const days = Math.round((localMidnight(now) - localMidnight(date)) / DAY_MS);
  if (days === 0) return "Today";
  if (days === 1) return "Yesterday";
  shortDay ??= new Intl.DateTimeFormat("en-US", { weekday: "short", month: "short", day: "numeric" });
  return shortDay.format(date);
}

const MONTHS = ["Jan", "Feb", "Mar", "Apr", "May", "Jun", "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"];

/** e.g. "Jan 5, 3:07 PM", in local time; midnight and noon are 12. */
export function formatDateTime(time: Date | string | number): string {
  const date = time instanceof Date ? time : new Date(time);
  const hours = date.getHours();
  const hour12 = hours % 12 === 0 ? 12 : hours % 12;
  return `${MONTHS[date.getMonth()]} ${date.getDate()}, ${hour12}:${two(date.getMinutes())} ${hours < 12 ? "AM" : "PM"}`;
}

/** A capture's source as a label: "X" for x, otherwise the word with a capital first letter. */
export function formatSourceLabel(source: string | null | undefined): string {
  if (!source) return "Source";
  if (source.toLowerCase() === "x") return "X";
  return source.charAt(0).toUpperCase() + source.slice(1);
}

/** The host a link points at, without "www."; "Source" when there is no readable URL. */
export function hostnameLabel(url: string | null | undefined): string {
  if (!url) return "Source";
  try {
    const host = new URL(url).hostname;
    return host === "" ? "Source" : host.replace(/^www\./i, "");
  } catch {
    return "Source";
  }
}
