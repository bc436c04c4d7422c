// The body of a capture card, shared by the board, groups, the feed and the archive: its picture,
// texts, notes, search hit and footer, in one of three layouts.
import { memo, useEffect, useLayoutEffect, useMemo, useRef, useState, type MouseEvent } from "react";
import type { Capture, LinkPreview, SearchHit } from "../../foundation/records";
import { cardKind } from "../model/capture-source";
import { handleCardLinkClick } from "./card-links";
import {
  cardDescription,
  cardPicture,
  displayTitle,
  footerLabel,
  isEmptyTextCard,
  matchedOnLabel,
  searchHitText,
  siteLabel,
} from "./card-texts";
import { knownShape, needsLayoutDecision, pictureFailed, rememberPictureFailed, rememberShape, resolveAutoLayout, saveResolvedLayout, type PictureShape, type ResolvedLayout } from "./display-layout";
import { captureMediaUrl } from "./capture-media-urls";
import { FileChip, FileMediaPlayer, MediaImage } from "./media-player";
import { displayMediaUrl, faviconUrlFor, webUrlOrNull } from "./media-urls";
import { nameTaskBoxes, notesHtml } from "./notes-html";

export interface CaptureCardContentProps {
  capture: Capture;
  preview: LinkPreview | null;
  /** True while a link's preview has not arrived: its layout waits for it. */
  previewPending?: boolean;
  eager?: boolean;
  mediaOnly?: boolean;
  onFootnoteAdd?: () => void;
  footnoteOpen?: boolean;
  searchHit?: SearchHit | null;
  /** False while the card is far from the viewport: its layout is decided once it comes near. */
  nearViewport?: boolean;
  /** Copies a saved layout decision into the loaded capture. */
  onLayoutSaved?: (captureId: string, layout: ResolvedLayout) => void;
}

const noop = () => undefined;

/** The compact card's thumbnail. */
function CardThumbnail({
  src,
  alt,
  eager,
  className,
  onError,
}: {
  src: string;
  alt: string;
  eager?: boolean;
  className: string;
  onError: () => void;
}) {
  const [loaded, setLoaded] = useState(false);
  return (
    <img
      src={displayMediaUrl(src) ?? src}
      alt={alt}
      loading={eager ? "eager" : "lazy"}
      decoding="async"
      draggable={false}
      className={className}
      style={{ opacity: loaded ? 1 : 0 }}
      onLoad={() => setLoaded(true)}
      onError={onError}
    />
  );
}

