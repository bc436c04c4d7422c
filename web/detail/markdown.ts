import { Lexer, Marked, Parser, type Token, type TokensList } from "marked";
import createDOMPurify, { type DOMPurify } from "dompurify";
import { childLists, displayHtml, escapeText, IMAGE_DATA_URL, repairLostSlash, URL_IGNORED } from "./markdown-display";
import { markdownToPlainText as notePlainText } from "../../wire/markdown-text";
import { blockBoundaryBefore, removeTags, splitCode } from "./markdown-source";
import { CALLOUT_TYPES, calloutStart, readCallout, type CalloutType } from "./callout-syntax";

// Past these a note stops being read as Markdown and the rest comes out as plain paragraphs, so
// no text can overflow the stack or hold the page: nesting deeper than any note needs, source
// beyond the first part of a very long note, and more reading than any note needs. Reading is
// counted in work, not time, so a note renders the same on a busy machine.
const MAX_NESTING = 32;
const MARKDOWN_BUDGET_CHARS = 128_000;
// Block rules read the text of every nested block again: the longest note may be read six times
// over, as an outline six levels deep throughout is.
const BLOCK_READING_BUDGET_CHARS = 6 * MARKDOWN_BUDGET_CHARS;
// Inline text costs a step a character, and each run of text between blanks the square of its
// length too, since marked looks ahead over the rest of a run from every mark in it: a long run
// without blanks is where its reading grows with the square of the length.
const INLINE_READING_BUDGET = 32_000_000;
// Inline text is read in pieces of this size at most: emphasis that never closes costs the square
// of the length it is read over.
const INLINE_PIECE_CHARS = 4_000;

function inlineReadingWork(text: string): number {
  let work = text.length;
  let runStart = 0;
  for (let i = 0; i <= text.length; i += 1) {
    const code = i < text.length ? text.charCodeAt(i) : 32;
    if (code !== 32 && code !== 10 && code !== 9) continue;
    work += (i - runStart) ** 2;
    runStart = i + 1;
  }
  return work;
}

const PLAIN = "plainText";
type PlainText = { type: typeof PLAIN; raw: string; text: string };
const CALLOUT = "callout";
type CalloutBlock = { type: typeof CALLOUT; raw: string; calloutType: CalloutType; tokens: Token[] };

/** Paragraphs at blank lines, line breaks kept, every character escaped. */
function plainParagraphs(text: string): string {
  return text
    .split(/\n[ \t]*\n/)
    .map((paragraph) => paragraph.trim())
    .filter(Boolean)
    .map((paragraph) => `<p>${escapeText(paragraph).replace(/\n/g, "<br>")}</p>\n`)
    .join("");
}

// marked's own lexer, counting how deep it is and how much it has read.
class GuardedLexer extends Lexer {
  private blockCharsRead = 0;
  private inlineWork = 0;
  private blockDepth = 0;
  private inlineDepth = 0;

  pastBudget(): boolean {
    return this.blockCharsRead > BLOCK_READING_BUDGET_CHARS || this.inlineWork > INLINE_READING_BUDGET;
  }

  override blockTokens(src: string, tokens?: Token[], lastParagraphClipped?: boolean): Token[];
  override blockTokens(src: string, tokens?: TokensList, lastParagraphClipped?: boolean): TokensList;
  override blockTokens(src: string, tokens: Token[] = [], lastParagraphClipped?: boolean): Token[] {
    if (this.blockDepth >= MAX_NESTING) {
      tokens.push({ type: PLAIN, raw: src, text: src } satisfies PlainText as unknown as Token);
      return tokens;
    }
    this.blockDepth += 1;
    this.blockCharsRead += src.length;
    try {
      return super.blockTokens(src, tokens as TokensList, lastParagraphClipped);
    } finally {
      this.blockDepth -= 1;
    }
  }

  override inlineTokens(src: string, tokens: Token[] = []): Token[] {
    if (this.inlineDepth >= MAX_NESTING || this.pastBudget()) {
      tokens.push({ type: "text", raw: src, text: src });
      return tokens;
    }
    this.inlineDepth += 1;
    try {
      for (let from = 0; from < src.length; ) {
        if (from > 0 && this.pastBudget()) {
          tokens.push({ type: "text", raw: src.slice(from), text: src.slice(from) });
          break;
        }
        const piece = src.slice(from, pieceEnd(src, from));
        this.inlineWork += inlineReadingWork(piece);
        super.inlineTokens(piece, tokens);
        from += piece.length;
      }
      return tokens;
    } finally {
      this.inlineDepth -= 1;
    }
  }
}

// The end of the inline piece starting at `from`: at a blank or line break near the size limit.
function pieceEnd(src: string, from: number): number {
  const limit = from + INLINE_PIECE_CHARS;
  if (limit >= src.length) return src.length;
  const space = Math.max(src.lastIndexOf(" ", limit), src.lastIndexOf("\n", limit));
  if (space > from + INLINE_PIECE_CHARS / 2) return space + 1;
  return /[\uDC00-\uDFFF]/.test(src[limit]!) ? limit - 1 : limit;
}

