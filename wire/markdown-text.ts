// A note's Markdown as the words a reader sees, for excerpts (the page) and the search index (the
// data server): both must show a note as it was typed, so both read it here. It follows the
// Markdown the editor writes and the common forms of pasted notes, line by line, and every scan
// is linear in the text: notes can be long, and hostile ones must not hold either side.

export interface PlainTextOptions {
  /** Images as their alternative text (the index finds them by it) instead of nothing. */
  imageAlt?: boolean;
}

const FENCE = /^(`{3,}|~{3,})(.*)$/;
const CONTAINER = /(?:>[ \t]*|(?:[-*+]|\d{1,9}[.)])(?:[ \t]+|$))(?:\[[ xX]\](?:[ \t]+|$))?/y;
const LEADING_BLANKS = /[ \t]*/y;
const ATX_HEADING = /^#{1,6}(?:[ \t]+|$)/;
const THEMATIC_BREAK = /^(?:(?:\*[ \t]*){3,}|(?:-[ \t]*){3,}|(?:_[ \t]*){3,})$/;
const SETEXT_UNDERLINE = /^(?:=+|-+)[ \t]*$/;
// Read on a line without blanks at its ends; no two blank runs meet, so a long line fails fast.
const TABLE_DELIMITER = /^\|?[ \t]*:?-+:?(?:[ \t]*\|[ \t]*:?-+:?)*[ \t]*\|?$/;
const REFERENCE_DEFINITION = /^\[((?:\\.|[^\\\]])+)\]:[ \t]*\S/;
const BLANK = /^[ \t]*$/;

type Line = { text: string; kind: "text" | "blank" | "table" };

// What a line holds once its quote and list markers, task box and heading signs are gone.
function lineContent(line: string): { text: string; container: boolean } {
  LEADING_BLANKS.lastIndex = 0;
  LEADING_BLANKS.exec(line);
  let at = LEADING_BLANKS.lastIndex;
  let container = false;
  // "* * *" and "- - -" are rules, not list items.
  if (!THEMATIC_BREAK.test(line.slice(at))) {
    for (;;) {
      CONTAINER.lastIndex = at;
      if (!CONTAINER.exec(line) || CONTAINER.lastIndex === at) break;
      at = CONTAINER.lastIndex;
      container = true;
    }
  }
  let text = line.slice(at);
  const heading = ATX_HEADING.exec(text);
  if (heading) text = withoutClosingHashes(text.slice(heading[0].length));
  return { text, container };
}

// "## Title ##": the closing run of "#" goes when a blank stands before it.
function withoutClosingHashes(text: string): string {
  const trimmed = text.trimEnd();
  let start = trimmed.length;
  while (start > 0 && trimmed[start - 1] === "#") start -= 1;
  if (start === trimmed.length || (start > 0 && trimmed[start - 1] !== " " && trimmed[start - 1] !== "\t")) return text;
  return trimmed.slice(0, start).trimEnd();
}

function blockLines(markdown: string, references: Set<string>): Line[] {
  const source = markdown.replace(/\r\n?/g, "\n").split("\n");
  const out: Line[] = [];
  let fence: { char: string; length: number } | null = null;
  let inTable = false;
  for (let i = 0; i < source.length; i += 1) {
    const { text, container } = lineContent(source[i]!);
    const fenceMark = FENCE.exec(text);
    if (fence) {
      if (fenceMark && fenceMark[1]![0] === fence.char && fenceMark[1]!.length >= fence.length && BLANK.test(fenceMark[2]!)) fence = null;
      continue;
    }
    // A backtick fence's info string holds no backtick; with one the line is inline code.
    if (fenceMark && !(fenceMark[1]![0] === "`" && fenceMark[2]!.includes("`"))) {
      fence = { char: fenceMark[1]![0]!, length: fenceMark[1]!.length };
      continue;
    }
    if (BLANK.test(text)) {
      inTable = false;
      out.push({ text: "", kind: "blank" });
      continue;
    }
    const definition = REFERENCE_DEFINITION.exec(text);
    if (definition && !container) {
      references.add(referenceKey(definition[1]!));
      continue;
    }
    const previous = out.at(-1);
    if (text.includes("|") && TABLE_DELIMITER.test(text.trimEnd()) && previous?.kind === "text" && previous.text.includes("|")) {
      previous.kind = "table";
      inTable = true;
      continue;
    }
    if (inTable && text.includes("|")) {
      out.push({ text, kind: "table" });
      continue;
    }
    inTable = false;
    // An underline under a line of text makes it a heading; a rule stands alone. Either parts blocks.
    if ((SETEXT_UNDERLINE.test(text) && previous?.kind === "text") || THEMATIC_BREAK.test(text)) {
      out.push({ text: "", kind: "blank" });
      continue;
    }
    out.push({ text, kind: "text" });
  }
  return out;
}

const referenceKey = (label: string) => label.trim().replace(/\s+/g, " ").toLowerCase();

// The cells of a table row, parted by blanks: its outer pipes go, escaped ones stay as text.
function tableCells(row: string): string {
  const cells: string[] = [];
  let cell = "";
  for (let i = 0; i < row.length; i += 1) {
    if (row[i] === "\\" && row[i + 1] === "|") {
      cell += "\\|";
      i += 1;
    } else if (row[i] === "|") {
      cells.push(cell);
      cell = "";
    } else {
      cell += row[i];
    }
  }
  cells.push(cell);
  if (cells[0]!.trim() === "") cells.shift();
  if (cells.length > 0 && cells.at(-1)!.trim() === "") cells.pop();
  return cells
    .map((c) => c.trim())
    .filter(Boolean)
    .join(" ");
}

const NAMED_ENTITIES: Record<string, string> = {
  amp: "&",
  lt: "<",
  gt: ">",
  quot: '"',
  apos: "'",
  nbsp: " ",
  copy: "©",
  reg: "®",
  trade: "™",
  hellip: "…",
  mdash: "—",
  ndash: "–",
  laquo: "«",
  raquo: "»",
  lsquo: "‘",
  rsquo: "’",
  ldquo: "“",
  rdquo: "”",
  middot: "·",
  bull: "•",
  deg: "°",
  euro: "€",
  times: "×",
};
const ENTITY = /&(?:#(\d{1,7})|#[xX]([\da-fA-F]{1,6})|([A-Za-z][A-Za-z\d]{1,31}));/y;
const AUTOLINK = /<([A-Za-z][A-Za-z\d+.-]{1,31}:[^\s<>]*|[\w.!#$%&'*+/=?^`{|}~-]+@[A-Za-z\d](?:[A-Za-z\d.-]*[A-Za-z\d])?)>/y;
const HTML_TAG = /<(?:\/?[A-Za-z][A-Za-z\d-]*(?:\s[^<>]*)?\/?|!--[^<>]*--)>/y;
const ASCII_PUNCTUATION = /[!-/:-@[-`{-~]/;

function entityText(match: RegExpExecArray): string | null {
  const [, decimal, hex, name] = match;
  if (name !== undefined) return NAMED_ENTITIES[name] ?? null;
  const code = decimal !== undefined ? Number(decimal) : Number.parseInt(hex!, 16);
  return code === 0 || code > 0x10ffff || (code >= 0xd800 && code <= 0xdfff) ? "\ufffd" : String.fromCodePoint(code);
}

const MAX_LABEL_DEPTH = 32;

// Text pieces of a line: literal ones (escaped, decoded, code) take no part in emphasis.
type Piece = { text: string; literal: boolean };

// Where each "[" closes and each "(" closes, found once per line with a stack.
function matchingClosers(text: string, open: string, close: string): Map<number, number> {
  const closers = new Map<number, number>();
  const stack: number[] = [];
  for (let i = 0; i < text.length; i += 1) {
    const char = text[i];
    if (char === "\\") i += 1;
    else if (char === open) stack.push(i);
    else if (char === close && stack.length > 0) closers.set(stack.pop()!, i);
  }
  return closers;
}

class InlineReader {
  private readonly brackets: Map<number, number>;
  private readonly parens: Map<number, number>;

  private readonly backtickRuns = new Map<number, number[]>();

  constructor(
    private readonly text: string,
    private readonly references: Set<string>,
    private readonly options: PlainTextOptions,
  ) {
    this.brackets = matchingClosers(text, "[", "]");
    this.parens = matchingClosers(text, "(", ")");
    for (let i = text.indexOf("`"); i !== -1; ) {
      let run = 1;
      while (text[i + run] === "`") run += 1;
      const starts = this.backtickRuns.get(run) ?? [];
      starts.push(i);
      this.backtickRuns.set(run, starts);
      i = text.indexOf("`", i + run);
    }
  }

  /** The first run of `run` backticks after `from` and before `to`, or -1. */
  private closingBackticks(from: number, to: number, run: number): number {
    const starts = this.backtickRuns.get(run);
    if (!starts) return -1;
    let low = 0;
    let high = starts.length;
    while (low < high) {
      const middle = (low + high) >> 1;
      if (starts[middle]! < from) low = middle + 1;
      else high = middle;
    }
    const start = starts[low];
    return start !== undefined && start + run <= to ? start : -1;
  }

  /** A link or image starting with the "[" at `at`: its label's range and where it ends. */
  private link(at: number): { labelEnd: number; end: number } | null {
    const labelEnd = this.brackets.get(at);
    if (labelEnd === undefined) return null;
    const next = this.text[labelEnd + 1];
    if (next === "(") {
      const end = this.parens.get(labelEnd + 1);
      return end === undefined ? null : { labelEnd, end: end + 1 };
    }
    if (next === "[") {
      const refEnd = this.brackets.get(labelEnd + 1);
      if (refEnd === undefined) return null;
      const ref = refEnd === labelEnd + 2 ? this.text.slice(at + 1, labelEnd) : this.text.slice(labelEnd + 2, refEnd);
      return this.references.has(referenceKey(ref)) ? { labelEnd, end: refEnd + 1 } : null;
    }
    return this.references.has(referenceKey(this.text.slice(at + 1, labelEnd))) ? { labelEnd, end: labelEnd + 1 } : null;
  }

  read(from: number, to: number, pieces: Piece[], depth = 0): void {
    const { text } = this;
    let plainStart = from;
    const flush = (upTo: number) => {
      if (upTo > plainStart) pieces.push({ text: text.slice(plainStart, upTo), literal: false });
    };
    for (let i = from; i < to; ) {
      const char = text[i]!;
      let taken = 0;
      if (char === "\\" && i + 1 < to && ASCII_PUNCTUATION.test(text[i + 1]!)) {
        flush(i);
        pieces.push({ text: text[i + 1]!, literal: true });
        taken = 2;
      } else if (char === "\\" && i + 1 === text.length) {
        // A backslash ending a line is a line break.
        flush(i);
        taken = 1;
      } else if (char === "`") {
        let run = 1;
        while (i + run < to && text[i + run] === "`") run += 1;
        const close = this.closingBackticks(i + run, to, run);
        flush(i);
        if (close === -1) pieces.push({ text: text.slice(i, i + run), literal: true });
        else pieces.push({ text: text.slice(i + run, close), literal: true });
        taken = close === -1 ? run : close + run - i;
      } else if (char === "&") {
        ENTITY.lastIndex = i;
        const match = ENTITY.exec(text);
        const decoded = match && match.index + match[0].length <= to ? entityText(match) : null;
        if (decoded !== null) {
          flush(i);
          pieces.push({ text: decoded, literal: true });
          taken = match![0].length;
        }
      } else if (char === "<") {
        AUTOLINK.lastIndex = i;
        const autolink = AUTOLINK.exec(text);
        HTML_TAG.lastIndex = i;
        const tag = autolink ? null : HTML_TAG.exec(text);
        if (autolink && i + autolink[0].length <= to) {
          flush(i);
          pieces.push({ text: autolink[1]!, literal: true });
          taken = autolink[0].length;
        } else if (tag && i + tag[0].length <= to) {
          flush(i);
          taken = tag[0].length;
        }
      } else if (char === "[" || (char === "!" && text[i + 1] === "[")) {
        const image = char === "!";
        const link = this.link(image ? i + 1 : i);
        if (link && link.end <= to) {
          flush(i);
          const labelStart = i + (image ? 2 : 1);
          // Labels nested deeper than any note needs are kept as they stand.
          if (image && !this.options.imageAlt) {
            // an image shows no words
          } else if (depth < MAX_LABEL_DEPTH) {
            this.read(labelStart, link.labelEnd, pieces, depth + 1);
          } else {
            pieces.push({ text: text.slice(labelStart, link.labelEnd), literal: true });
          }
          taken = link.end - i;
        }
      }
      if (taken === 0) {
        i += 1;
      } else {
        i += taken;
        plainStart = i;
      }
    }
    flush(to);
  }
}

