// The "auto" display layout: whether a card needs the picture's shape to choose between the large
// picture and the compact row, and the one write per capture that keeps the choice.
import { apiUpdateCapture } from "../../foundation/api-client";
import type { DisplayLayout, LinkPreview } from "../../foundation/records";
import { isXProfileUrl } from "../model/capture-source";
import type { CardKind } from "../model/capture-source";

export type PictureShape = "square" | "wide";
export type ResolvedLayout = Exclude<DisplayLayout, "auto">;

export function needsLayoutDecision(kind: CardKind, pictureIsRemote: boolean, captureUrl: string | null): boolean {
  if (!pictureIsRemote || kind === "image") return false;
  return kind !== "social" || isXProfileUrl(captureUrl);
}

/** The layout an `auto` card resolves to; null while it waits for the picture's shape. */
export function resolveAutoLayout(needsDecision: boolean, preview: LinkPreview | null, shape: PictureShape | null): ResolvedLayout | null {
  if (!needsDecision) return "hero";
  const width = preview?.imageWidth ?? 0;
  const height = preview?.imageHeight ?? 0;
  if (width > 0 && height > 0) return height >= width ? "compact" : null;
  if (shape === null) return null;
  return shape === "square" ? "compact" : "hero";
}

// ---- Shapes of pictures, measured once per URL for the page's life ----
const shapes = new Map<string, PictureShape>();

export function knownShape(url: string): PictureShape | null {
  return shapes.get(url) ?? null;
}

export function rememberShape(url: string, shape: PictureShape): void {
  shapes.set(url, shape);
}

// A picture that failed to load is not asked for again by a card shown anew (after a scroll, a view
// change) until the page reloads: the card shows its text, as it did when the picture failed. A
// lazy picture whose failure the browser has cached may never report it again.
const failedPictures = new Set<string>();

export const pictureFailed = (url: string): boolean => failedPictures.has(url);

export function rememberPictureFailed(url: string): void {
  failedPictures.add(url);
}

// ---- The write: once per capture for the page's life, at most four at a time ----
const MAX_IN_FLIGHT = 4;
const written = new Set<string>();
const waiting: { id: string; layout: ResolvedLayout; onSaved: (layout: ResolvedLayout) => void }[] = [];
let inFlight = 0;

function pump(): void {
  while (inFlight < MAX_IN_FLIGHT && waiting.length > 0) {
    const next = waiting.shift()!;
    inFlight += 1;
    apiUpdateCapture(next.id, { displayLayout: next.layout })
      .then(
        () => next.onSaved(next.layout),
        () => undefined, // a card that keeps "auto" decides again next time; nothing to tell the user
      )
      .finally(() => {
        inFlight -= 1;
        pump();
      });
  }
}

/** Sends the resolved layout unless this capture's was sent already while the page lives. */
export function saveResolvedLayout(id: string, layout: ResolvedLayout, onSaved: (layout: ResolvedLayout) => void): void {
  if (written.has(id)) return;
  written.add(id);
  waiting.push({ id, layout, onSaved });
  pump();
}
