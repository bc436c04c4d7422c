// What a capture made from raw input (typed text, a pasted link, a dropped file) is sent as.
import { deriveCaptureTitle, extractLinkFromText, type FoundLink } from "./capture-title";
import type { NewCaptureFields } from "./api-client";
import type { CaptureStatus } from "./records";

export const CAPTURE_NOTES_LIMIT = 40_000;
// Longer texts are notes that happen to mention a link, not a link with a comment.
const LINK_TEXT_LINE_LIMIT = 4;

export interface CaptureInput {
  text?: string;
  url?: string;
  html?: string;
  image?: File | Blob;
  sourceFilePath?: string;
  status?: CaptureStatus;
}

export interface CapturePlan {
  fields: NewCaptureFields;
  /** The normalised link, when the capture has one. */
  link: string | null;
}

function nonBlankLines(text: string): number {
  return text.split(/\r\n|\r|\n/).filter((line) => line.trim() !== "").length;
}

function linkOf(input: CaptureInput, text: string): FoundLink | null {
  const given = input.url?.trim();
  if (given) return { rawValue: input.url!, normalized: /^https?:\/\//i.test(given) ? given : `https://${given}` };
  if (nonBlankLines(text) > LINK_TEXT_LINE_LIMIT) return null;
  return extractLinkFromText(text);
}

function fileTitle(input: CaptureInput): string {
  const imageName = input.image && "name" in input.image ? input.image.name : "";
  const name = imageName || (input.sourceFilePath ?? "").split(/[\\/]/).pop() || "";
  const title = name.replace(/\.[^.]*$/, "").replace(/[-_]/g, " ");
  return title.trim() === "" ? "File" : title;
}

function notesOf(input: CaptureInput, text: string, link: FoundLink | null): string | null {
  let notes: string | null = null;
  if (input.html) notes = input.html;
  else if (text !== "") {
    const rest = (link ? text.replace(link.rawValue, () => "") : text).trim();
    if (rest !== "") notes = rest;
  }
  return notes !== null && notes.length > CAPTURE_NOTES_LIMIT ? notes.slice(0, CAPTURE_NOTES_LIMIT) : notes;
}

export function planCapture(workspaceId: string, projectId: string | null, input: CaptureInput): CapturePlan {
  const text = (input.text ?? "").trim();
  const link = linkOf(input, text);
  const isFileOnly = (input.image !== undefined || Boolean(input.sourceFilePath)) && text === "" && link === null;
  const title = isFileOnly ? fileTitle(input) : deriveCaptureTitle(text, link);
  const fields: NewCaptureFields = {
    title,
    workspaceId: workspaceId || null,
    projectId,
    status: input.status ?? "ready",
    url: link?.normalized ?? null,
    notes: notesOf(input, text, link),
    image: input.image ?? null,
    sourceFilePath: input.sourceFilePath ?? null,
  };
  if (input.image && "name" in input.image) fields.imageName = input.image.name;
  return { fields, link: link?.normalized ?? null };
}
