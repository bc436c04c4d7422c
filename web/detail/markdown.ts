import { Marked } from "marked";
import createDOMPurify, { type DOMPurify } from "dompurify";

// Our own instance: the editor registers its syntax (callouts, task lists, marks) on its own parser,
// so whatever it adds never changes how cards render notes.
const parser = new Marked({ gfm: true, breaks: true, async: false });

export function markdownParser(): Marked {
  return parser;
}

const WRAPPER_TAGS = "aside|div|section|span|figure|figcaption|nav|header|footer|main|article";
const WRAPPER_TAG = new RegExp(`\\\\?</?(?:${WRAPPER_TAGS})(?=[\\s/>])[^>]*>\\\\?`, "gi");

function decodeEntitiesOnce(text: string): string {
  return text
    .replaceAll("&amp;", "&")
    .replaceAll("&lt;", "<")
    .replaceAll("&gt;", ">")
    .replaceAll("&nbsp;", " ")
    .replaceAll("&quot;", '"');
}

/** Decodes (also doubly) escaped entities and drops layout wrapper tags from pasted or imported text. */
export function cleanMarkdownSource(text: string | null | undefined): string {
  if (!text) return text ?? "";
  let current = text;
  for (;;) {
    const next = decodeEntitiesOnce(current);
    if (next === current) break;
    current = next;
  }
  return current.replace(WRAPPER_TAG, "");
}

let purifier: DOMPurify | null | undefined;

// Characters a browser ignores inside a URL attribute, so "da\tta:" still reads as a data URL.
const URL_IGNORED = /[\u0000-\u0020\u007f-\u009f]/g;
const IMAGE_DATA_URL = /^data:image\/(?:png|jpe?g|gif|webp|avif|bmp);/i;
const SLASH_LOST = /^(https?:\/)(?!\/)/i;
const SELF_CHECK = '<p>a<script>b</script><a href="javascript:c">d</a></p>';
// Forms could post what a reader types to any address; notes never need one.
const SANITIZE_OPTIONS = { ADD_ATTR: ["target"], FORBID_TAGS: ["form"] };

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
  // The default rules let data URLs through on media tags; only raster images may keep one.
  instance.addHook("uponSanitizeAttribute", (node, data) => {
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
  purifier = instance;
  return purifier;
}

/** HTML for display only: always sanitised, links open in a new window. */
export function markdownToSafeHtml(markdown: string | null | undefined): string {
  if (!markdown) return "";
  const html = parser.parse(cleanMarkdownSource(markdown), { gfm: true, breaks: true, async: false });
  const purify = getPurifier();
  if (!purify) {
    // No DOM to sanitise with: keep the text only, and leave no "<" that could start a tag.
    return html.replace(/<[^>]*>/g, "").replaceAll("<", "&lt;");
  }
  return purify.sanitize(html, SANITIZE_OPTIONS);
}

/** Plain text of a note for excerpts: marks, links and block syntax removed. */
export function markdownToPlainText(markdown: string | null | undefined): string {
  if (!markdown) return "";
  return markdown
    .replace(/\r\n?/g, "\n")
    .replace(/```[\s\S]*?```/g, "")
    .replace(/^#{1,6}[ \t]*/gm, "")
    .replace(/\*\*(.+?)\*\*/g, "$1")
    .replace(/\*(.+?)\*/g, "$1")
    .replace(/~~(.+?)~~/g, "$1")
    .replace(/==(.+?)==/g, "$1")
    .replace(/`(.+?)`/g, "$1")
    .replace(/!\[[^\]]*\]\([^)]*\)/g, "")
    .replace(/\[([^\]]*)\]\([^)]*\)/g, "$1")
    .replace(/^[-*+][ \t]+/gm, "")
    .replace(/^\d+\.[ \t]+/gm, "")
    .replace(/^>[ \t]*/gm, "")
    .replaceAll("---", "")
    .replace(/\n{2,}/g, " ")
    .trim();
}
