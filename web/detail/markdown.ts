import { Lexer, Marked, type Token, type TokensList } from "marked";
import createDOMPurify, { type DOMPurify } from "dompurify";
import { blockBoundaryBefore, removeTags, replaceLinks, splitCode, unwrapBetween } from "./markdown-source";

// Past these a note stops being read as Markdown and the rest comes out as plain paragraphs, so
// no text can overflow the stack or hold the page: nesting deeper than any note needs, source
// beyond the first part of a very long note, and parsing that takes too long.
const MAX_NESTING = 32;
const MARKDOWN_BUDGET_CHARS = 128_000;
const PARSE_BUDGET_MS = 50;
// Shorter notes are always read whole, however busy the machine, so they render the same every time.
const ALWAYS_READ_CHARS = 16_000;
// Inline text is read in pieces of this size at most: emphasis that never closes costs the square
// of the length it is read over.
const INLINE_PIECE_CHARS = 4_000;

const PLAIN = "plainText";
type PlainText = { type: typeof PLAIN; raw: string; text: string };

const escapeHtml = (text: string) =>
  text.replace(/[&<>"']/g, (char) => ({ "&": "&amp;", "<": "&lt;", ">": "&gt;", '"': "&quot;", "'": "&#39;" })[char]!);

/** Paragraphs at blank lines, line breaks kept, every character escaped. */
function plainParagraphs(text: string): string {
  return text
    .split(/\n[ \t]*\n/)
    .map((paragraph) => paragraph.trim())
    .filter(Boolean)
    .map((paragraph) => `<p>${escapeHtml(paragraph).replace(/\n/g, "<br>")}</p>\n`)
    .join("");
}

// marked's own lexer, counting how deep it is and how long it has run.
class GuardedLexer extends Lexer {
  private readonly startedAt = performance.now();
  private sourceLength = 0;
  private blockDepth = 0;
  private inlineDepth = 0;

  pastBudget(): boolean {
    return this.sourceLength > ALWAYS_READ_CHARS && performance.now() - this.startedAt > PARSE_BUDGET_MS;
  }

  override lex(src: string): TokensList {
    this.sourceLength = src.length;
    return super.lex(src);
  }

  override blockTokens(src: string, tokens?: Token[], lastParagraphClipped?: boolean): Token[];
  override blockTokens(src: string, tokens?: TokensList, lastParagraphClipped?: boolean): TokensList;
  override blockTokens(src: string, tokens: Token[] = [], lastParagraphClipped?: boolean): Token[] {
    if (this.blockDepth >= MAX_NESTING) {
      tokens.push({ type: PLAIN, raw: src, text: src } satisfies PlainText as unknown as Token);
      return tokens;
    }
    this.blockDepth += 1;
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
        const to = pieceEnd(src, from);
        if (from > 0 && this.pastBudget()) tokens.push({ type: "text", raw: src.slice(from), text: src.slice(from) });
        else super.inlineTokens(src.slice(from, to), tokens);
        if (from > 0 && this.pastBudget()) break;
        from = to;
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
    // In document order: the token's own children, then a list's items, then a table's cells.
    if ("tokens" in token && token.tokens?.length) flattenDeepHtml(token.tokens, nesting);
    if (token.type === "list") flattenDeepHtml(token.items as Token[], nesting);
    if (token.type === "table") {
      for (const cell of token.header) flattenDeepHtml(cell.tokens, nesting);
      for (const row of token.rows) for (const cell of row) flattenDeepHtml(cell.tokens, nesting);
    }
  }
}

const MARKED_OPTIONS = { gfm: true, breaks: true, async: false } as const;

// Our own instance: the editor registers its syntax (callouts, task lists, marks) on its own parser,
// so whatever it adds never changes how cards render notes.
const parser = new Marked(MARKED_OPTIONS, {
  hooks: {
    provideLexer: () => (src, options) => new GuardedLexer(options).lex(src),
    processAllTokens: (tokens) => {
      // Without a "<" there is no raw HTML to count.
      if (tokens.some((token) => token.raw.includes("<"))) flattenDeepHtml(tokens, { open: 0 });
      return tokens;
    },
  },
  extensions: [
    {
      name: PLAIN,
      level: "block",
      // Once parsing has run out of time, the rest of the text at this level is left as it is.
      tokenizer(src) {
        const { lexer } = this;
        return lexer instanceof GuardedLexer && lexer.pastBudget() ? ({ type: PLAIN, raw: src, text: src } satisfies PlainText) : undefined;
      },
      renderer: (token) => plainParagraphs((token as unknown as PlainText).text),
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

/**
 * Decodes (also doubly) escaped entities and drops layout wrapper tags from pasted or imported text.
 * Code spans and code blocks stay exactly as written.
 */
export function cleanMarkdownSource(text: string | null | undefined): string {
  if (!text) return text ?? "";
  return splitCode(text)
    .map((part) => (part.code ? part.text : cleanProse(part.text)))
    .join("");
}

let purifier: DOMPurify | null | undefined;

// Characters a browser ignores inside a URL attribute, so "da\tta:" still reads as a data URL.
const URL_IGNORED = /[\u0000-\u0020\u007f-\u009f]/g;
const IMAGE_DATA_URL = /^data:image\/(?:png|jpe?g|gif|webp|avif|bmp);/i;
const SLASH_LOST = /^(https?:\/)(?!\/)/i;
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
    if (href !== null && SLASH_LOST.test(href)) element.setAttribute("href", href.replace(SLASH_LOST, "$1/"));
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
  const source = cleanMarkdownSource(markdown);
  const cut = blockBoundaryBefore(source, MARKDOWN_BUDGET_CHARS);
  const html = parser.parse(source.slice(0, cut), MARKED_OPTIONS);
  const rest = plainParagraphs(source.slice(cut));
  const purify = getPurifier();
  if (!purify) {
    // No DOM to sanitise with: keep the text only, and leave no "<" that could start a tag.
    return removeTags(html + rest, /</g, false).replaceAll("<", "&lt;");
  }
  return purify.sanitize(html) + rest;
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

/** Plain text of a note for excerpts: marks, links and block syntax removed. */
export function markdownToPlainText(markdown: string | null | undefined): string {
  if (!markdown) return "";
  let text = markdown.replace(/\r\n?/g, "\n").replace(/```[\s\S]*?```/g, "").replace(/^#{1,6}[ \t]*/gm, "");
  for (const mark of ["**", "*", "~~", "==", "`"]) text = unwrapBetween(text, mark, mark);
  text = replaceLinks(replaceLinks(text, "![", false), "[", true);
  return text
    .replace(/^[-*+][ \t]+/gm, "")
    .replace(/^\d+\.[ \t]+/gm, "")
    .replace(/^>[ \t]*/gm, "")
    .replaceAll("---", "")
    .replace(/\n{2,}/g, " ")
    .trim();
}