export const CaptureCardContent = memo(function CaptureCardContent({
  capture,
  preview,
  previewPending = false,
  eager = false,
  mediaOnly = false,
  onFootnoteAdd,
  footnoteOpen = false,
  searchHit = null,
  nearViewport = true,
  onLayoutSaved = noop,
}: CaptureCardContentProps) {
  const kind = cardKind(capture, preview);
  const picture = cardPicture(capture, preview);
  const [failedUrl, setFailedUrl] = useState<string | null>(null);
  const pictureShown = picture !== null && failedUrl !== picture.url && !pictureFailed(picture.url);
  const [shape, setShape] = useState<PictureShape | null>(() => (picture ? knownShape(picture.url) : null));

  const needsDecision = needsLayoutDecision(kind, picture !== null && !picture.own, capture.url);
  const resolution = previewPending && capture.url ? null : resolveAutoLayout(needsDecision, preview, shape);
  const layout = capture.displayLayout === "auto" ? resolution : capture.displayLayout;
  const compact = layout === "compact";
  const pending = capture.id.startsWith("pending-");

  useEffect(() => {
    if (capture.displayLayout !== "auto" || resolution === null || pending || !nearViewport) return;
    saveResolvedLayout(capture.id, resolution, (saved) => onLayoutSaved(capture.id, saved));
  }, [capture.id, capture.displayLayout, resolution, pending, nearViewport, onLayoutSaved]);

  const title = displayTitle(capture, preview, kind);
  const description = cardDescription(capture, preview, kind);
  const html = useMemo(() => notesHtml(capture.notes), [capture.notes]);
  const notesRef = useRef<HTMLDivElement | null>(null);
  useLayoutEffect(() => {
    if (notesRef.current) nameTaskBoxes(notesRef.current);
  }, [html]);
  const hitText = searchHitText(searchHit);
  const author = kind === "social" && preview?.authorName ? { name: preview.authorName, avatar: webUrlOrNull(preview.authorAvatarUrl) } : null;
  const favicon = faviconUrlFor(preview);
  const empty = isEmptyTextCard(kind, picture !== null, capture.notes, description, title);
  const showsNotesOrDescription = kind !== "image" && kind !== "file" && (html !== "" || description !== null);
  const showText = !mediaOnly && (title !== "" || author !== null || hitText !== null || showsNotesOrDescription);
  const site = kind === "social" ? null : siteLabel(capture, preview);
  const mime = capture.mimeType ?? "";
  const markFailed = () => {
    if (!picture) return;
    rememberPictureFailed(picture.url);
    setFailedUrl(picture.url);
  };

  const onNotesClick = (event: MouseEvent<HTMLDivElement>) => {
    if (handleCardLinkClick(event, event.currentTarget)) event.stopPropagation();
  };

  let media = null;
  const fileUrl = captureMediaUrl(capture);
  if (pictureShown && !compact) {
    media = (
      <div className="hv-card-media px-3 pt-3" data-card-media>
        <div className="overflow-hidden rounded-[10px]" style={{ maxHeight: 500 }}>
          <MediaImage
            imageUrl={picture.url}
            videoUrl={webUrlOrNull(preview?.videoUrl)}
            captureUrl={capture.url}
            alt={title || "Preview image"}
            eager={eager}
            className="hv-card-picture block h-auto w-full object-cover"
            onLoadError={markFailed}
            onLoadShape={(measured) => {
              rememberShape(picture.url, measured);
              setShape(measured);
            }}
          />
        </div>
      </div>
    );
  } else if (!pictureShown && capture.filePath && fileUrl && (mime.startsWith("video/") || mime.startsWith("audio/"))) {
    media = <FileMediaPlayer fileUrl={fileUrl} mimeType={capture.mimeType} />;
  } else if (!pictureShown && capture.filePath && !mime.startsWith("image/")) {
    media = <FileChip fileName={capture.fileName} fileSize={capture.fileSize} mimeType={capture.mimeType} />;
  }

  return (
    <div className="hv-card-content relative" data-layout={layout ?? "unresolved"} data-card-kind={kind}>
      {media}
      {showText ? (
        <div className={empty ? "px-3 py-2" : "p-3"} data-card-text>
          {author ? (
            <div className="mb-2 flex items-center gap-2 text-xs text-hv-secondary" data-card-author>
              {author.avatar ? (
                <img src={displayMediaUrl(author.avatar) ?? ""} alt="" className="h-5 w-5 rounded-full object-cover" draggable={false} />
              ) : null}
              <span className="truncate">{author.name}</span>
            </div>
          ) : null}
          {compact && pictureShown ? (
            <div className="flex items-start gap-2.5">
              <CardThumbnail
                src={picture.url}
                alt={title || "Preview image"}
                eager={eager}
                className="hv-card-thumbnail h-10 w-10 shrink-0 rounded-md object-contain"
                onError={markFailed}
              />
              <div className="min-w-0">
                {site ? <p className="hv-card-eyebrow truncate text-[11px] uppercase tracking-wide text-hv-muted">{site}</p> : null}
                {title ? <p className="hv-card-title line-clamp-2 text-sm font-medium text-hv-fg">{title}</p> : null}
              </div>
            </div>
          ) : (
            <>
              {site && title ? (
                <p className="hv-card-eyebrow truncate text-[11px] uppercase tracking-wide text-hv-muted">{site}</p>
              ) : null}
              {title ? (
                <p className={`hv-card-title text-sm font-medium text-hv-fg ${kind === "social" ? "line-clamp-4" : "line-clamp-2"}`}>{title}</p>
              ) : null}
            </>
          )}
          {capture.autoSummary && !capture.imageName ? (
            <p className="mt-1 line-clamp-2 text-xs italic text-hv-secondary">{capture.autoSummary}</p>
          ) : null}
          {hitText !== null && searchHit ? (
            <div className="mt-2 rounded-md bg-hv-highlight px-2 py-1.5 text-xs text-hv-secondary" data-search-hit>
              <span className="mr-1 rounded bg-hv-accent-subtle px-1 text-[10px] text-hv-accent-fg">{matchedOnLabel(searchHit.matchedOn)}</span>
              {hitText}
            </div>
          ) : kind !== "image" && kind !== "file" ? (
            html ? (
              <div
                ref={notesRef}
                className="hv-card-notes mt-1 overflow-y-auto text-xs text-hv-secondary"
                data-card-notes
                onClick={onNotesClick}
                dangerouslySetInnerHTML={{ __html: html }}
              />
            ) : description ? (
              <p className="mt-1 line-clamp-2 text-xs text-hv-secondary" data-card-description>
                {description}
              </p>
            ) : null
          ) : null}
          {capture.autoTags.length > 0 ? (
            <div className="mt-2 flex flex-wrap gap-1">
              {capture.autoTags.slice(0, 3).map((tag) => (
                <span key={tag} className="rounded-full bg-hv-highlight px-2 py-0.5 text-[10px] text-hv-secondary">
                  {tag}
                </span>
              ))}
            </div>
          ) : null}
        </div>
      ) : null}
      {!mediaOnly && !(empty && !capture.footnote) ? (
        <div className="hv-card-footer group/footer flex items-center gap-1.5 px-3 pb-2.5 text-[11px] text-hv-muted" data-card-footer>
          {(kind === "link" || kind === "social") && favicon ? (
            <img src={displayMediaUrl(favicon) ?? ""} alt="" className="h-3.5 w-3.5 rounded-sm" draggable={false} />
          ) : null}
          <span className="min-w-0 flex-1 truncate">{footerLabel(capture, preview)}</span>
          {capture.footnote ? <span className="h-1.5 w-1.5 rounded-full bg-hv-accent" aria-label="Has note" role="img" /> : null}
          {onFootnoteAdd && !footnoteOpen ? (
            <button
              type="button"
              className="hv-card-note-button shrink-0 rounded px-1 text-hv-muted hover:text-hv-fg"
              onClick={(event) => {
                event.stopPropagation();
                onFootnoteAdd();
              }}
            >
              + Note
            </button>
          ) : null}
        </div>
      ) : null}
    </div>
  );
});
