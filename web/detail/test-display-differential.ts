// Runs in a Chromium page for the Markdown tests: notes generated from risky pieces of Markdown
// and HTML, each converted by `markdownToSafeHtml` and, the way it once was, by marked over the
// whole note and the sanitiser over all of its HTML. Both are read into DOM trees, compared, and
// the display tree is checked for what display HTML must never hold.
import { markdownParser, markdownToSafeHtml, removeWrapperTags, sanitizeHtml } from "./markdown";

type Random = () => number;

// mulberry32: small, fast, and the same sequence for a seed on every machine.
function seededRandom(seed: number): Random {
  let state = seed >>> 0;
  return () => {
    state = (state + 0x6d2b79f5) >>> 0;
    let t = state;
    t = Math.imul(t ^ (t >>> 15), t | 1);
    t ^= t + Math.imul(t ^ (t >>> 7), t | 61);
    return ((t ^ (t >>> 14)) >>> 0) / 4294967296;
  };
}

const pick = <T>(random: Random, items: readonly T[]): T => items[Math.floor(random() * items.length)]!;
/** A whole number from `least` to `most`. */
const upTo = (random: Random, least: number, most: number): number => least + Math.floor(random() * (most - least + 1));

const WORDS = ["a", "word", "two words", "AT&T", "x=1", "a  \n", "tab\there", "end.", "_under_score_", "ünï", "😀"];
const REFERENCES = [
  "&amp;", "&lt;", "&gt;", "&quot;", "&nbsp;", "&copy;", "&copy", "&amp;lt;", "&amp;amp;", "&#0;", "&#60;", "&#x3C;",
  "&#38;", "&#x26;lt;", "&#39;", "&#34;", "&#62;", "&colon;", "&Tab;", "&NewLine;", "&#106;", "&#x6A;", "&#1114112;",
  "&#55296;", "&#13;", "&#x0D;", "&#10;", "&#9;", "&AMP;", "&ampx;", "&lt", "&#12345678;", "&#65", "&#x41;", "&#xD800;",
  "&lt;b&gt;", "&lt;script&gt;", "&amp;lt;/b&amp;gt;", "&#60;b&#62;", "&#60;/b&#62;", "&#160;", "&#128512;",
];
const CONTROLS = [
  "\0", "\x01", "\x08", "\x0b", "\f", "\r", "\r\n", "\x7f", "\x85", "\u00a0", "\u2028", "\u200b", "\ufeff", "\ud800",
  "\udc00", "\u3000", "\u1680", "\u202f", "\t", "\n", "  ", "\n\n",
];
const MARKS = [
  "*", "**", "_", "__", "~", "~~", "`", "``", "\\", "\\*", "\\<", "\\&", "\\`", "\\[", "[", "]", "(", ")", "!", "<",
  "<<", "<<<", ">", '"', "'", "=", "/", "-->", "]]>", "|", "\\|", "#", "---", "&", "&&", "<!", "</", "<?", "<a",
];
const TAG_NAMES = [
  "b", "i", "em", "strong", "a", "A", "q", "s", "u", "sub", "sup", "mark", "small", "del", "ins", "time", "abbr",
  "cite", "code", "kbd", "pre", "samp", "var", "span", "div", "p", "br", "BR", "img", "wbr", "hr", "script", "style",
  "title", "textarea", "xmp", "iframe", "noscript", "noembed", "plaintext", "listing", "select", "option", "table",
  "tr", "td", "th", "svg", "math", "mi", "mglyph", "template", "form", "input", "button", "font", "nobr", "object",
  "details", "summary", "ul", "li", "h1", "blockquote", "x-y", "b-x", "base", "meta", "link", "image", "bdo", "dfn",
];
// What may stand between a tag's name and its end: HTML's own blanks, blanks only JavaScript
// calls blanks, and slashes.
const TAG_GAPS = ["", "", "", " ", "  ", "\t", "\n", "\f", "\v", "\u00a0", "\u3000", "\ufeff", "/", " /", "\u2028"];
const ATTRIBUTES = [
  'href="https://e.com/a"', "href=javascript:alert(1)", 'href="java&#x09;script:x"', 'href=" javascript:x"',
  "href=#top", "src=x.png", 'src="data:image/png;base64,AAAA"', 'src="data:image/svg+xml,x"', 'onclick="x()"',
  "onerror=x", "ONLOAD=x", 'style="color:red"', "id=x", "name=y", 'title="-->"', "title='a\"b'", 'title="</style>"',
  'title="a/>b"', "class=c", "target=_self", "rel=opener", "x", "data-x=1", "xlink:href=javascript:x",
  "formaction=javascript:x", 'srcdoc="<script>x</script>"', "alt='</title>'", 'title="&copy; &amp;"', "open",
  'title="a\nb"', 'href="&#106;avascript:x"', "title=a/", ":x=1", "_x", "x.y", "href=x href=javascript:y",
];
const COMMENTS = ["<!-- c -->", "<!-->", "<!--->", "<!-- a --!>", "<!-- <b> -->", "<!--", "-->", "<!---->", "<!-- -- -->"];
const OTHER_MARKUP = ["<![CDATA[ x ]]>", "<![CDATA[<b>]]>", "<?x y?>", "<!DOCTYPE html>", "<!x>", "<!-- x", "</ b>", "<3", "< b>"];
const AUTOLINKS = [
  "<https://e.com/a>", "<javascript:alert(1)>", "<a@b.co>", "<mailto:a@b.co>", "www.e.com/x'y", "https://e.com/p?q=<b>",
  "http://a.b/&copy;", "a@b.co", "<data:text/html,x>", "<HTTPS://E.COM>", "<irc://x>", "https://e.com/a_b_", "www.e.com/\"x\"",
  "https://e.com/&amp;", "<https://e.com/a&b>",
];
const URLS = [
  "https://e.com/a", "https:/e.com", "//e.com", "javascript:alert(1)", "JaVaScRiPt:x", "java\tscript:x",
  "java&#x09;script:x", "&#106;avascript:x", "javascript&colon;x", "<javascript:x>", "<a b>", "vbscript:x",
  "data:text/html,<script>", "data:image/png;base64,iVBO", "DATA:image/png;base64,AA", "data:image/svg+xml,x",
  "data:image/png, x", "mailto:a@b", "tel:1", "ftp://x", "cid:x", "file:///x", "x:y", "#top", "../a", "a(b)c",
  "\\x", 'a"b', "a'b", "a&b", "a&amp;b", "a&copy;b", "a&copy", "a-->b", "a\u00a0b", "\u0000x", "%3Cscript", "",
  "https://e.com/\ud800", "<>", "https://e.com/a]b", " java\u00a0script:x", "\u2028javascript:x", "data:image/gif;,x",
  "a\\)b", "%", "%zz", "a%20b", "ünï", "<a b c>", "https:e.com", "http://[::1]/", "\\javascript:x", "&#x3a;",
];
const TITLES = [
  "", "", ' "t"', " 'it'", " (p)", ' "-->"', ' "a &copy; b"', ' "</title>"', ' "data:x"', ' " da\ttA:x"', ' "a\nb"',
  ' "&#0;"', ' "a/>b"', " '&quot;'", ' "]>"', ' "  spaced  "', ' "a \\" b"', " 'a\\'b'", ' "&#34;"', ' "\u00a0"',
];
const FENCE_INFO = ["", "js", 'x"onmouseover="a', "&copy;", "&amp;", "data:x", "<b>", "a b", "`", "~~~", "&#60;"];
const BLOCK_HTML = [
  "<div>", "</div>", "<details><summary>s</summary>", "</details>", "<pre>", "</pre>", "<script>alert(1)</script>",
  "<style>p{color:red}</style>", "<textarea>", "<table><tr><td>", "</td></tr></table>", "<!-- block -->", "<?pi?>",
  "<![CDATA[x]]>", "<xmp>", "<title>", "<p>", "</p>", "<dl>", "<b>", "<x-y>", "<svg><a href=javascript:x>s</a></svg>",
];

