// One open capture: a header (previous, next, title, source, actions), its summary and tags, and a
// body by kind: the web page, the image with zoom, the note with its editor, or the file. The whole
// panel is one form that saves itself (see detail-autosave).
import { ChevronLeft, ChevronRight, ExternalLink, Link2, MoreHorizontal, X } from "lucide-react";
import type { FormEvent, KeyboardEvent, MouseEvent, ReactNode, RefObject } from "react";
import { toast } from "sonner";
import type { DetailSaveState } from "../foundation/app-store";
import { useHalviEntity } from "../foundation/data-context";
import { formatDateTime } from "../foundation/format";
import type { Capture } from "../foundation/records";
import { openLibraryFile, revealLibraryFile } from "../library/shell-files";
import { detailKind, displayHost, fileExtensionLabel, formatFileSize, projectNameFor } from "../workspace/model/capture-source";
import { captureImageUrl, captureMediaUrl } from "../workspace/cards/capture-media-urls";
import { useNativeContextMenu, type ContextMenuEntry } from "../workspace/sidebar/native-context-menu";
import { useDetailOverlay } from "./detail-overlay-context";
import { CaptureProjectSelect, LazyNotionEditor, SaveStatusBar } from "./save-status-bar";
import { useWheelZoom } from "./use-wheel-zoom";

export const ZOOM_MIN = 0.25;
export const ZOOM_MAX = 5;
const FILE_NOT_FOUND = "File not found locally";

export interface DetailPanelProps {
  capture: Capture;
  onArchive: (captureId: string) => void;
  detailSaveState: DetailSaveState;
  detailSaveError: string | null;
  detailFormRef: RefObject<HTMLFormElement | null>;
  scheduleDetailAutosave: () => void;
  handleDetailSubmit: (event: FormEvent<HTMLFormElement>) => void;
  handleFormReset: () => void;
  onClose: () => void;
  onNavigatePrev: () => void;
  onNavigateNext: () => void;
  canNavigatePrev: boolean;
  canNavigateNext: boolean;
  isDesktopShell: boolean;
  browserPlaceholderRef: (element: HTMLElement | null) => void;
}

/** Enter in a title field saves at once, as a manual save, even without changes. */
function submitOnEnter(event: KeyboardEvent<HTMLInputElement>) {
  if (event.key !== "Enter" || event.nativeEvent.isComposing) return;
  event.preventDefault();
  event.currentTarget.form?.requestSubmit();
}

async function runFileCommand(command: (path: string) => Promise<void>, filePath: string) {
  try {
    await command(filePath);
  } catch {
    toast.error(FILE_NOT_FOUND);
  }
}

export function DetailPanel(props: DetailPanelProps) {
  const { capture, detailFormRef, scheduleDetailAutosave, handleDetailSubmit, handleFormReset, detailSaveState, detailSaveError } = props;
  const kind = detailKind(capture);
  return (
    <form
      ref={detailFormRef}
      aria-label="Capture detail"
      data-detail-kind={kind}
      className="flex min-h-0 flex-1 flex-col"
      onChange={scheduleDetailAutosave}
      onSubmit={handleDetailSubmit}
      onReset={handleFormReset}
    >
      <DetailHeader {...props} kind={kind} />
      <Enrichment capture={capture} />
      <div className="flex min-h-0 flex-1 flex-col">
        {kind === "link" ? <LinkBody {...props} /> : null}
        {kind === "image" ? <ImageBody capture={capture} /> : null}
        {kind === "text" ? <TextBody capture={capture} onChange={scheduleDetailAutosave} /> : null}
        {kind === "file" ? <FileBody {...props} /> : null}
      </div>
      {kind === "text" || kind === "file" ? <SaveStatusBar state={detailSaveState} error={detailSaveError} /> : null}
    </form>
  );
}

function HeaderButton({ label, onClick, disabled, children }: { label: string; onClick: (event: MouseEvent<HTMLButtonElement>) => void; disabled?: boolean; children: ReactNode }) {
  return (
    <button
      type="button"
      aria-label={label}
      data-tooltip={label}
      disabled={disabled}
      onClick={onClick}
      className="flex h-7 w-7 shrink-0 items-center justify-center rounded-md text-hv-fg-muted hover:bg-[var(--hv-border-subtle)] hover:text-hv-fg disabled:opacity-40 disabled:hover:bg-transparent"
    >
      {children}
    </button>
  );
}

