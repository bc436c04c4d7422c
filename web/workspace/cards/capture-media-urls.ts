// Where a capture's own files are served: library files by their relative path, uploads by name.
import { getApiOrigin } from "../../foundation/api-origin";
import type { Capture } from "../../foundation/records";

type MediaFields = Pick<Capture, "filePath" | "imageName" | "mimeType">;

export function captureMediaUrl(capture: MediaFields): string | null {
  const origin = getApiOrigin();
  if (capture.filePath) return `${origin}/api/library/${encodeURI(capture.filePath)}`;
  if (capture.imageName) return `${origin}/api/uploads/${encodeURIComponent(capture.imageName)}`;
  return null;
}

export function captureImageUrl(capture: MediaFields): string | null {
  const origin = getApiOrigin();
  if (capture.imageName) return `${origin}/api/uploads/${encodeURIComponent(capture.imageName)}`;
  if (capture.filePath && (capture.mimeType ?? "").startsWith("image/")) return captureMediaUrl(capture);
  return null;
}

/** The URL without the data server's origin: its port changes at every start. */
export function withoutApiOrigin(url: string): string {
  const origin = getApiOrigin();
  return origin && url.startsWith(origin + "/") ? url.slice(origin.length) : url;
}