// The browser's HTML parser slows down with the square of unclosed formatting tags (10,000 nested
// <b> take most of a second): raw HTML past the nesting limit of those is shown as text instead.
const FORMATTING_TAG = /^(?:a|b|big|code|em|font|i|nobr|s|small|strike|strong|tt|u)$/i;
// A tag never spans another "<", so each match reads only up to the next one: linear in the text.
const RAW_TAG = /<(\/?)([a-zA-Z][\w-]*)(?=[\s/>])[^<>]*>/g;

function flattenDeepHtml(tokens: readonly Token[], nesting: { open: number }): void {
  for (const token of tokens) {
    if (token.type === "html") {
      if (nesting.open >= MAX_NESTING) {
        Object.assign(token, { type: "text", text: token.raw, tokens: undefined });
        continue;
      }
      for (const [tag, closing, name] of token.text.matchAll(RAW_TAG)) {
        if (!FORMATTING_TAG.test(name!) || tag.endsWith("/>")) continue;
        nesting.open = closing ? Math.max(0, nesting.open - 1) : nesting.open + 1;
      }
      continue;
    }
    // Raw HTML inside a token is part of its source.
    if (token.raw.includes("<")) for (const list of childLists(token)) flattenDeepHtml(list, nesting);
  }
}

const MARKED_OPTIONS = { gfm: true, breaks: true, async: false } as const;

function flattenDeepHtmlOf<T extends Token[]>(tokens: T): T {
  // Without a "<" there is no raw HTML to count.
  if (tokens.some((token) => token.raw.includes("<"))) flattenDeepHtml(tokens, { open: 0 });
  return tokens;
}

// Our own instance: the editor registers its syntax (task lists, marks) on its own parser, so
// whatever it adds never changes how cards render notes. Callouts are read here too, drawn as the
// editor draws them, so a card never shows their "[!type]" markers.
const parser = new Marked(MARKED_OPTIONS, {
  hooks: {
    provideLexer: () => (src, options) => new GuardedLexer(options).lex(src),
    processAllTokens: flattenDeepHtmlOf,
  },
  extensions: [
    {
      name: PLAIN,
      level: "block",
      // Once reading is past its budget, the rest of the text at this level is left as it is.
      tokenizer(src) {
        const { lexer } = this;
        return lexer instanceof GuardedLexer && lexer.pastBudget() ? ({ type: PLAIN, raw: src, text: src } satisfies PlainText) : undefined;
      },
      renderer: (token) => plainParagraphs((token as unknown as PlainText).text),
    },
    {
      name: CALLOUT,
      level: "block",
      start: (src) => {
        const at = calloutStart(src);
        return at === -1 ? undefined : at;
      },
      tokenizer(src) {
        const callout = readCallout(src);
        if (!callout) return undefined;
        const tokens = callout.body ? this.lexer.blockTokens(callout.body, []) : [];
        return { type: CALLOUT, raw: callout.raw, calloutType: callout.type, tokens } satisfies CalloutBlock;
      },
      renderer(token) {
        const { calloutType, tokens } = token as unknown as CalloutBlock;
        const emoji = CALLOUT_TYPES.find((entry) => entry.type === calloutType)!.emoji;
        return (
          `<div class="hv-callout" data-callout-type="${calloutType}"><span class="hv-callout-emoji" aria-hidden="true">${emoji}</span>` +
          `<div class="hv-callout-content">${this.parser.parse(tokens)}</div></div>\n`
        );
      },
    },
  ],
});

export function markdownParser(): Marked {
  return parser;
}

const WRAPPER_TAGS = "aside|div|section|span|figure|figcaption|nav|header|footer|main|article";
const WRAPPER_TAG_START = new RegExp(`\\\\?</?(?:${WRAPPER_TAGS})(?=[\\s/>])`, "gi");
// Every chain of escaped ampersands with the entity after it, decoded as repeated single passes would.
const ENTITY_CHAIN = /&(?:amp;)*(?:(lt|gt|nbsp|quot);)?/g;
const ENTITY_CHARS: Record<string, string> = { lt: "<", gt: ">", nbsp: " ", quot: '"' };

function cleanProse(text: string): string {
  const decoded = text.replace(ENTITY_CHAIN, (_, name?: string) => (name ? ENTITY_CHARS[name]! : "&"));
  return removeTags(decoded, WRAPPER_TAG_START, true);
}

const outsideCode = (text: string, change: (prose: string) => string) =>
  splitCode(text)
    .map((part) => (part.code ? part.text : change(part.text)))
    .join("");

/**
 * Decodes (also doubly) escaped entities and drops layout wrapper tags from pasted or imported text,
 * for texts shown as text (titles). Code spans and code blocks stay exactly as written.
 */