// Elements for notes whose raw HTML closes where it opens: the inline ones the display renderer
// writes or sanitises in runs, and a few that send the whole note to the sanitiser.
const CLOSING_TAG_NAMES = [
  "a", "A", "abbr", "b", "bdi", "bdo", "cite", "del", "dfn", "em", "i", "ins", "mark", "q", "s", "samp", "small",
  "strong", "sub", "sup", "time", "u", "var", "code", "kbd", "span", "font",
];
const VOID_TAG_NAMES = ["br", "BR", "img", "wbr"];

// `risky` notes may hold any markup; the others only elements closed where they open, so that
// they are read by the display renderer or in runs rather than whole.
type Writer = { random: Random; depth: number; risky: boolean };

function tag(w: Writer, closing: boolean, names = w.risky ? TAG_NAMES : VOID_TAG_NAMES): string {
  const name = pick(w.random, names);
  if (closing) return `</${name}${w.random() < 0.2 ? pick(w.random, TAG_GAPS) : ""}>`;
  let attributes = "";
  const count = w.random() < 0.5 ? 0 : w.random() < 0.7 ? 1 : 2;
  for (let i = 0; i < count; i += 1) attributes += `${pick(w.random, [" ", "\t", "\n", "  "])}${pick(w.random, ATTRIBUTES)}`;
  const gap = w.random() < 0.3 ? pick(w.random, TAG_GAPS) : "";
  return `<${name}${attributes}${gap}${w.random() < 0.1 ? "/" : ""}>`;
}

