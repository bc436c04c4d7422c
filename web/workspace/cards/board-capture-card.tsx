// A capture on the board: the card body with its glow, its clicks and buttons, its menu, its
// footnote, and the states of a capture being created or edited.
import { memo, useCallback, useRef, useState, type MouseEvent } from "react";
import type { Capture, SearchHit } from "../../foundation/records";
import { cardKind, isRejectedPreviewImage } from "../model/capture-source";
import { handleCardLinkClick } from "./card-links";
import { CardContextMenu } from "./card-context-menu";
import { ownImageUrl } from "./card-texts";
import { CaptureCardContent } from "./capture-card-content";
import { FootnoteEditor } from "./footnote-editor";
import { useGlowImage } from "./glow";
import { BoardInlineEditor } from "./lazy-inline-editor";
import { useNearViewport } from "./use-near-viewport";
import { usePressOutsideEndsEditing } from "./use-press-outside-ends-editing";
import { useStoredPreview } from "./use-stored-preview";
import { useBoardCardDrag } from "../board/use-card-drag";
import type { BoardCardHost } from "./board-card-host";

export type { BoardCardHost } from "./board-card-host";

/** Clicks this soon after a board drag ended belong to the drag. */
export const CLICK_AFTER_DRAG_MS = 150;

export interface BoardCaptureCardProps {
  capture: Capture;
  colIndex: number;
  selected: boolean;
  isEditing: boolean;
  groupId?: string | null;
  searchHit?: SearchHit | null;
  host: BoardCardHost;
}

export const BoardCaptureCard = memo(function BoardCaptureCard({
  capture,
  colIndex,
  selected,
  isEditing,
  groupId = null,
  searchHit = null,
  host,
}: BoardCaptureCardProps) {
  const stored = useStoredPreview(capture.id, capture.url);
  const preview = stored ?? null;
  const kind = cardKind(capture, preview);
  const pending = capture.id.startsWith("pending-");
  const { ref: nearRef, isNearViewport } = useNearViewport<HTMLDivElement>();
  const cardRef = useRef<HTMLDivElement | null>(null);
  const setCardElement = useCallback(
    (node: HTMLDivElement | null) => {
      cardRef.current = node;
      nearRef(node);
    },
    [nearRef],
  );
  // Inside a group the group card makes its members draggable.
  useBoardCardDrag({ element: cardRef, cardId: capture.id, itemType: "capture", columnIndex: colIndex, enabled: !pending && !isEditing && groupId === null });
  const [appearing] = useState(() => host.recentlyCreatedIdsRef.current.has(capture.id));
  const [footnoteSignal, setFootnoteSignal] = useState(0);
  const [footnoteOpen, setFootnoteOpen] = useState(false);

  const ownImage = ownImageUrl(capture);
  const previewImage = preview?.imageUrl && !isRejectedPreviewImage(preview.imageUrl, preview) ? preview.imageUrl : null;
  const glow = useGlowImage(isNearViewport ? (ownImage ?? previewImage) : null);
  const hasLocalImage = pending && ownImage !== null;

  const editorDidMountRef = usePressOutsideEndsEditing(cardRef, isEditing, capture, host);
  const prepareForUnmountRef = useRef<(() => void) | null>(null);

  const onClick = (event: MouseEvent<HTMLDivElement>) => {
    if (pending || isEditing) return;
    if (Date.now() - host.boardDragEndAtRef.current < CLICK_AFTER_DRAG_MS) return;
    if (handleCardLinkClick(event, event.currentTarget)) return;
    if (kind === "text") host.startEditing(capture.id);
    else host.openCapture(capture.id);
  };

  const card = (
    <div
      ref={setCardElement}
      className={`hv-board-card relative${appearing ? " hv-board-card--appear" : ""}${pending && !hasLocalImage ? " hv-board-card--pending" : ""}`}
      data-card-id={capture.id}
      data-selected={selected && !pending ? "" : undefined}
      data-editing={isEditing ? "" : undefined}
      role={isEditing ? undefined : "article"}
      tabIndex={isEditing ? undefined : 0}
      aria-label={capture.title || "Capture"}
      onClick={onClick}
      onKeyDown={(event) => {
        if (event.target !== event.currentTarget || isEditing || pending) return;
        if (event.key === "Enter" || event.key === " ") {
          event.preventDefault();
          if (kind === "text") host.startEditing(capture.id);
          else host.openCapture(capture.id);
        }
      }}
    >
      {glow ? <img className="hv-card-glow" src={glow} alt="" aria-hidden draggable={false} /> : null}
      <div className="relative">
        <CaptureCardContent
          capture={capture}
          preview={preview}
          previewPending={stored === undefined}
          mediaOnly={isEditing}
          searchHit={searchHit}
          nearViewport={isNearViewport}
          onLayoutSaved={host.layoutSaved}
          footnoteOpen={footnoteOpen}
          onFootnoteAdd={isEditing || pending ? undefined : () => setFootnoteSignal((n) => n + 1)}
        />
        {isEditing ? (
          <BoardInlineEditor
            capture={capture}
            preview={preview}
            host={host}
            prepareForUnmountRef={prepareForUnmountRef}
            editorDidMountRef={editorDidMountRef}
          />
        ) : (
          <FootnoteEditor capture={capture} editSignal={footnoteSignal} onOpenChange={setFootnoteOpen} />
        )}
      </div>
      {!pending ? (
        kind !== "text" && !isEditing ? (
          <button
            type="button"
            className="hv-board-card-action"
            aria-label="Edit title and notes"
            data-tooltip="Edit title and notes"
            onClick={(event) => {
              event.stopPropagation();
              host.startEditing(capture.id);
            }}
          >
            ✎
          </button>
        ) : (
          <button
            type="button"
            className="hv-board-card-action"
            aria-label="Open in detail view"
            data-tooltip="Open in detail view"
            onMouseDown={(event) => event.stopPropagation()}
            onClick={(event) => {
              event.stopPropagation();
              if (isEditing) {
                prepareForUnmountRef.current?.();
                host.stopEditing();
              }
              host.openCapture(capture.id);
            }}
          >
            ↗
          </button>
        )
      ) : null}
      {pending && !hasLocalImage ? <div className="hv-card-spinner" role="status" aria-label="Saving" /> : null}
      {hasLocalImage ? (
        <div className="absolute bottom-2 left-2 flex items-center gap-1 rounded-full bg-hv-surface-raised px-2 py-0.5 text-[11px] text-hv-secondary">
          <span className="hv-card-spinner-small" aria-hidden />
          Saving…
        </div>
      ) : null}
    </div>
  );

  if (pending) return card;
  return (
    <CardContextMenu
      captureId={capture.id}
      captureUrl={capture.url}
      filePath={capture.filePath}
      displayLayout={capture.displayLayout}
      currentProjectId={capture.projectId}
      dropId={capture.id}
      colIndex={colIndex}
      groupId={groupId}
      onArchive={host.archiveCapture}
    >
      {card}
    </CardContextMenu>
  );
});