function DetailHeader(props: DetailPanelProps & { kind: ReturnType<typeof detailKind> }) {
  const { capture, kind, onArchive, onClose } = props;
  const overlay = useDetailOverlay();
  const editableTitle = kind === "link" || kind === "image";
  const menuItems: ContextMenuEntry[] = [
    ...(capture.filePath ? [{ id: "reveal", label: "Show in folder" }] : []),
    { id: "archive", label: "Archive", destructive: true },
  ];
  const { showMenu } = useNativeContextMenu(`detail:${capture.id}`, menuItems, (itemId) => {
    if (itemId === "reveal" && capture.filePath) void runFileCommand(revealLibraryFile, capture.filePath);
    if (itemId === "archive") onArchive(capture.id);
  });
  const moreActions = () => {
    if (showMenu) void showMenu();
    else onArchive(capture.id);
  };

  return (
    <header className="flex shrink-0 items-center gap-2 border-b border-hv-border-subtle px-3 py-2">
      <HeaderButton label="Previous capture" onClick={props.onNavigatePrev} disabled={!props.canNavigatePrev}>
        <ChevronLeft size={16} />
      </HeaderButton>
      <HeaderButton label="Next capture" onClick={props.onNavigateNext} disabled={!props.canNavigateNext}>
        <ChevronRight size={16} />
      </HeaderButton>
      <div className="flex min-w-0 flex-1 flex-col">
        {editableTitle ? (
          <input
            name="title"
            defaultValue={capture.title}
            placeholder="Untitled capture"
            aria-label="Capture title"
            onKeyDown={submitOnEnter}
            data-detail-title
            className="w-full truncate bg-transparent text-sm font-semibold text-hv-fg outline-none placeholder:text-hv-fg-subtle"
          />
        ) : (
          <h2 className="truncate text-sm font-semibold text-hv-fg" data-detail-title>
            {capture.title || "Untitled capture"}
          </h2>
        )}
        {kind === "link" ? (
          <p className="flex items-center gap-1 truncate text-[11px] text-hv-fg-muted">
            <span>
              {capture.url ? displayHost(capture.url) : ""} · {formatDateTime(capture.createdAt)}
            </span>
            {capture.url ? (
              <a href={capture.url} target="_blank" rel="noreferrer" aria-label="Open in browser" data-tooltip="Open in browser" className="hover:text-hv-fg">
                <ExternalLink size={11} />
              </a>
            ) : null}
          </p>
        ) : null}
      </div>
      <HeaderButton label="More actions" onClick={moreActions}>
        <MoreHorizontal size={16} />
      </HeaderButton>
      {overlay === null ? (
        <HeaderButton label="Close" onClick={onClose}>
          <X size={16} />
        </HeaderButton>
      ) : null}
    </header>
  );
}

function Enrichment({ capture }: { capture: Capture }) {
  if (!capture.autoSummary && capture.autoTags.length === 0) return null;
  return (
    <div className="shrink-0 space-y-1.5 px-5 pt-3">
      {capture.autoSummary ? <p className="text-xs italic text-hv-fg-muted">{capture.autoSummary}</p> : null}
      {capture.autoTags.length > 0 ? (
        <ul className="flex flex-wrap gap-1" aria-label="Tags">
          {capture.autoTags.map((tag) => (
            <li key={tag} className="rounded-full bg-[var(--hv-border-subtle)] px-2 py-0.5 text-[10px] text-hv-fg-secondary">
              {tag}
            </li>
          ))}
        </ul>
      ) : null}
    </div>
  );
}

function LinkBody({ capture, isDesktopShell, browserPlaceholderRef }: DetailPanelProps) {
  if (isDesktopShell) return <div ref={browserPlaceholderRef} className="min-h-0 flex-1" data-embedded-page-placeholder />;
  if (!capture.url) return null;
  return (
    <div className="flex flex-1 items-center justify-center">
      <a href={capture.url} target="_blank" rel="noreferrer" className="text-sm text-hv-accent underline">
        Open in browser
      </a>
    </div>
  );
}

function ImageBody({ capture }: { capture: Capture }) {
  const { zoom, resetZoom, areaRef } = useWheelZoom<HTMLDivElement>(ZOOM_MIN, ZOOM_MAX);
  const source = captureImageUrl(capture);
  return (
    <>
      <div className="flex shrink-0 items-center gap-2 px-5 py-2 text-xs text-hv-fg-muted">
        <span className="truncate font-medium text-hv-fg">{capture.title || "Untitled"}</span>
        <span>{formatDateTime(capture.createdAt)}</span>
        {zoom !== 1 ? (
          <button type="button" onClick={resetZoom} className="ml-auto rounded-md px-2 py-0.5 hover:bg-[var(--hv-border-subtle)]" data-zoom-reset>
            {Math.round(zoom * 100)}% · Reset
          </button>
        ) : null}
      </div>
      <div ref={areaRef} className="flex min-h-0 flex-1 items-center justify-center overflow-auto bg-hv-surface" data-image-area>
        {source ? (
          <img
            src={source}
            alt={capture.title || "Captured image"}
            loading="eager"
            decoding="async"
            draggable={false}
            className="max-h-full max-w-full object-contain"
            style={{ transform: `scale(${zoom})`, transition: "transform 100ms" }}
          />
        ) : null}
      </div>
    </>
  );
}