type Delimiter = { piece: number; at: number; length: number; char: string; open: boolean; close: boolean; removed: boolean };
const WHITESPACE = /\s/u;
const PUNCTUATION = /[\p{P}\p{S}]/u;
const ALPHANUMERIC = /[\p{L}\p{N}]/u;

// Emphasis, strike-through and highlight marks that open and close in the same line go; a mark
// with a blank on the wrong side ("5 * 3") is text. Pairing uses a stack per mark, as Markdown does.
function dropMarks(pieces: Piece[]): string {
  const delimiters: Delimiter[] = [];
  const charAt = (piece: number, at: number, step: -1 | 1): string => {
    const own = pieces[piece]!.text[at];
    if (own !== undefined) return own;
    const other = pieces[piece + step];
    if (!other) return " ";
    return step === 1 ? (other.text[0] ?? " ") : (other.text.at(-1) ?? " ");
  };
  pieces.forEach((piece, index) => {
    if (piece.literal) return;
    const { text } = piece;
    for (let i = 0; i < text.length; ) {
      const char = text[i]!;
      if (char !== "*" && char !== "_" && char !== "~" && char !== "=") {
        i += 1;
        continue;
      }
      let length = 1;
      while (text[i + length] === char) length += 1;
      if ((char === "~" || char === "=") && length !== 2) {
        i += length;
        continue;
      }
      const before = charAt(index, i - 1, -1);
      const after = charAt(index, i + length, 1);
      const leftFlanking = !WHITESPACE.test(after) && (!PUNCTUATION.test(after) || WHITESPACE.test(before) || PUNCTUATION.test(before));
      const rightFlanking = !WHITESPACE.test(before) && (!PUNCTUATION.test(before) || WHITESPACE.test(after) || PUNCTUATION.test(after));
      const intraword = char === "_" && ALPHANUMERIC.test(before) && ALPHANUMERIC.test(after);
      delimiters.push({
        piece: index,
        at: i,
        length,
        char,
        open: leftFlanking && !intraword && !(char === "_" && ALPHANUMERIC.test(before)),
        close: rightFlanking && !intraword && !(char === "_" && ALPHANUMERIC.test(after)),
        removed: false,
      });
      i += length;
    }
  });
  const openers = new Map<string, Delimiter[]>();
  for (const delimiter of delimiters) {
    const stack = openers.get(delimiter.char) ?? [];
    openers.set(delimiter.char, stack);
    if (delimiter.close && stack.length > 0) {
      delimiter.removed = true;
      stack.pop()!.removed = true;
    } else if (delimiter.open) {
      stack.push(delimiter);
    }
  }
  const removed = new Map<number, Delimiter[]>();
  for (const delimiter of delimiters) {
    if (!delimiter.removed) continue;
    const list = removed.get(delimiter.piece) ?? [];
    list.push(delimiter);
    removed.set(delimiter.piece, list);
  }
  return pieces
    .map((piece, index) => {
      const marks = removed.get(index);
      if (!marks) return piece.text;
      let out = "";
      let written = 0;
      for (const mark of marks) {
        out += piece.text.slice(written, mark.at);
        written = mark.at + mark.length;
      }
      return out + piece.text.slice(written);
    })
    .join("");
}

function inlineText(line: string, references: Set<string>, options: PlainTextOptions): string {
  const pieces: Piece[] = [];
  new InlineReader(line, references, options).read(0, line.length, pieces);
  return dropMarks(pieces);
}

/**
 * Plain text of a note: block and inline syntax removed, entities and escapes read as the
 * characters they stand for, fenced code left out. Blocks are parted by a blank, lines of a block
 * by a line break.
 */
export function markdownToPlainText(markdown: string | null | undefined, options: PlainTextOptions = {}): string {
  if (!markdown) return "";
  const references = new Set<string>();
  const lines = blockLines(markdown, references);
  const text = lines
    .map((line) => (line.kind === "blank" ? "" : inlineText(line.kind === "table" ? tableCells(line.text) : line.text, references, options).trim()))
    .join("\n");
  return text.replace(/\n{2,}/g, " ").trim();
}
