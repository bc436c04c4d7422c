// Date formatters shared by the screens. Days are local calendar days.
const DAY_MS = 86_400_000;
const shortDay = new Intl.DateTimeFormat("en-US", { weekday: "short", month: "short", day: "numeric" });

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
  return shortDay.format(date);
}
