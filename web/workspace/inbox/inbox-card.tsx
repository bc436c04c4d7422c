// One capture in the inbox: selection box, thumbnail, title and excerpt, source chip and age, and
// a hover toolbar while nothing is selected. A capture still being created cannot be dragged.
import { Archive, ArrowRight, Check } from "lucide-react";
import { memo, useMemo, useState, type DragEvent, type KeyboardEvent, type MouseEvent } from "react";
import type { Capture } from "../../foundation/records";
import { captureExcerpt } from "../model/capture-source";
import { cardPicture } from "../cards/card-texts";
import { useStoredPreview } from "../cards/use-stored-preview";
import { SourceIcon } from "./source-icon";

export interface InboxCardProps {
  capture: Capture;
  isSelected: boolean;
  isActive: boolean;
  hasSelection: boolean;
  /** "now", "5m", "3h" or "2d": counted by the panel, so a card renders again only when its own age changes. */
  age: string;
  onDragStart: (id: string, isSelected: boolean, event: DragEvent<HTMLElement>) => void;
  onDragEnd: () => void;
  onClick: (id: string, event: MouseEvent<HTMLElement>) => void;
  onMoveToBoard: (id: string) => void;
  onArchive: (id: string) => void;
}

function Thumbnail({ capture }: { capture: Capture }) {
  const preview = useStoredPreview(capture.id) ?? null;
  const picture = cardPicture(capture, preview);
  const [failed, setFailed] = useState<string | null>(null);
  if (picture && failed !== picture.url) {
    return (
      <img
        className="size-12 shrink-0 rounded object-cover"
        src={picture.url}
        alt=""
        loading="lazy"
        draggable={false}
        onError={() => setFailed(picture.url)}
      />
    );
  }
  if (picture) return <span className="size-12 shrink-0" aria-hidden />;
  return (
    <span className="flex size-12 shrink-0 items-center justify-center rounded bg-hv-highlight text-hv-muted" aria-hidden>
      <SourceIcon source={capture.source} size={20} />
    </span>
  );
}

function ToolbarButton({ label, onPress, children }: { label: string; onPress: () => void; children: React.ReactNode }) {
  const press = (event: MouseEvent | KeyboardEvent) => {
    event.stopPropagation();
    event.preventDefault();
    onPress();
  };
  return (
    <button
      type="button"
      aria-label={label}
      data-tooltip={label}
      className="rounded p-1 text-hv-muted hover:bg-hv-highlight hover:text-hv-fg"
      onClick={press}
      onKeyDown={(event) => {
        if (event.key === "Enter") press(event);
      }}
    >
      {children}
    </button>
  );
}

export const InboxCard = memo(function InboxCard({
  capture,
  isSelected,
  isActive,
  hasSelection,
  age,
  onDragStart,
  onDragEnd,
  onClick,
  onMoveToBoard,
  onArchive,
}: InboxCardProps) {
  const pending = capture.id.startsWith("pending-");
  const title = capture.title.trim() || "Untitled";
  const excerpt = useMemo(() => captureExcerpt(capture), [capture]);
  const boxClass = isSelected
    ? "border-hv-accent bg-hv-accent text-white"
    : hasSelection
      ? "border-hv-border"
      : "border-hv-border opacity-0 group-hover:opacity-100";

  return (
    <div
      className="hv-inbox-card group relative flex cursor-pointer select-none items-start gap-2 rounded-md border border-transparent p-2 hover:bg-hv-highlight data-[active]:bg-hv-highlight data-[selected]:border-hv-accent data-[selected]:bg-hv-highlight"
      data-inbox-card-id={capture.id}
      data-selected={isSelected ? "" : undefined}
      data-active={isActive && !isSelected ? "" : undefined}
      data-pending={pending ? "" : undefined}
      draggable={!pending}
      onDragStart={pending ? undefined : (event) => onDragStart(capture.id, isSelected, event)}
      onDragEnd={onDragEnd}
      onClick={(event) => onClick(capture.id, event)}
    >
      <span
        className={`mt-0.5 flex size-4 shrink-0 items-center justify-center rounded border ${boxClass}`}
        data-inbox-select-box
        aria-hidden
      >
        {isSelected ? <Check size={12} strokeWidth={3} /> : null}
      </span>
      <Thumbnail capture={capture} />
      <div className="min-w-0 flex-1">
        <p className="truncate text-sm font-medium text-hv-fg">{title}</p>
        {excerpt ? <p className="line-clamp-2 text-xs text-hv-muted">{excerpt}</p> : null}
        <p className="mt-1 flex items-center gap-1 text-[11px] text-hv-muted">
          <span className="inline-flex items-center gap-1 rounded bg-hv-surface-raised px-1" data-inbox-source>
            <SourceIcon source={capture.source} size={11} />
            {capture.source}
          </span>
          <span aria-hidden>·</span>
          <span data-inbox-age>{age}</span>
        </p>
      </div>
      {!hasSelection && !pending ? (
        <div className="absolute right-1 top-1 hidden gap-0.5 rounded bg-hv-surface p-0.5 shadow group-hover:flex group-focus-within:flex">
          <ToolbarButton label="Move to board" onPress={() => onMoveToBoard(capture.id)}>
            <ArrowRight size={14} />
          </ToolbarButton>
          <ToolbarButton label="Archive" onPress={() => onArchive(capture.id)}>
            <Archive size={14} />
          </ToolbarButton>
        </div>
      ) : null}
      {pending ? <div className="hv-card-spinner" role="status" aria-label="Saving" /> : null}
    </div>
  );
});
