// Reading Markdown source without parsing it: where code is (which the clean-up leaves as written),
// where a block ends (where a long note can be cut), and replacements that stay linear in time.
// A pattern like /\*\*(.+?)\*\*/ rescans the rest of the line from every opener that never
// closes, which makes a long hostile line quadratic; these scans remember where the next closer is.

export type SourcePart = { text: string; code: boolean };

// Each run of blanks is read by one quantifier only, so a long indented line costs its length.
const FENCE_OPEN = /^[ \t]*(?:>[ \t]*)*(?:(?:[-*+]|\d{1,9}[.)])[ \t]+)*(`{3,}|~{3,})(.*)$/;
const FENCE_CLOSE = /^[ \t]*(?:>[ \t]*)*(`{3,}|~{3,})[ \t]*$/;
const INDENTED = /^(?: {4}|\t)/;
const BLANK = /^[ \t]*$/;
const LIST_ITEM = /^[ \t]{0,3}(?:[-*+]|\d{1,9}[.)])(?:[ \t]|$)/;
const HEADING = /^ {0,3}#{1,6}(?:[ \t]|$)/;

type LineKind = "code" | "blank" | "text";
type Line = { start: number; end: number; kind: LineKind };

// Classifies each line as Markdown reads it: fenced and indented code blocks, blank lines, and the
// rest. Indented lines inside a list or right after a paragraph line are not code.
function* lines(text: string): Generator<Line> {
  let fence: { char: string; length: number } | null = null;
  let previous: "start" | LineKind | "heading" = "start";
  let inList = false;
  let afterBlank = false;
  for (let start = 0; start <= text.length; ) {
    const newline = text.indexOf("\n", start);
    const end = newline === -1 ? text.length : newline + 1;
    const line = text.slice(start, newline === -1 ? text.length : newline);
    let kind: LineKind;
    if (fence) {
      const close = FENCE_CLOSE.exec(line);
      if (close && close[1]![0] === fence.char && close[1]!.length >= fence.length) fence = null;
      kind = "code";
    } else if (BLANK.test(line)) {
      kind = "blank";
    } else if (
      INDENTED.test(line) &&
      !inList &&
      (previous === "start" || previous === "blank" || previous === "code" || previous === "heading")
    ) {
      kind = "code";
    } else {
      const open = FENCE_OPEN.exec(line);
      // A backtick fence's info string holds no backtick; with one the line is inline code.
      if (open && !(open[1]![0] === "`" && open[2]!.includes("`"))) {
        fence = { char: open[1]![0]!, length: open[1]!.length };
        kind = "code";
      } else {
        kind = "text";
        if (LIST_ITEM.test(line)) inList = true;
        else if (afterBlank && !INDENTED.test(line)) inList = false;
      }
    }
    afterBlank = kind === "blank";
    previous = kind === "text" && HEADING.test(line) ? "heading" : kind;
    yield { start, end, kind };
    if (newline === -1) break;
    start = end;
  }
}

/** The text in order, split into code (blocks and spans) and everything else. */
export function splitCode(text: string): SourcePart[] {
  const parts: SourcePart[] = [];
  const push = (from: number, to: number, code: boolean) => {
    if (from >= to) return;
    const last = parts.at(-1);
    if (last && last.code === code) last.text += text.slice(from, to);
    else parts.push({ text: text.slice(from, to), code });
  };
  let proseStart = -1;
  for (const line of lines(text)) {
    if (line.kind === "code") {
      if (proseStart !== -1) splitCodeSpans(text, proseStart, line.start, push);
      proseStart = -1;
      push(line.start, line.end, true);
    } else if (proseStart === -1) {
      proseStart = line.start;
    }
  }
  if (proseStart !== -1) splitCodeSpans(text, proseStart, text.length, push);
  return parts;
}

