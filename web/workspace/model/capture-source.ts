import { markdownToPlainText } from "../../detail/markdown";
import { cut, hostOf, isJiraUrl, parseUrl, pathSegments, siteHost } from "../../foundation/capture-title";

export { deriveCaptureTitle, extractLinkFromText, isJiraUrl, jiraIssueKey, type FoundLink } from "../../foundation/capture-title";

// The fields these helpers read; the API records satisfy these shapes structurally.
export type CaptureSource = "manual" | "youtube" | "x" | "instagram" | "web" | "file";

export interface CaptureFields {
  url?: string | null;
  source?: CaptureSource | null;
  imageName?: string | null;
  filePath?: string | null;
  mimeType?: string | null;
}

export interface CaptureTextFields {
  title: string;
  notes: string;
  footnote: string;
  summary?: string | null;
  projectId?: string | null;
}

export interface PreviewFields {
  title?: string | null;
  description?: string | null;
  imageUrl?: string | null;
  imageWidth?: number | null;
  imageHeight?: number | null;
}

export interface ProjectFields {
  id: string;
  name: string;
}

export type CardKind = "link" | "image" | "file" | "video" | "social" | "text";
export type DetailKind = "image" | "file" | "link" | "text";

const YOUTUBE = ["youtube.com", "m.youtube.com", "youtu.be"];
const X = ["x.com", "twitter.com"];
const INSTAGRAM = ["instagram.com"];
const GITHUB_ASSETS_HOST = "github.githubassets.com";
const GITHUB_SOCIAL_PREVIEW_HOST = "opengraph.githubassets.com";
const X_RESERVED = new Set([
  "i",
  "intent",
  "search",
  "explore",
  "home",
  "settings",
  "hashtag",
  "compose",
  "messages",
  "notifications",
  "lists",
  "bookmarks",
  "communities",
]);

const EXCERPT_LIMIT = 240;

function onSite(url: string | null | undefined, domains: readonly string[]): boolean {
  const host = hostOf(url);
  return host !== null && domains.some((domain) => host === domain || host.endsWith(`.${domain}`));
}

function hasText(value: string | null | undefined): boolean {
  return typeof value === "string" && value.trim() !== "";
}

export function displayHost(url: string): string {
  const parsed = parseUrl(url);
  return parsed ? parsed.host.replace(/^www\./i, "") : url;
}

export function isXUrl(url: string | null | undefined): boolean {
  const host = hostOf(url);
  return host !== null && X.includes(host);
}

function xSegments(url: string | null | undefined): string[] | null {
  if (!isXUrl(url)) return null;
  const parsed = parseUrl(url);
  return parsed ? pathSegments(parsed) : null;
}

export function isXProfileUrl(url: string | null | undefined): boolean {
  const segments = xSegments(url);
  return segments !== null && segments.length === 1 && !X_RESERVED.has(segments[0]!.toLowerCase());
}

export function xHandle(url: string | null | undefined): string | null {
  const first = xSegments(url)?.[0];
  return first && !X_RESERVED.has(first.toLowerCase()) ? `@${first}` : null;
}

export function linkActionLabel(capture: CaptureFields, siteLabel: string): string {
  const url = capture.url;
  if (isJiraUrl(url)) return "View in Jira";
  if (capture.source === "x" || isXUrl(url)) return "View on X";
  if (capture.source === "instagram" || onSite(url, INSTAGRAM)) return "View on Instagram";
  if (capture.source === "youtube" || onSite(url, YOUTUBE)) return "Watch on YouTube";
  if (url) return `Open ${siteLabel}`;
  return "Open note";
}

function isImageFile(capture: CaptureFields): boolean {
  return Boolean(capture.filePath) && (capture.mimeType ?? "").startsWith("image/");
}

export function cardKind(capture: CaptureFields, preview: PreviewFields | null | undefined): CardKind {
  if (capture.imageName) {
    return capture.url && (hasText(preview?.title) || hasText(preview?.description)) ? "link" : "image";
  }
  if (isImageFile(capture)) return "image";
  const mime = capture.mimeType ?? "";
  // Video and audio files have players of their own on the card, reached through the rules below.
  if (capture.filePath && !mime.startsWith("video/") && !mime.startsWith("audio/")) return "file";
  if (capture.source === "youtube" || onSite(capture.url, YOUTUBE)) return "video";
  if (capture.source === "x" || capture.source === "instagram" || isXUrl(capture.url)) return "social";
  if (isJiraUrl(capture.url)) return "text";
  if (preview && (hasText(preview.imageUrl) || hasText(preview.description) || hasText(preview.title))) return "link";
  return "text";
}

