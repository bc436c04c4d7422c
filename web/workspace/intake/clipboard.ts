// What a paste carries: pictures, other files, HTML, plain text, and the page the HTML was copied from.

export interface ClipboardContent {
  images: File[];
  files: File[];
  html: string | null;
  text: string | null;
  sourceUrl: string | null;
}

/** The parts of a paste event's clipboard data the parser reads. */
export type ClipboardSource = Pick<DataTransfer, "files" | "items" | "getData">;

// Browsers put the copied page's address in a comment of the HTML (Chromium, WebKit).
const SOURCE_URL_COMMENT = /<!--\s*SourceURL:\s*(https?:\/\/[^\s>]+?)\s*-->/i;
const FRAGMENT_START = "<!--StartFragment-->";
const FRAGMENT_LOOKAHEAD = 200;
const HEAD_LENGTH = 2000;
const FIRST_LINK = /<a\b[^>]*?\bhref\s*=\s*(?:"(https?:\/\/[^"]*)"|'(https?:\/\/[^']*)')/i;

export function sourceUrlFromHtml(html: string): string | null {
  const comment = SOURCE_URL_COMMENT.exec(html);
  if (comment) return comment[1]!;
  // Otherwise the first link at the very start of the copied part: a copied link, or a heading
  // linking to its page. Links further down are the text's own.
  const marker = html.indexOf(FRAGMENT_START);
  const head = marker >= 0 ? html.slice(0, marker + FRAGMENT_START.length + FRAGMENT_LOOKAHEAD) : html.slice(0, HEAD_LENGTH);
  const link = FIRST_LINK.exec(head);
  return link ? (link[1] ?? link[2]!) : null;
}

export function parseClipboardData(data: ClipboardSource): ClipboardContent {
  const images: File[] = [];
  const files: File[] = [];
  const taken = new Set<File>();
  const take = (file: File | null) => {
    if (!file || taken.has(file)) return;
    taken.add(file);
    (file.type.startsWith("image/") ? images : files).push(file);
  };
  for (const file of Array.from(data.files ?? [])) take(file);
  for (const item of Array.from(data.items ?? [])) if (item.kind === "file") take(item.getAsFile());
  const html = data.getData("text/html") || null;
  const text = data.getData("text/plain") || null;
  return { images, files, html, text, sourceUrl: html ? sourceUrlFromHtml(html) : null };
}