const withoutScheme = (url: string) => url.replace(/^https?:\/\//i, "");

function TextBody({ capture, onChange }: { capture: Capture; onChange: () => void }) {
  const { projects } = useHalviEntity();
  const date = formatDateTime(capture.createdAt);
  return (
    <div className="min-h-0 flex-1 overflow-y-auto">
      <div className="mx-auto flex max-w-[48rem] flex-col gap-3 px-6 py-6">
        <input
          name="title"
          maxLength={500}
          defaultValue={capture.title}
          aria-label="Capture title"
          placeholder="Untitled capture"
          onKeyDown={submitOnEnter}
          className="w-full bg-transparent text-2xl font-semibold text-hv-fg outline-none placeholder:text-hv-fg-subtle"
        />
        <p className="flex items-center gap-1 text-xs text-hv-fg-muted">
          {capture.url ? (
            <>
              <Link2 aria-hidden size={12} />
              <a href={capture.url} target="_blank" rel="noreferrer" className="truncate hover:underline">
                {withoutScheme(capture.url)}
              </a>
              <span>· {date}</span>
            </>
          ) : (
            <span>
              {projectNameFor(projects, capture.projectId)} · {date}
            </span>
          )}
        </p>
        <div>
          <CaptureProjectSelect captureId={capture.id} onChange={onChange} />
        </div>
        <LazyNotionEditor name="notes" initialValue={capture.notes} onValueChange={onChange} />
      </div>
    </div>
  );
}

function FileBody({ capture, isDesktopShell, browserPlaceholderRef }: DetailPanelProps) {
  const { projects } = useHalviEntity();
  const mime = capture.mimeType ?? "";
  const media = captureMediaUrl(capture);
  const extension = fileExtensionLabel(capture.fileName);
  const size = formatFileSize(capture.fileSize);
  let preview;
  if (mime === "application/pdf" && isDesktopShell) {
    preview = <div ref={browserPlaceholderRef} className="min-h-0 flex-1" data-embedded-page-placeholder />;
  } else if (mime.startsWith("video/") && media) {
    preview = (
      <div className="flex min-h-0 flex-1 items-center justify-center bg-black">
        <video src={media} controls playsInline preload="metadata" className="max-h-full max-w-full" data-file-video />
      </div>
    );
  } else if (mime.startsWith("audio/") && media) {
    preview = (
      <div className="flex flex-1 items-center justify-center px-6">
        <audio src={media} controls preload="metadata" className="w-full max-w-[28rem]" data-file-audio />
      </div>
    );
  } else {
    preview = <div className="flex flex-1 items-center justify-center text-sm text-hv-fg-muted">Preview not available for this file type</div>;
  }
  return (
    <>
      {preview}
      <footer className="flex shrink-0 flex-wrap items-center gap-x-1 gap-y-2 border-t border-hv-border-subtle px-5 py-2 text-xs text-hv-fg-muted" data-file-footer>
        <span className="font-medium text-hv-fg">{capture.fileName || "Untitled file"}</span>
        {extension ? <span> · {extension}</span> : null}
        {size ? <span> · {size}</span> : null}
        <span>· {projectNameFor(projects, capture.projectId)}</span>
        <span>· {formatDateTime(capture.createdAt)}</span>
        {isDesktopShell && capture.filePath ? (
          <span className="ml-auto flex gap-2">
            <FileButton label="Open externally" run={() => runFileCommand(openLibraryFile, capture.filePath!)} />
            <FileButton label="Reveal" run={() => runFileCommand(revealLibraryFile, capture.filePath!)} />
          </span>
        ) : null}
      </footer>
    </>
  );
}

function FileButton({ label, run }: { label: string; run: () => Promise<void> }) {
  return (
    <button type="button" onClick={() => void run()} className="rounded-md border border-hv-border-subtle px-2 py-1 text-xs text-hv-fg hover:bg-[var(--hv-border-subtle)]">
      {label}
    </button>
  );
}