function nested(w: Writer, write: () => string): string {
  w.depth += 1;
  try {
    return write();
  } finally {
    w.depth -= 1;
  }
}

function inline(w: Writer, pieces = upTo(w.random, 1, 6)): string {
  let text = "";
  for (let i = 0; i < pieces; i += 1) text += inlinePiece(w);
  return text;
}

function inlinePiece(w: Writer): string {
  const { random } = w;
  const deep = w.depth < 3;
  const roll = random();
  if (roll < 0.2) return pick(random, WORDS) + (random() < 0.5 ? " " : "");
  if (roll < 0.3) return pick(random, REFERENCES);
  if (roll < 0.37) return pick(random, CONTROLS);
  if (roll < 0.47) return pick(random, MARKS);
  if (roll < 0.57) return tag(w, w.risky && random() < 0.4);
  if (roll < 0.62 && !w.risky) return pick(random, WORDS);
  if (roll < 0.6) return pick(random, COMMENTS);
  if (roll < 0.62) return pick(random, OTHER_MARKUP);
  if (roll < 0.66) return pick(random, AUTOLINKS);
  if (roll < 0.68 && !w.risky) return "<" + pick(random, ["", " ", "<", "3", "-"]);
  if (roll < 0.68) return "<".repeat(upTo(random, 1, 5)) + pick(random, ["", "b", "/b", "!", "?", " "]);
  // Past the nesting limit raw HTML is shown as text.
  if (roll < 0.695) {
    const depth = upTo(random, 30, 34);
    return nested(w, () => "<i>".repeat(depth) + inline(w, 1) + (random() < 0.8 ? "</i>".repeat(depth) : ""));
  }
  if (roll < 0.7) return "`".repeat(upTo(random, 1, 3)) + pick(random, WORDS) + "`".repeat(upTo(random, 1, 3));
  if (!deep) return pick(random, WORDS);
  if (roll < 0.78) {
    const image = random() < 0.3 ? "!" : "";
    return nested(w, () => `${image}[${inline(w, upTo(random, 1, 3))}](${pick(random, URLS)}${pick(random, TITLES)})`);
  }
  if (roll < 0.8) return nested(w, () => `[${inline(w, upTo(random, 1, 2))}]${pick(random, ["[r]", "[]", "", "[R]"])}`);
  if (roll < 0.9) {
    const mark = pick(random, ["*", "**", "_", "__", "~~", "***", "~"]);
    return nested(w, () => `${mark}${inline(w, upTo(random, 1, 3))}${random() < 0.85 ? mark : ""}`);
  }
  // A raw element around more inline content, mostly closed where it opens.
  const name = pick(random, w.risky ? TAG_NAMES : CLOSING_TAG_NAMES);
  const open = tag(w, false, [name]);
  const close = w.risky && random() < 0.2 ? "" : random() < 0.8 ? `</${name}>` : tag(w, true, [name]);
  return nested(w, () => `${open}${inline(w, upTo(random, 1, 3))}${close}`);
}

