// Display HTML for marked's tokens without running the sanitiser over all of it. The sanitiser
// parses the HTML into a document, walks every node and serialises the tree again, which costs
// most of the time a long note takes. For marked's own tokens the result of that is known in
// advance: every text is escaped and the only attributes are the ones the renderer writes, so
// `DisplayRenderer` writes that same serialised form at once. Raw HTML in a note still goes
// through the sanitiser, and so does any block whose result the renderer cannot be sure of.
import { Parser, Renderer, type MarkedOptions, type Token, type Tokens } from "marked";

// Only raster images may keep a data URL.
export const IMAGE_DATA_URL = /^data:image\/(?:png|jpe?g|gif|webp|avif|bmp);/i;
// Characters a browser ignores inside a URL attribute, so "da\tta:" still reads as a data URL.
export const URL_IGNORED = /[\u0000-\u0020\u007f-\u009f]/g;
const SLASH_LOST = /^(https?:\/)(?!\/)/i;

/** A link whose address lost a slash ("https:/e.com") gets it back. */
export function repairLostSlash(href: string): string {
  return href.replace(SLASH_LOST, "$1/");
}

// How the browser writes a text or an attribute value back out. It drops a NUL in text, reads
// one in an attribute as U+FFFD, and reads every line break as "\n".
const TEXT_ESCAPES: Record<string, string> = { "&": "&amp;", "<": "&lt;", ">": "&gt;", "\u00a0": "&nbsp;", "\0": "" };
const ATTRIBUTE_ESCAPES: Record<string, string> = { ...TEXT_ESCAPES, '"': "&quot;", "\0": "\ufffd" };

const TEXT_TO_ESCAPE = /[&<>\u00a0\0\r]/;

/** Text escaped as the browser serialises it. */
export function escapeText(text: string): string {
  if (!TEXT_TO_ESCAPE.test(text)) return text;
  return text.replace(/[&<>\u00a0\0]|\r\n?/g, (char) => TEXT_ESCAPES[char] ?? "\n");
}

