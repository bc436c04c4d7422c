// Inside the shell a paste of a picture copied as image data (an image viewer's Copy, a screenshot
// tool) reaches the page empty: WebKitGTK hands over no file for it. The shell reads the picture
// from the desktop's clipboard instead.
import { isDesktopShell, loadInvoke } from "../../foundation/use-shell-browser";

// The name a browser gives a pasted picture.
const PASTED_IMAGE_NAME = "image.png";

function isImageReply(reply: unknown): reply is { mime: string; data: string } {
  if (typeof reply !== "object" || reply === null) return false;
  const { mime, data } = reply as Record<string, unknown>;
  return typeof mime === "string" && mime.startsWith("image/") && typeof data === "string" && data !== "";
}

/** The picture on the desktop's clipboard, or null outside the shell, with none, or when the shell cannot say. */
export async function clipboardImage(): Promise<File | null> {
  if (!isDesktopShell()) return null;
  try {
    const invoke = await loadInvoke();
    const reply = await invoke<unknown>("read_clipboard_image");
    if (!isImageReply(reply)) return null;
    const bytes = Uint8Array.from(atob(reply.data), (char) => char.charCodeAt(0));
    return new File([bytes], PASTED_IMAGE_NAME, { type: reply.mime });
  } catch {
    return null;
  }
}