export function detailKind(capture: CaptureFields): DetailKind {
  if (capture.imageName || isImageFile(capture)) return "image";
  if (capture.filePath) return "file";
  if (capture.url) return "link";
  return "text";
}

export function isRejectedPreviewImage(
  imageUrl: string | null | undefined,
  preview: PreviewFields | null | undefined,
): boolean {
  if (!imageUrl) return true;
  const url = parseUrl(imageUrl);
  if (!url) return false;
  const path = url.pathname.toLowerCase();
  if (path.endsWith("/favicon.ico") || path.endsWith("/favicon.png")) return true;
  const host = siteHost(url);
  if (host === GITHUB_ASSETS_HOST) return true;
  if (host === GITHUB_SOCIAL_PREVIEW_HOST) {
    // GitHub's generated cards are wide; a tall one is its placeholder, not the page's picture.
    const width = preview?.imageWidth ?? 0;
    const height = preview?.imageHeight ?? 0;
    return width > 0 && height > 0 && height > 0.75 * width;
  }
  return false;
}

export function captureExcerpt(capture: { summary?: string | null; notes?: string | null }): string {
  const source = hasText(capture.summary) ? capture.summary : capture.notes;
  return cut(markdownToPlainText(source ?? ""), EXCERPT_LIMIT);
}

export function formatFileSize(bytes: number | null | undefined): string {
  if (bytes === null || bytes === undefined || !Number.isFinite(bytes) || bytes < 0) return "";
  if (bytes < 1024) return `${bytes} B`;
  if (bytes < 1024 ** 2) return `${(bytes / 1024).toFixed(0)} KB`;
  if (bytes < 1024 ** 3) return `${(bytes / 1024 ** 2).toFixed(1)} MB`;
  return `${(bytes / 1024 ** 3).toFixed(1)} GB`;
}

export function fileExtensionLabel(fileName: string | null | undefined): string {
  if (!fileName) return "";
  const dot = fileName.lastIndexOf(".");
  return dot === -1 ? "" : fileName.slice(dot + 1).toUpperCase();
}

export function projectNameFor(projects: readonly ProjectFields[], projectId: string | null | undefined): string {
  if (!projectId) return "Unassigned";
  return projects.find((project) => project.id === projectId)?.name ?? "Unknown";
}

export interface DetailSnapshot {
  title: string;
  notes: string;
  footnote: string;
  summary: string | null;
  projectId: string | null;
}

export interface DetailFormValues {
  title: string;
  notes: string;
  footnote: string;
  summary: string | null;
  status?: "inbox" | "ready" | "archived";
  projectId: string | null;
}

// Key order matters: the autosave compares the JSON texts of the two shapes.
export function detailSnapshot(capture: CaptureTextFields): DetailSnapshot {
  return {
    title: capture.title.trim(),
    notes: capture.notes,
    footnote: capture.footnote,
    summary: capture.summary ?? null,
    projectId: capture.projectId ?? null,
  };
}

/** Anything shaped like FormData: `get` answers a string, a file or null. */
export interface FormFields {
  get(name: string): unknown;
}

const STATUSES = new Set(["inbox", "ready", "archived"]);

/**
 * Reads the detail form. A field the form does not hold reads as empty, or, when `fallback` is given
 * (the open capture's snapshot), keeps the capture's value, so that untouched fields compare equal.
 */
export function parseDetailForm(form: FormFields, fallback?: DetailSnapshot): DetailFormValues {
  const read = (name: string): string | null => {
    const value = form.get(name);
    return typeof value === "string" ? value : null;
  };
  const title = read("title");
  const notes = read("notes");
  const footnote = read("footnote");
  const summary = read("summary");
  const status = read("status")?.trim() ?? "";
  const projectId = read("projectId");

  return {
    title: title !== null ? title.trim() : (fallback?.title ?? ""),
    notes: notes ?? fallback?.notes ?? "",
    footnote: footnote ?? fallback?.footnote ?? "",
    summary: summary !== null ? (summary.trim() === "" ? null : summary) : (fallback?.summary ?? null),
    ...(STATUSES.has(status) ? { status: status as NonNullable<DetailFormValues["status"]> } : {}),
    projectId: projectId !== null ? projectId.trim() : fallback ? fallback.projectId : "",
  };
}