function escapeAttribute(value: string): string {
  return value.replace(/[&<>"\u00a0\0]|\r\n?/g, (char) => ATTRIBUTE_ESCAPES[char] ?? "\n");
}

// Thrown where the browser's reading of marked's HTML is not known here; the block then goes
// through the sanitiser.
class NeedsSanitiser extends Error {}

// marked leaves a character reference in text for the browser to decode, apart from the few it
// writes itself: those are read here, any other one needs the browser.
const OTHER_REFERENCE = /&(?!(?:amp|lt|gt|quot|#39);)(?:#\d{1,7}|#[xX][\da-fA-F]{1,6}|\w+);/;
const OWN_REFERENCE = /&(amp|lt|gt|quot|#39);/g;
const OWN_REFERENCE_CHARS: Record<string, string> = { amp: "&", lt: "<", gt: ">", quot: '"', "#39": "'" };

/**
 * The text the browser reads where marked writes `html` with its escaping, which keeps
 * character references (reading its escaped form gives the same).
 */
function readMarkedText(html: string): string {
  if (!html.includes("&")) return html;
  if (OTHER_REFERENCE.test(html)) throw new NeedsSanitiser();
  return html.replace(OWN_REFERENCE, (_, name: string) => OWN_REFERENCE_CHARS[name]!);
}

// The sanitiser drops an attribute holding what could close a comment, a tag or a raw text
// element ("-->", "]>", "/>", "</"), and any but an image's source that reads as a data URL;
// such values are left to it.
const CLOSES_MARKUP = /[-\]/!]>|<\//;
const URL_IGNORED_ANY = new RegExp(URL_IGNORED.source);
const DATA_URL = /^data:/i;

/** An attribute as the sanitiser leaves it: trimmed, and only where it would keep it. */
function attribute(name: string, markedValue: string): string {
  const value = readMarkedText(markedValue).trim();
  if (CLOSES_MARKUP.test(value) || DATA_URL.test(value.replace(URL_IGNORED, ""))) throw new NeedsSanitiser();
  return ` ${name}="${escapeAttribute(value)}"`;
}

/**
 * An address the sanitiser certainly keeps as it is: one without a scheme, a web, mail or phone
 * address, or (for an image) a raster image's data URL.
 */
function addressAttribute(name: "href" | "src", markedValue: string): string {
  const value = readMarkedText(markedValue).trim();
  const kept =
    !value.includes(":") ||
    /^(?:https?|mailto|tel):/i.test(value) ||
    (name === "src" && value.startsWith("data:") && IMAGE_DATA_URL.test(value) && !URL_IGNORED_ANY.test(value));
  if (!kept || CLOSES_MARKUP.test(value)) throw new NeedsSanitiser();
  return ` ${name}="${escapeAttribute(name === "href" ? repairLostSlash(value) : value)}"`;
}

// marked's own HTML for these, with its attribute values read back.
const MARKED_LINK = /^<a href="([^"]*)"(?: title="([^"]*)")?>/;
const MARKED_IMAGE = /^<img src="([^"]*)" alt="([^"]*)"(?: title="([^"]*)")?>$/;
const MARKED_CODE = /^<pre><code(?: class="([^"]*)")?>([\s\S]*)<\/code><\/pre>\n$/;

/** marked's renderer, writing what the sanitiser would make of its HTML. */
class DisplayRenderer extends Renderer {
  // Raw HTML reaches this renderer only in blocks where all of it is closed within the block (see
  // `rawHtmlIn`). A bare tag of a plain inline element there is kept as the sanitiser keeps it;
  // links are left to the sanitiser, which gives each its target.
  override html(token: Tokens.HTML | Tokens.Tag): string {
    const tag = token.block ? null : BARE_TAG.exec(token.text);
    const name = tag?.[2]!.toLowerCase() ?? "";
    if (!tag || name === "a" || !(INLINE_ELEMENT.test(name) || VOID_ELEMENT.test(name))) throw new NeedsSanitiser();
    return `<${tag[1]}${name}>`;
  }

  override text(token: Tokens.Text | Tokens.Escape): string {
    if ("tokens" in token && token.tokens) return this.parser.parseInline(token.tokens);
    if ("escaped" in token && token.escaped) throw new NeedsSanitiser();
    return escapeText(readMarkedText(token.text));
  }

  override codespan({ text }: Tokens.Codespan): string {
    return `<code>${escapeText(text)}</code>`;
  }

  override code(token: Tokens.Code): string {
    const [, language, code] = MARKED_CODE.exec(super.code(token))!;
    const languageAttribute = language === undefined ? "" : attribute("class", language);
    return `<pre><code${languageAttribute}>${escapeText(readMarkedText(code!))}</code></pre>\n`;
  }

  // Every link opens in a new window without a handle back to this page.
  override link(token: Tokens.Link): string {
    const html = super.link(token);
    const open = MARKED_LINK.exec(html);
    // marked escapes an autolink's quotes in its text, which the browser writes as they are.
    const text = token.autolink ? escapeText(token.text) : null;
    if (!open) return text ?? html;
    const title = open[2] === undefined ? "" : attribute("title", open[2]);
    const content = text === null ? html.slice(open[0].length) : `${text}</a>`;
    return `<a target="_blank" rel="noopener noreferrer"${addressAttribute("href", open[1]!)}${title}>${content}`;
  }

  override image(token: Tokens.Image): string {
    const html = super.image(token);
    const image = MARKED_IMAGE.exec(html);
    if (!image) return escapeText(readMarkedText(html));
    const title = image[3] === undefined ? "" : attribute("title", image[3]);
    return `<img${addressAttribute("src", image[1]!)}${attribute("alt", image[2]!)}${title}>`;
  }
}

const NO_LISTS: readonly Token[][] = Object.freeze([]);

/** The token lists inside a token, in document order: its children, a list's items, a table's cells. */
export function childLists(token: Token): readonly Token[][] {
  if (token.type === "list") return [token.items as Token[]];
  if (token.type === "table") {
    const cells = [...(token.header as Tokens.TableCell[]), ...(token.rows as Tokens.TableCell[][]).flat()];
    return cells.map((cell) => cell.tokens);
  }
  return "tokens" in token && token.tokens?.length ? [token.tokens] : NO_LISTS;
}

// Raw HTML the browser reads as a plain element that the matching end tag closes again, so what
// follows a block holding only these is read exactly as if the block were not there. Not among
// them: elements whose text marked leaves unescaped (code, kbd, pre, script), those that close
// or reopen others (p, lists, tables, nobr, font), raw text elements, forms and comments.
const INLINE_ELEMENT = /^(?:a|abbr|b|bdi|bdo|cite|del|dfn|em|i|ins|mark|q|s|samp|small|strong|sub|sup|time|u|var)$/i;
const VOID_ELEMENT = /^(?:br|img|wbr)$/i;
// The browser ends a tag's name only at these blanks, "/" or ">": marked's blanks also take in
// others ("<b\u00a0>" is an element of another name, "</b\u00a0>" no end of a <b>).
const SINGLE_TAG = /^<(\/?)([a-zA-Z][a-zA-Z0-9]*)(?:[\t\n\f\r ][^<>]*)?\/?>$/;
const BARE_TAG = /^<(\/?)([a-zA-Z][a-zA-Z0-9]*)[\t\n\f\r ]*\/?>$/;

type RawHtml = "none" | "closed" | "open";

/**
 * Whether the tokens hold raw HTML, and whether all of it is closed where it opens: each tag a
 * plain inline element, each opened element ended in the same list of tokens, no link inside
 * a link. Marked writes every list of tokens inside one element of its own, so such HTML
 * leaves no element open and nothing for the browser to reopen past the block.
 */
export function rawHtmlIn(tokens: readonly Token[], inLink = false): RawHtml {
  let found: RawHtml = "none";
  const open: string[] = [];
  for (const token of tokens) {
    if (token.type === "html") {
      found = "closed";
      const tag = token.block ? null : SINGLE_TAG.exec(token.text);
      if (!tag) return "open";
      const [, closing, name] = tag;
      const lowerName = name!.toLowerCase();
      if (closing) {
        if (open.pop() !== lowerName) return "open";
      } else if (!VOID_ELEMENT.test(lowerName)) {
        if (!INLINE_ELEMENT.test(lowerName) || (lowerName === "a" && (inLink || open.includes("a")))) return "open";
        open.push(lowerName);
      }
      continue;
    }
    const linkAround = inLink || open.includes("a");
    if (token.type === "link" && linkAround) return "open";
    // Raw HTML inside a token is part of its source.
    if (!token.raw.includes("<")) continue;
    for (const list of childLists(token)) {
      const inner = rawHtmlIn(list, linkAround || token.type === "link");
      if (inner === "open") return "open";
      if (inner === "closed") found = "closed";
    }
  }
  return open.length ? "open" : found;
}

// Between two runs of blocks for the sanitiser. Neither Markdown nor the raw HTML let through
// above writes an <hr> with attributes, and the serialised tag holds quotes, so it cannot stand
// inside a text or an attribute value either.
const RUN_SEPARATOR = '<hr class="display-run-end">';

/**
 * Display HTML for a note's blocks. Blocks of marked's own tokens, with bare inline tags at most,
 * are written by the display renderer. The sanitiser reads the rest in one go, runs of blocks
 * separated by a rule: since
 * their raw HTML is closed within each block, the browser reads every run exactly as it reads it
 * in the whole note. Where raw HTML stays open, the whole note goes through the sanitiser.
 */
export function displayHtml(blocks: readonly Token[], options: MarkedOptions, sanitize: (html: string) => string): string {
  const marked = new Parser({ ...options });
  const wholeNote = () => sanitize(marked.parse(blocks as Token[]));
  if (blocks.some((block) => rawHtmlIn([block]) === "open")) return wholeNote();
  const display = new Parser({ ...options, renderer: new DisplayRenderer() });
  // The note's HTML in pieces, every other one (from the second) a run for the sanitiser.
  const pieces: string[] = [""];
  for (const block of blocks) {
    let written: string | null = null;
    try {
      written = display.parse([block]);
    } catch (error) {
      if (!(error instanceof NeedsSanitiser)) throw error;
    }
    const isRun = pieces.length % 2 === 0;
    if ((written === null) !== isRun) pieces.push("");
    pieces[pieces.length - 1] += written ?? marked.parse([block]);
  }
  const runs = pieces.filter((_, i) => i % 2 === 1);
  if (!runs.length) return pieces[0]!;
  const sanitised = sanitize(runs.join(RUN_SEPARATOR)).split(RUN_SEPARATOR);
  // Should the sanitiser ever move a separator, nothing is put together from misplaced runs.
  if (sanitised.length !== runs.length) return wholeNote();
  return pieces.map((piece, i) => (i % 2 === 1 ? sanitised[(i - 1) / 2] : piece)).join("");
}