export function cleanMarkdownSource(text: string | null | undefined): string {
  if (!text) return text ?? "";
  return outsideCode(text, cleanProse);
}

/**
 * Drops layout wrapper tags outside code and leaves the rest as written. Entities stay for the
 * parser, which reads each once as the text it stands for: the editor writes a typed "<" as "&lt;",
 * and decoding that before parsing would turn the words into a tag.
 */
export function removeWrapperTags(text: string): string {
  return outsideCode(text, (prose) => removeTags(prose, WRAPPER_TAG_START, true));
}

let purifier: DOMPurify | null | undefined;

const SELF_CHECK = '<p>a<script>b</script><a href="javascript:c">d</a></p>';
const SANITIZE_OPTIONS = {
  ADD_ATTR: ["target"],
  // Forms could post what a reader types to any address, a text area turns the rest of the note
  // into a field, and a style sheet restyles the whole page: notes need none of them.
  FORBID_TAGS: ["form", "textarea", "title", "style"],
  // Inline styles can cover the window; ids and names become globals of the page.
  FORBID_ATTR: ["style", "id", "name"],
};

function getPurifier(): DOMPurify | null {
  if (purifier !== undefined) return purifier;
  if (typeof window === "undefined") return null;
  const instance = createDOMPurify(window);
  // Some DOM stand-ins (test environments) report support but walk the tree wrongly and let
  // scripts through; a sanitiser that fails this check is treated as absent.
  if (!instance.isSupported || /script|href/i.test(instance.sanitize(SELF_CHECK))) {
    purifier = null;
    return purifier;
  }
  // A title's text would swallow the rest of the note; it stays as plain text instead.
  instance.addHook("uponSanitizeElement", (node, data) => {
    if (data.tagName === "title") node.parentNode?.replaceChild(node.ownerDocument!.createTextNode(node.textContent ?? ""), node);
  });
  // The default rules let data URLs through on media tags; only raster images may keep one.
  instance.addHook("uponSanitizeAttribute", (node, data) => {
    // No data URL without a colon: most values need no closer look.
    if (!data.attrValue.includes(":")) return;
    const value = data.attrValue.replace(URL_IGNORED, "");
    if (!/^data:/i.test(value)) return;
    const isImageSource = node.nodeName.toLowerCase() === "img" && data.attrName === "src";
    if (!isImageSource || !IMAGE_DATA_URL.test(value)) data.keepAttr = false;
  });
  instance.addHook("afterSanitizeAttributes", (node) => {
    if (node.nodeName.toLowerCase() !== "a") return;
    const element = node as Element;
    const href = element.getAttribute("href");
    if (href !== null && repairLostSlash(href) !== href) element.setAttribute("href", repairLostSlash(href));
    // Every link opens in a new window without a handle back to this page: our values come first.
    const kept = Array.from(element.attributes)
      .filter((attr) => attr.name !== "target" && attr.name !== "rel")
      .map((attr) => [attr.name, attr.value] as const);
    for (const [name] of kept) element.removeAttribute(name);
    element.removeAttribute("target");
    element.removeAttribute("rel");
    element.setAttribute("target", "_blank");
    element.setAttribute("rel", "noopener noreferrer");
    for (const [name, value] of kept) element.setAttribute(name, value);
  });
  // Read once rather than on every call.
  instance.setConfig(SANITIZE_OPTIONS);
  purifier = instance;
  return purifier;
}

/** HTML for display only: always sanitised, links open in a new window. */
export function markdownToSafeHtml(markdown: string | null | undefined): string {
  if (!markdown) return "";
  const source = removeWrapperTags(markdown);
  const cut = blockBoundaryBefore(source, MARKDOWN_BUDGET_CHARS);
  const options = { ...parser.defaults, ...MARKED_OPTIONS };
  const tokens = flattenDeepHtmlOf(new GuardedLexer({ ...options }).lex(source.slice(0, cut)));
  const rest = plainParagraphs(source.slice(cut));
  const purify = getPurifier();
  if (!purify) {
    // No DOM to sanitise with: keep the text only, and leave no "<" that could start a tag.
    return removeTags(new Parser({ ...options }).parse(tokens) + rest, /</g, false).replaceAll("<", "&lt;");
  }
  return displayHtml(tokens, options, (html) => purify.sanitize(html)) + rest;
}

/**
 * HTML from outside (a paste) made safe to keep as a note: the same rules as the HTML we show.
 * Without a DOM to sanitise with, only its text is kept.
 */
export function sanitizeHtml(html: string | null | undefined): string {
  if (!html) return "";
  const purify = getPurifier();
  if (!purify) return removeTags(html, /</g, false).replaceAll("<", "&lt;");
  return purify.sanitize(html);
}

/** Plain text of a note for excerpts: marks, links and block syntax removed, as the search index reads it. */
export function markdownToPlainText(markdown: string | null | undefined): string {
  return notePlainText(markdown);
}
