// A capture in the feed or the archive: the card body with its glow and footnote. Clicking it, or
// Enter or Space, opens the capture; a capture still being created is drawn faded and does not open.
import { useState } from "react";
import type { Capture } from "../../foundation/records";
import { isRejectedPreviewImage } from "../model/capture-source";
import { handleCardLinkClick } from "../cards/card-links";
import { ownImageUrl } from "../cards/card-texts";
import { CaptureCardContent } from "../cards/capture-card-content";
import { FootnoteEditor } from "../cards/footnote-editor";
import { useGlowImage } from "../cards/glow";
import { useNearViewport } from "../cards/use-near-viewport";
import { useStoredPreview } from "../cards/use-stored-preview";

export interface CaptureListCardProps {
  capture: Capture;
  isSelected: boolean;
  openCapture: (captureId: string, originCardId?: string | null) => void;
}

export function CaptureListCard({ capture, isSelected, openCapture }: CaptureListCardProps) {
  const stored = useStoredPreview(capture.id);
  const preview = stored ?? null;
  const pending = capture.id.startsWith("pending-");
  const { ref, isNearViewport } = useNearViewport<HTMLDivElement>();
  const [footnoteSignal, setFootnoteSignal] = useState(0);
  const [footnoteOpen, setFootnoteOpen] = useState(false);

  const previewImage = preview?.imageUrl && !isRejectedPreviewImage(preview.imageUrl, preview) ? preview.imageUrl : null;
  const glow = useGlowImage(isNearViewport ? (ownImageUrl(capture) ?? previewImage) : null);
  const open = () => {
    if (!pending) openCapture(capture.id, capture.id);
  };

  return (
    <div
      ref={ref}
      className={`hv-board-card hv-capture-card relative${pending ? " hv-board-card--pending" : ""}`}
      data-card-id={capture.id}
      data-selected={isSelected ? "" : undefined}
      role="article"
      tabIndex={0}
      aria-label={capture.title || "Capture"}
      onClick={(event) => {
        if (!handleCardLinkClick(event, event.currentTarget)) open();
      }}
      onKeyDown={(event) => {
        if (event.target !== event.currentTarget || (event.key !== "Enter" && event.key !== " ")) return;
        event.preventDefault();
        open();
      }}
    >
      {glow ? <img className="hv-card-glow" src={glow} alt="" aria-hidden draggable={false} /> : null}
      <div className="relative">
        <CaptureCardContent
          capture={capture}
          preview={preview}
          previewPending={stored === undefined}
          nearViewport={isNearViewport}
          footnoteOpen={footnoteOpen}
          onFootnoteAdd={pending ? undefined : () => setFootnoteSignal((n) => n + 1)}
        />
        <FootnoteEditor capture={capture} editSignal={footnoteSignal} onOpenChange={setFootnoteOpen} />
      </div>
      {pending ? <div className="hv-card-spinner" role="status" aria-label="Saving" /> : null}
    </div>
  );
}
