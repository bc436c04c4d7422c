// Which page the window's one embedded web view shows, and when it may be seen.
import type { EmbeddedPageInput } from "../foundation/app-layout";
import type { Capture } from "../foundation/records";
import type { ShellBrowser } from "../foundation/use-shell-browser";
import { isXUrl } from "../workspace/model/capture-source";
import { captureMediaUrl } from "../workspace/cards/capture-media-urls";
import { useCoveringDialogOpen } from "./covering-dialogs";
import { useShellBrowser } from "./use-shell-browser";

/** The capture's own page, else its PDF file as the data server serves it (absolute against the page when bare). */
export function capturePageUrl(capture: Capture | null): string | null {
  if (!capture) return null;
  if (capture.url) return capture.url;
  if (capture.mimeType !== "application/pdf") return null;
  const media = captureMediaUrl(capture);
  return media ? new URL(media, window.location.href).href : null;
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

/** The layout's embedded web view, on the page its state calls for; an announced page dialog hides it too. */
export function useEmbeddedPage(input: EmbeddedPageInput): ShellBrowser {
  const coveringDialogOpen = useCoveringDialogOpen();
  return useShellBrowser(embeddedPage({ ...input, dialogOpen: input.dialogOpen || coveringDialogOpen }));
}
