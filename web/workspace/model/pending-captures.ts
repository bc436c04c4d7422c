// Captures shown on the board while the data server is still creating them, and the local ids of
// records made in the page. Neither kind of id ever reaches the data server.
import type { CaptureInput } from "../../foundation/capture-creation";
import type { Capture, CaptureStatus } from "../../foundation/records";

const BASE36 = "0123456789abcdefghijklmnopqrstuvwxyz";

function randomBase36(length: number): string {
  let text = "";
  for (let index = 0; index < length; index += 1) text += BASE36[Math.floor(Math.random() * 36)];
  return text;
}

export function pendingCaptureId(now = Date.now()): string {
  return `pending-${now.toString(36)}-${randomBase36(4)}`;
}

export function temporaryGroupId(now = Date.now()): string {
  return `temp-${now}-${randomBase36(5)}`;
}

/** A create request of the capture intake: the input, and the column it was dropped on. */
export interface CaptureCreateRequest extends CaptureInput {
  targetColumn?: number | null;
}

function imageName(request: CaptureCreateRequest): string {
  return request.image && "name" in request.image ? request.image.name : "";
}

function lastPathPart(path: string | undefined): string {
  return (path ?? "").split("/").pop() ?? "";
}

export function isFileRequest(request: CaptureCreateRequest): boolean {
  return request.image !== undefined || Boolean(request.sourceFilePath);
}

export function placeholderTitle(request: CaptureCreateRequest): string {
  if (isFileRequest(request)) {
    const name = imageName(request) || lastPathPart(request.sourceFilePath);
    const title = name.replace(/\.[^.]*$/, "").replace(/[-_]/g, " ");
    return title === "" ? "Uploading…" : title;
  }
  return (request.text ?? "").slice(0, 80) || request.url || "Uploading…";
}

export function pendingCapture(
  id: string,
  request: CaptureCreateRequest,
  status: CaptureStatus,
  projectId: string | null,
  now = new Date(),
): Capture {
  const file = isFileRequest(request);
  const image = request.image;
  const time = now.toISOString();
  return {
    id,
    projectId,
    title: placeholderTitle(request),
    url: request.url ?? null,
    source: file ? "file" : request.url ? "web" : "manual",
    notes: "",
    notesFormat: null,
    footnote: "",
    summary: null,
    tags: [],
    autoSummary: null,
    autoTags: [],
    category: "uncategorized",
    status,
    imageName: image ? imageName(request) || null : null,
    fileName: imageName(request) || lastPathPart(request.sourceFilePath) || null,
    fileSize: image ? image.size : null,
    mimeType: image ? image.type || null : null,
    displayLayout: "auto",
    filePath: null,
    boardColumn: request.targetColumn ?? null,
    boardPosition: 0,
    fi: null,
    r2Keys: null,
    createdAt: time,
    updatedAt: time,
  };
}

// Local object URLs of images being uploaded, by pending capture id, so their cards show the image
// before the data server has it.
const pendingImages = new Map<string, string>();

export function registerPendingImage(captureId: string, image: Blob): void {
  if (!image.type.startsWith("image/") || typeof URL.createObjectURL !== "function") return;
  pendingImages.set(captureId, URL.createObjectURL(image));
}

export function pendingImageUrl(captureId: string): string | null {
  return pendingImages.get(captureId) ?? null;
}

export function revokePendingImage(captureId: string): void {
  const url = pendingImages.get(captureId);
  if (url === undefined) return;
  pendingImages.delete(captureId);
  URL.revokeObjectURL(url);
}