function block(w: Writer): string {
  const { random } = w;
  const roll = random();
  const deep = w.depth < 3;
  if (roll < 0.35 || !deep) return inline(w);
  // Past the nesting limit the rest of a block is a plain paragraph.
  if (roll < 0.37) return nested(w, () => pick(random, ["> ", "- ", "> - "]).repeat(upTo(random, 30, 34)) + block(w));
  if (roll < 0.42) return `${"#".repeat(upTo(random, 1, 6))} ${inline(w)}`;
  if (roll < 0.45) return `${inline(w)}\n${pick(random, ["===", "---", "-"])}`;
  if (roll < 0.53) return nested(w, () => block(w).replace(/^/gm, pick(random, ["> ", ">", "> > "])));
  if (roll < 0.63) {
    const items = upTo(random, 1, 3);
    const marker = pick(random, ["- ", "* ", "1. ", "3) ", "- [ ] ", "- [x] ", "+ "]);
    return nested(w, () =>
      Array.from({ length: items }, () => marker + block(w).replace(/\n/g, "\n  ")).join(random() < 0.3 ? "\n\n" : "\n"),
    );
  }
  if (roll < 0.7) {
    const fence = pick(random, ["```", "~~~", "````"]);
    const body = inline(w);
    return `${fence}${pick(random, FENCE_INFO)}\n${body}${random() < 0.9 ? `\n${fence}` : ""}`;
  }
  if (roll < 0.73) return `    ${inline(w)}`;
  if (roll < 0.8) {
    const columns = upTo(random, 1, 3);
    const cells = (cell: () => string) => `| ${Array.from({ length: columns }, cell).join(" | ")} |`;
    const row = () => cells(() => nested(w, () => inline(w, upTo(random, 1, 2))).replace(/\n/g, " "));
    const alignment = cells(() => pick(random, ["---", ":---", ":---:", "---:"]));
    return [row(), alignment, ...Array.from({ length: upTo(random, 0, 2) }, row)].join("\n");
  }
  if (roll < 0.88 && w.risky) {
    const after = random() < 0.5 ? `\n${pick(random, BLOCK_HTML)}` : "";
    return `${pick(random, BLOCK_HTML)}${pick(random, ["\n", "", "\n\n"])}${inline(w)}${after}`;
  }
  if (roll < 0.92) return pick(random, ["---", "***", "___", "- - -"]);
  return `[${pick(random, ["r", "R", "x"])}]: ${pick(random, URLS).replace(/\s/g, "") || "/"}${pick(random, TITLES)}`;
}

/** A short note of risky pieces: the same notes for the same seed. */
export function riskyNote(random: Random): string {
  const w: Writer = { random, depth: 0, risky: random() < 0.4 };
  const blocks = upTo(random, 1, 4);
  let text = "";
  for (let i = 0; i < blocks; i += 1) text += (i ? pick(random, ["\n\n", "\n\n", "\n", "\n\n\n", "\n \n"]) : "") + block(w);
  return text;
}

// What display HTML must never hold: script, styles, element ids and names, forms and raw text
// fields, handlers, and addresses that run code or carry documents.
const FORBIDDEN_ELEMENTS = /^(?:script|style|form|textarea|title|iframe|object|embed|base|meta|link|frame|frameset)$/i;
const ADDRESS_ATTRIBUTES = /^(?:href|src|xlink:href|action|formaction|poster|data|cite|background|srcset|ping)$/i;
const URL_BLANKS = /[\u0000-\u0020\u007f-\u009f\u00a0\u1680\u180e\u2000-\u2029\u205f\u3000\ufeff]/g;
const RASTER_DATA_URL = /^data:image\/(?:png|jpe?g|gif|webp|avif|bmp);/i;

function unsafeParts(root: Node): string[] {
  const found: string[] = [];
  const walker = root.ownerDocument!.createTreeWalker(root, NodeFilter.SHOW_ELEMENT);
  for (let node = walker.nextNode() as Element | null; node; node = walker.nextNode() as Element | null) {
    const name = node.localName;
    if (FORBIDDEN_ELEMENTS.test(name)) found.push(`<${name}>`);
    for (const { name: attribute, value } of Array.from(node.attributes)) {
      if (/^on/i.test(attribute) || /^(?:style|id|name)$/i.test(attribute)) found.push(`${name}[${attribute}]`);
      if (!ADDRESS_ATTRIBUTES.test(attribute)) continue;
      const address = value.replace(URL_BLANKS, "").toLowerCase();
      const rasterImage = name === "img" && attribute === "src" && RASTER_DATA_URL.test(address);
      const runsOrCarries = /^(?:javascript|vbscript):/.test(address) || (/^data:/.test(address) && !rasterImage);
      if (runsOrCarries) found.push(`${name}[${attribute}=${value}]`);
    }
  }
  return found;
}

// Markup is read the way a card reads it: into an element of an inert document, so nothing runs.
const inert = document.implementation.createHTMLDocument("");

function tree(html: string): HTMLElement {
  const container = inert.createElement("div");
  container.innerHTML = html;
  container.normalize();
  return container;
}

// A node without its children: an element's namespace (outside HTML), name and attributes in any
// order, or a text's or comment's data.
function nodeLabel(node: Node): string {
  if (node.nodeType !== Node.ELEMENT_NODE) return `${node.nodeName} ${JSON.stringify((node as CharacterData).data)}`;
  const element = node as Element;
  const namespace = element.namespaceURI === "http://www.w3.org/1999/xhtml" ? "" : `${element.namespaceURI} `;
  const attributes = Array.from(element.attributes, (a) => ` ${a.name}=${JSON.stringify(a.value)}`).sort();
  return `<${namespace}${element.localName}${attributes.join("")}>`;
}

