// How a callout is written in Markdown: a quote whose first line is "> [!type]". The editor and the
// cards read it alike; this module has no editor code, so cards can use it without loading the editor.

export const CALLOUT_TYPES = [
  { type: "note", emoji: "ℹ️", label: "Note" },
  { type: "tip", emoji: "💡", label: "Tip" },
  { type: "warning", emoji: "⚠️", label: "Warning" },
  { type: "important", emoji: "🔥", label: "Important" },
  { type: "caution", emoji: "🚨", label: "Caution" },
] as const;

export type CalloutType = (typeof CALLOUT_TYPES)[number]["type"];

export const DEFAULT_CALLOUT_TYPE: CalloutType = "note";

export function calloutTypeOf(value: string | null | undefined): CalloutType {
  const type = value?.toLowerCase();
  return CALLOUT_TYPES.some((entry) => entry.type === type) ? (type as CalloutType) : DEFAULT_CALLOUT_TYPE;
}

// The first line "> [!tip]" (any case, nothing after it), then every following line that starts with ">".
const CALLOUT_START = /^> \[!(note|tip|warning|important|caution)\][ \t]*(?:\n|$)/i;
const QUOTED_LINE = /^>[^\n]*(?:\n|$)/;
const ANY_MARKER = /^> \[!/m;

// The reader is asked where a callout may start in the text after each paragraph's first character;
// searching the whole rest of the note took the square of its length to read a long note with few
// callouts. A paragraph ends at its first blank line, so the search ends there too.
const BLANK_LINE = /\n[ \t]*\n/;
export function calloutStart(src: string): number {
  const end = src.search(BLANK_LINE);
  return (end === -1 ? src : src.slice(0, end)).search(ANY_MARKER);
}

/** Reads a callout at the start of `src`: its type, the raw text taken and the Markdown of its body. */
export function readCallout(src: string): { type: CalloutType; raw: string; body: string } | null {
  const start = CALLOUT_START.exec(src);
  if (!start) return null;
  let raw = start[0];
  const lines: string[] = [];
  for (let line = QUOTED_LINE.exec(src.slice(raw.length)); line; line = QUOTED_LINE.exec(src.slice(raw.length))) {
    raw += line[0];
    lines.push(line[0].replace(/\n$/, "").replace(/^> ?/, ""));
  }
  return { type: start[1]!.toLowerCase() as CalloutType, raw, body: lines.join("\n").trim() };
}
