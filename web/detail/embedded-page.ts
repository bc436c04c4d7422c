// Which page the window's one embedded web view shows, and when it may be seen.
import type { NavTarget } from "../foundation/navigation-context";
import type { Capture } from "../foundation/records";
import { isXUrl } from "../workspace/capture-source";
import { captureMediaUrl } from "../workspace/cards/capture-media-urls";

/** The capture's own page, else its PDF file as the data server serves it (absolute against the page when bare). */
export function capturePageUrl(capture: Capture | null): string | null {
  if (!capture) return null;
  if (capture.url) return capture.url;
  if (capture.mimeType !== "application/pdf") return null;
  const media = captureMediaUrl(capture);
  return media ? new URL(media, window.location.href).href : null;
}

export interface EmbeddedPageInput {
  view: NavTarget["type"];
  openCapture: Capture | null;
  /** The capture chosen in the group viewer. */
  groupCapture: Capture | null;
  paletteOpen: boolean;
  /** Any page dialog standing over the page: the child is hidden, not closed, while one is open. */
  dialogOpen: boolean;
}

/**
 * The palette closes the child (and closing it creates the child again); other dialogs only hide
 * it, since a native view would stand over them.
 */
export function embeddedPage({ view, openCapture, groupCapture, paletteOpen, dialogOpen }: EmbeddedPageInput): {
  url: string | null;
  visible: boolean;
} {
  let page: string | null = null;
  if (view === "capture") page = capturePageUrl(openCapture);
  else if (view === "group" && groupCapture?.url && !isXUrl(groupCapture.url)) page = groupCapture.url;
  const url = page !== null && !paletteOpen ? page : null;
  return { url, visible: url !== null && !dialogOpen };
}