/** Where two trees first differ, as a path of nodes, or null when they are the same. */
function firstDifference(a: Node, b: Node, path: string): string | null {
  if (nodeLabel(a) !== nodeLabel(b)) return `${path}: ${nodeLabel(a)} | ${nodeLabel(b)}`;
  const here = a.nodeType === Node.ELEMENT_NODE ? `${path}/${(a as Element).localName}` : path;
  const count = Math.max(a.childNodes.length, b.childNodes.length);
  for (let i = 0; i < count; i += 1) {
    const x = a.childNodes[i];
    const y = b.childNodes[i];
    if (!x || !y) return `${here}[${i}]: ${x ? nodeLabel(x) : "nothing"} | ${y ? nodeLabel(y) : "nothing"}`;
    const difference = firstDifference(x, y, `${here}[${i}]`);
    if (difference) return difference;
  }
  return null;
}

export type DisplayPath = "renderer" | "runs" | "whole note";

export type DisplayDifference = {
  note: string;
  path: DisplayPath;
  /** Where the display tree and the sanitised whole note's tree first differ (display | whole note). */
  difference: string | null;
  /** What the display tree holds that display HTML must never hold. */
  unsafe: string[];
  display: string;
  wholeNote: string;
};

const WHOLE_NOTE_OPTIONS = { gfm: true, breaks: true, async: false } as const;

/** The whole note through marked and then the sanitiser, as every note was shown before. */
export function sanitisedWholeNote(text: string): string {
  return sanitizeHtml(markdownParser().parse(removeWrapperTags(text), WHOLE_NOTE_OPTIONS) as string);
}

/** The display HTML of a note, and which way it was made: by the renderer alone, with runs sanitised, or whole. */
export function displayWithPath(text: string): { html: string; path: DisplayPath } {
  const sanitised: string[] = [];
  const parseFromString = DOMParser.prototype.parseFromString;
  DOMParser.prototype.parseFromString = function (this: DOMParser, ...args) {
    sanitised.push(String(args[0]));
    return parseFromString.apply(this, args);
  };
  let html: string;
  try {
    html = markdownToSafeHtml(text);
  } finally {
    DOMParser.prototype.parseFromString = parseFromString;
  }
  if (!sanitised.length) return { html, path: "renderer" };
  const whole = markdownParser().parse(removeWrapperTags(text), WHOLE_NOTE_OPTIONS) as string;
  return { html, path: sanitised.includes(whole) ? "whole note" : "runs" };
}

/** Compares one note's display HTML with its sanitised whole note. */
export function compareDisplay(note: string): DisplayDifference {
  const { html, path } = displayWithPath(note);
  const wholeNote = sanitisedWholeNote(note);
  const displayTree = tree(html);
  const difference = firstDifference(displayTree, tree(wholeNote), "");
  return { note, path, difference, unsafe: unsafeParts(displayTree), display: html, wholeNote };
}

/**
 * `count` notes from `seed`: those whose display tree differs from the sanitised whole note's or
 * holds anything unsafe (at most `limit` of them), and how many notes took each way.
 */
export function displayDifferential(seed: number, count: number, limit = 20) {
  // The sanitiser checks itself on first use; that is no note's doing.
  sanitizeHtml("<p>");
  const random = seededRandom(seed);
  const paths: Record<DisplayPath, number> = { renderer: 0, runs: 0, "whole note": 0 };
  const differences: DisplayDifference[] = [];
  let differing = 0;
  for (let i = 0; i < count; i += 1) {
    const result = compareDisplay(riskyNote(random));
    paths[result.path] += 1;
    if (result.difference === null && !result.unsafe.length) continue;
    differing += 1;
    if (differences.length < limit) differences.push(result);
  }
  return { paths, differing, differences };
}

const differs = (note: string) => {
  const { difference, unsafe } = compareDisplay(note);
  return difference !== null || unsafe.length > 0;
};

/** A shorter note that still differs: pieces cut away as long as the difference stays. */
export function shrinkNote(note: string): string {
  let text = note;
  for (let size = Math.ceil(text.length / 2); size >= 1; size = size === 1 ? 0 : Math.ceil(size / 2)) {
    for (let from = 0; from < text.length; ) {
      const shorter = text.slice(0, from) + text.slice(from + size);
      if (differs(shorter)) text = shorter;
      else from += size;
    }
  }
  return text;
}
