// What a card shows, derived from the capture and its link preview: the picture, the texts and the
// footer line. Pure, so the card body only lays them out.
import { cleanMarkdownSource } from "../../detail/markdown";
import { formatDateTime, formatSourceLabel } from "../../foundation/format";
import type { Capture, LinkPreview, SearchHit } from "../../foundation/records";
import {
  captureExcerpt,
  isRejectedPreviewImage,
  isXProfileUrl,
  isXUrl,
  linkActionLabel,
  xHandle,
  type CardKind,
} from "../model/capture-source";
import { captureImageUrl } from "./capture-media-urls";
import { pendingImageUrl } from "../model/pending-captures";
import { webUrlOrNull } from "./media-urls";

const X_IMAGE_HOST = "pbs.twimg.com";

/** A profile picture or banner on an X post is the author's avatar, not the post's picture. */
export function isXProfileImageOnPost(captureUrl: string | null | undefined, imageUrl: string | null | undefined): boolean {
  if (!imageUrl || !isXUrl(captureUrl) || isXProfileUrl(captureUrl)) return false;
  try {
    const url = new URL(imageUrl);
    const path = url.pathname.toLowerCase();
    return url.hostname === X_IMAGE_HOST && (path.includes("/profile_images/") || path.includes("/profile_banners/"));
  } catch {
    return false;
  }
}

export interface CardPicture {
  url: string;
  /** The capture's own image (an upload, a library picture, or one being uploaded). */
  own: boolean;
}

export function ownImageUrl(capture: Capture): string | null {
  return capture.id.startsWith("pending-") ? pendingImageUrl(capture.id) : captureImageUrl(capture);
}

export function cardPicture(capture: Capture, preview: LinkPreview | null): CardPicture | null {
  const own = ownImageUrl(capture);
  if (own) return { url: own, own: true };
  const candidate = webUrlOrNull(preview?.imageUrl);
  if (!candidate || isRejectedPreviewImage(candidate, preview) || isXProfileImageOnPost(capture.url, candidate)) return null;
  return { url: candidate, own: false };
}

const HEADING_MARK = /^#{1,6}[ \t]+/;
const hasText = (value: string | null | undefined): value is string => typeof value === "string" && value.trim() !== "";

export function autoTitle(capture: Capture, preview: LinkPreview | null, kind: CardKind): string {
  if (kind === "social") return captureExcerpt(capture) || preview?.description || "";
  return preview?.title ?? "";
}

export function displayTitle(capture: Capture, preview: LinkPreview | null, kind: CardKind): string {
  const auto = autoTitle(capture, preview, kind);
  const chosen = hasText(capture.title) && capture.title !== auto ? capture.title : auto || capture.title;
  return cleanMarkdownSource(chosen ?? "").replace(HEADING_MARK, "");
}

export function cardDescription(capture: Capture, preview: LinkPreview | null, kind: CardKind): string | null {
  if (kind === "social") return null;
  if (hasText(preview?.description)) return preview.description;
  return captureExcerpt(capture) || null;
}

function hostWithoutWww(url: string): string {
  try {
    return new URL(url).hostname.replace(/^www\./i, "");
  } catch {
    return "Source";
  }
}

export function siteLabel(capture: Capture, preview: LinkPreview | null): string {
  if (hasText(preview?.siteName)) return preview.siteName;
  if (capture.url) return hostWithoutWww(capture.url);
  return formatSourceLabel(capture.source);
}

export function footerLabel(capture: Capture, preview: LinkPreview | null): string {
  const lead = xHandle(capture.url) ?? linkActionLabel(capture, siteLabel(capture, preview));
  return `${lead} · ${formatDateTime(capture.createdAt)}`;
}

export function searchHitText(hit: SearchHit | null | undefined): string | null {
  if (!hit) return null;
  return hit.snippet.trim() || matchedOnLabel(hit.matchedOn);
}

export function isEmptyTextCard(kind: CardKind, hasPicture: boolean, notes: string, description: string | null, title: string): boolean {
  return kind === "text" && !hasPicture && !notes.trim() && !description && (title === "" || title === "Untitled capture");
}

const MATCH_PLACES: Record<string, string> = {
  title: "title",
  summary: "summary",
  tags: "tags",
  notes: "notes",
  footnote: "note",
  ocr: "text in the image",
  image: "image",
  semantic: "meaning",
  body: "page text",
  preview: "link preview",
};

export function matchedOnLabel(matchedOn: string): string {
  return `Matched ${MATCH_PLACES[matchedOn] ?? "capture"}`;
}