const LINE_OR_BACKTICKS = /\n|`+/g;

// Code spans between `from` and `to`: a run of backticks closes at the next run of the same length
// in the same paragraph. Runs are listed once and each length's list is walked forward only.
function splitCodeSpans(text: string, from: number, to: number, push: (from: number, to: number, code: boolean) => void) {
  type Run = { start: number; length: number; paragraph: number };
  const runs: Run[] = [];
  let paragraph = 0;
  LINE_OR_BACKTICKS.lastIndex = from;
  for (let found = LINE_OR_BACKTICKS.exec(text); found && found.index < to; found = LINE_OR_BACKTICKS.exec(text)) {
    const i = found.index;
    if (found[0] === "\n") {
      let next = i + 1;
      while (next < to && (text[next] === " " || text[next] === "\t")) next += 1;
      if (next === to || text[next] === "\n") paragraph += 1;
      continue;
    }
    const end = Math.min(i + found[0].length, to);
    // An escaped first backtick is text; the rest of the run still counts.
    const start = text[i - 1] === "\\" && i > from ? i + 1 : i;
    if (end > start) runs.push({ start, length: end - start, paragraph });
  }
  const byLength = new Map<number, { runs: Run[]; next: number }>();
  for (const run of runs) {
    const same = byLength.get(run.length) ?? { runs: [], next: 0 };
    same.runs.push(run);
    byLength.set(run.length, same);
  }
  let written = from;
  let after = from;
  for (const run of runs) {
    if (run.start < after) continue;
    const same = byLength.get(run.length)!;
    while (same.next < same.runs.length && same.runs[same.next]!.start <= run.start) same.next += 1;
    const closer = same.runs[same.next];
    if (!closer || closer.paragraph !== run.paragraph) continue;
    push(written, run.start, false);
    push(run.start, closer.start + closer.length, true);
    written = after = closer.start + closer.length;
  }
  push(written, to, false);
}

/**
 * Where to cut a long text so that the first part ends with a whole block: after the last blank
 * line outside fenced code at or before `limit`, else after the last line break, else at `limit`.
 */
export function blockBoundaryBefore(text: string, limit: number): number {
  if (text.length <= limit) return text.length;
  let boundary = -1;
  let lineBreak = -1;
  for (const line of lines(text)) {
    if (line.end > limit) break;
    if (line.kind === "blank") boundary = line.end;
    if (line.kind !== "code") lineBreak = line.end;
  }
  if (boundary > 0) return boundary;
  if (lineBreak > 0) return lineBreak;
  // Never between the two halves of a surrogate pair.
  return /[\uDC00-\uDFFF]/.test(text[limit]!) ? limit - 1 : limit;
}

/** Finds `search(from)` for forward-moving `from`, reusing the last answer while it still holds. */
function forwardSearch(search: (from: number) => number): (from: number) => number {
  let askedFrom = -1;
  let found = -1;
  return (from) => {
    if (askedFrom !== -1 && from >= askedFrom && (found === -1 || from <= found)) return found;
    askedFrom = from;
    found = search(from);
    return found;
  };
}

const indexOfFrom = (text: string, needle: string) => forwardSearch((from) => text.indexOf(needle, from));
/**
 * What `text.replace(/<start>[^>]*>/g, "")` gives, where `start` (a global pattern) finds where a
 * tag may begin; with `trailingBackslash` one backslash right after the tag goes too.
 */
export function removeTags(text: string, start: RegExp, trailingBackslash: boolean): string {
  const closeFrom = indexOfFrom(text, ">");
  let out = "";
  let written = 0;
  start.lastIndex = 0;
  for (let match = start.exec(text); match; match = start.exec(text)) {
    const close = closeFrom(match.index + match[0].length);
    if (close === -1) break;
    let end = close + 1;
    if (trailingBackslash && text[end] === "\\") end += 1;
    out += text.slice(written, match.index);
    written = end;
    start.lastIndex = end;
  }
  return out + text.slice(written);
}
