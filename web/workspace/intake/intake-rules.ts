// The capture intake's rules as plain functions: what a drop, a paste or an opened file becomes,
// where it goes on the board, what the toasts say and which sources may go to the Trash.
import type { CaptureCreateRequest } from "../model/pending-captures";
import type { ClipboardContent } from "./clipboard";

export const INBOX_CAPTURE_TYPE = "application/x-inbox-capture";
const URI_LIST_TYPE = "text/uri-list";
const FILES_TYPE = "Files";
// Notes longer than this are kept as text: their formatting and page are no longer the point.
const RICH_PASTE_LINE_LIMIT = 4;

/** Drags the window counts as a file drag: files, or links from another application. */
export function carriesFilesOrLinks(types: readonly string[]): boolean {
  return types.includes(FILES_TYPE) || types.includes(URI_LIST_TYPE);
}

/** Drags the window accepts a drop of: those above, and inbox cards. */
export function acceptsDrop(types: readonly string[]): boolean {
  return carriesFilesOrLinks(types) || types.includes(INBOX_CAPTURE_TYPE);
}

export interface GridBox {
  left: number;
  scrollLeft: number;
  scrollWidth: number;
}

/** The board column under a pointer's client x. */
export function columnUnderPointer(grid: GridBox, clientX: number, columnCount: number): number {
  const count = Math.max(1, columnCount);
  const x = clientX - grid.left + grid.scrollLeft;
  const width = grid.scrollWidth / count;
  if (!(width > 0)) return 0;
  return Math.max(0, Math.min(Math.floor(x / width), count - 1));
}

/** The ids of inbox cards a drag carries: a comma-separated list. */
export function inboxCaptureIds(value: string): string[] {
  return value
    .split(",")
    .map((id) => id.trim())
    .filter((id) => id !== "");
}

/** The first link of a `text/uri-list`: comment lines begin with "#". */
export function firstUrlOf(uriList: string | null): string | null {
  if (!uriList) return null;
  for (const line of uriList.split(/\r\n|\r|\n/)) {
    const trimmed = line.trim();
    if (trimmed !== "" && !trimmed.startsWith("#")) return trimmed;
  }
  return null;
}

/** The local paths of a `text/uri-list`, in order; lines that are no local file URL are left out. */
export function filePathsOf(uriList: string | null): string[] {
  if (!uriList) return [];
  const paths: string[] = [];
  for (const line of uriList.split(/\r\n|\r|\n/)) {
    const trimmed = line.trim();
    if (!trimmed.startsWith("file://")) continue;
    try {
      const url = new URL(trimmed);
      if (url.host !== "" && url.host !== "localhost") continue;
      paths.push(decodeURIComponent(url.pathname));
    } catch {
      // not a URL after all
    }
  }
  return paths;
}

/** A drop's column: the one the pointer was over, the first when it was over none. */
export const dropColumn = (column: number): number => Math.max(0, column);

/**
 * One create request per dropped file. With the files' own paths the data server copies them
 * itself; without them (a browser, or a web view that hides the paths) the file is uploaded as it
 * is, under its own name.
 */
export function fileDropRequests(files: readonly File[], paths: readonly string[] | null, targetColumn: number | undefined): CaptureCreateRequest[] {
  return files.map((file, index) =>
    paths ? { sourceFilePath: paths[index]!, targetColumn } : { image: file, targetColumn },
  );
}

/** The drop's paths, when there is exactly one for every dropped file. */
export function knownPaths(files: readonly File[], paths: readonly string[]): string[] | null {
  return paths.length > 0 && paths.length === files.length ? [...paths] : null;
}

const nonBlankLines = (text: string): number => text.split(/\r\n|\r|\n/).filter((line) => line.trim() !== "").length;

/**
 * What a paste creates: one capture per picture or file, else one capture of its text. Short
 * pastes keep their formatting (made safe by `safeHtml`) and the page they came from.
 */
export function pasteRequests(
  content: ClipboardContent,
  targetColumn: number | undefined,
  safeHtml: (html: string) => string,
): CaptureCreateRequest[] {
  const files = [...content.images, ...content.files];
  if (files.length > 0) return files.map((image) => ({ image, targetColumn }));
  if (content.html === null && content.text === null) return [];
  const short = nonBlankLines(content.text ?? "") <= RICH_PASTE_LINE_LIMIT;
  const html = short && content.html !== null ? safeHtml(content.html).trim() : "";
  const request: CaptureCreateRequest = { text: content.text ?? "", targetColumn };
  if (html !== "") request.html = html;
  if (short && content.sourceUrl) request.url = content.sourceUrl;
  return [request];
}

/** Whether a paste brings anything to capture. */
export const hasPasteContent = (content: ClipboardContent): boolean =>
  content.images.length > 0 || content.files.length > 0 || content.html !== null || content.text !== null;

export function libraryToastText(count: number): string {
  return count === 1 ? "Saved to library" : `${count} items saved to library`;
}

export function inboxToastText(count: number): string {
  return count === 1 ? "Saved to inbox" : `${count} files saved to inbox`;
}

const within = (path: string, folder: string): boolean => {
  const base = folder.replace(/\/+$/, "");
  return base !== "" && (path === base || path.startsWith(`${base}/`));
};

/**
 * The sources that may go to the Trash: those whose capture was created (the data server answers
 * only once its copy is safely written), never one inside the library folder or the data folder,
 * where the file is Halvi's own.
 */
export function trashableSources(
  sources: readonly string[],
  created: readonly unknown[],
  protectedFolders: readonly (string | null)[],
): string[] {
  const folders = protectedFolders.filter((folder): folder is string => Boolean(folder));
  return sources.filter(
    (path, index) => created[index] !== null && created[index] !== undefined && !folders.some((folder) => within(path, folder)),
  );
}
