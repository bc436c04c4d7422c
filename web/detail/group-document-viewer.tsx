// A group of captures read as one document: a sidebar with the group's title, notes and list, and a
// sideways strip of columns, one editable page per capture. The strip glides with a momentum of its
// own; the column most in view is the active one and alone holds the embedded web page.
import { ChevronLeft, ChevronRight, GripVertical, Layers, Link2, X } from "lucide-react";
import {
  useCallback,
  useEffect,
  useLayoutEffect,
  useRef,
  useState,
  type DragEvent,
  type FormEvent,
  type KeyboardEvent,
  type MouseEvent,
  type Ref,
} from "react";
import { createPortal } from "react-dom";
import { useHalviEntity } from "../foundation/data-provider";
import { formatDateTime, hostnameLabel } from "../foundation/format";
import type { Capture } from "../foundation/records";
import { openExternal } from "../foundation/shell-utils";
import { useFocusTrap } from "../foundation/use-focus-trap";
import { isXUrl, projectNameFor } from "../workspace/model/capture-source";
import { captureImageUrl } from "../workspace/cards/capture-media-urls";
import {
  clampScroll,
  COLUMN_GAP,
  columnOffset,
  droppedOrder,
  INITIAL_VIEWPORT_WIDTH,
  mostVisible,
  scrollStep,
  visibleShare,
  stripLayout,
  WHEEL_IMPULSE,
  wheelDelta,
  WIDTH_EPSILON,
  type DropSide,
  type ScrollState,
} from "./group-document-strip";
import { CaptureProjectSelect, LazyNotionEditor, SaveStatusBar } from "./save-status-bar";

export const COLUMN_DRAG_TYPE = "application/x-group-capture";
export const COLUMN_SAVE_DELAY_MS = 800;
export const SAVED_SHOWN_MS = 2000;
const ACTIVE_THRESHOLDS = [0, 0.25, 0.5, 0.75, 1];

export interface GroupDocumentViewerProps {
  groupId: string;
  captures: Capture[];
  title: string;
  notes: string;
  onTitleChange: (title: string) => void;
  onNotesChange: (notes: string) => void;
  onClose: () => void;
  /** Saves a column's form; resolves true when the data server took it. */
  onScheduleAutosave: (captureId: string, form: FormData) => Promise<boolean>;
  onRemoveFromGroup?: (captureId: string) => void;
  onReorderCaptures?: (groupId: string, captureIds: string[]) => void;
  onActiveCaptureChange: (captureId: string | null) => void;
  isDesktopShell: boolean;
  browserPlaceholderRef: (element: HTMLElement | null) => void;
  /** Called in every frame the strip moves: the embedded page is laid over its placeholder again. */
  onStripMove?: () => void;
  /** The lightbox stands over the page: the embedded page hides and Escape is the lightbox's. */
  onLightboxChange?: (open: boolean) => void;
}

interface DragState {
  dragged: string;
  target: string | null;
  side: DropSide | null;
}

export function GroupDocumentViewer(props: GroupDocumentViewerProps) {
  const { groupId, captures, onActiveCaptureChange, onStripMove, onReorderCaptures } = props;
  const ids = captures.map((capture) => capture.id);
  const [activeId, setActiveId] = useState<string | null>(ids[0] ?? null);
  const [viewportWidth, setViewportWidth] = useState(INITIAL_VIEWPORT_WIDTH);
  const [drag, setDrag] = useState<DragState | null>(null);
  const [lightbox, setLightbox] = useState<string | null>(null);
  const layout = stripLayout(captures.length, viewportWidth);

  const viewportRef = useRef<HTMLDivElement | null>(null);
  const stripRef = useRef<HTMLDivElement | null>(null);
  const scroll = useRef<ScrollState>({ position: 0, velocity: 0, jump: null });
  const frame = useRef(0);
  const atRest = useRef<() => void>(() => {});
  const latest = useRef({ layout, ids, onStripMove, onActiveCaptureChange, activeId });
  latest.current = { layout, ids, onStripMove, onActiveCaptureChange, activeId };

  // ---- The strip's position: one transform, written at most once a frame ----
  const place = useCallback(() => {
    const strip = stripRef.current;
    if (strip) strip.style.transform = `translate3d(${-scroll.current.position}px, 0, 0)`;
    latest.current.onStripMove?.();
  }, []);

  const run = useCallback(() => {
    if (frame.current) return;
    const tick = (now: number) => {
      const next = scrollStep(scroll.current, now, latest.current.layout.maxScroll);
      const moved = next.position !== scroll.current.position;
      scroll.current = { position: next.position, velocity: next.velocity, jump: next.jump };
      if (moved) place();
      frame.current = next.moving ? requestAnimationFrame(tick) : 0;
      // The strip may come to rest between two of the observer's thresholds, where it says nothing.
      if (!next.moving) atRest.current();
    };
    frame.current = requestAnimationFrame(tick);
  }, [place]);

  useEffect(() => () => cancelAnimationFrame(frame.current), []);

  // A narrower strip (a wider window, a removed capture) may leave the position past its end.
  useLayoutEffect(() => {
    const clamped = clampScroll(scroll.current.position, layout.maxScroll);
    if (clamped !== scroll.current.position) scroll.current = { ...scroll.current, position: clamped };
    place();
  }, [layout.maxScroll, place]);

  const jumpTo = useCallback(
    (captureId: string) => {
      const { ids: list, layout: now } = latest.current;
      const index = list.indexOf(captureId);
      if (index === -1) return;
      const to = columnOffset(index, now.columnWidth, now.maxScroll);
      scroll.current = { position: scroll.current.position, velocity: 0, jump: { from: scroll.current.position, to, startedAt: performance.now() } };
      run();
    },
    [run],
  );

  // Wheel: listened to actively, so the page's own scrolling can be refused.
  useEffect(() => {
    const viewport = viewportRef.current;
    if (!viewport) return;
    const onWheel = (event: WheelEvent) => {
      const delta = wheelDelta(event);
      if (delta === null) return;
      event.preventDefault();
      const position = clampScroll(scroll.current.position + delta, latest.current.layout.maxScroll);
      scroll.current = { position, velocity: delta * WHEEL_IMPULSE, jump: null };
      place();
      run();
    };
    viewport.addEventListener("wheel", onWheel, { passive: false });
    return () => viewport.removeEventListener("wheel", onWheel);
  }, [place, run]);

  // The viewport's width, measured once a frame at most.
  useLayoutEffect(() => {
    const viewport = viewportRef.current;
    if (!viewport) return;
    const take = () => setViewportWidth((last) => (Math.abs(viewport.clientWidth - last) >= WIDTH_EPSILON ? viewport.clientWidth : last));
    take();
    let queued = 0;
    const observer = new ResizeObserver(() => {
      if (queued) return;
      queued = requestAnimationFrame(() => {
        queued = 0;
        take();
      });
    });
    observer.observe(viewport);
    return () => {
      observer.disconnect();
      cancelAnimationFrame(queued);
    };
  }, []);

  // ---- The active column: the column most in view now, measured for every column ----
  // The observer says when a column crosses a threshold; the ratios it gave at its last crossing
  // go stale as the strip moves on, so each report (and the strip's coming to rest) measures all.
  const columns = useRef(new Map<string, HTMLElement>());
  const observer = useRef<IntersectionObserver | null>(null);
  const told = useRef<string | null>(null);
  useEffect(() => {
    const chooseActive = () => {
      const viewport = viewportRef.current;
      if (!viewport) return;
      const seen = viewport.getBoundingClientRect();
      const ratios = new Map<string, number>();
      for (const [id, element] of columns.current) ratios.set(id, visibleShare(element.getBoundingClientRect(), seen));
      const chosen = mostVisible(latest.current.ids, ratios);
      if (chosen === null || chosen === told.current) return;
      told.current = chosen;
      setActiveId(chosen);
      latest.current.onActiveCaptureChange(chosen);
    };
    const watcher = new IntersectionObserver(chooseActive, { root: viewportRef.current, threshold: ACTIVE_THRESHOLDS });
    observer.current = watcher;
    atRest.current = chooseActive;
    for (const element of columns.current.values()) watcher.observe(element);
    return () => {
      watcher.disconnect();
      observer.current = null;
      atRest.current = () => {};
    };
  }, []);
  const columnRef = useCallback((captureId: string, element: HTMLElement | null) => {
    const known = columns.current.get(captureId);
    if (known && known !== element) observer.current?.unobserve(known);
    if (element) {
      columns.current.set(captureId, element);
      observer.current?.observe(element);
    } else columns.current.delete(captureId);
  }, []);

  useEffect(() => () => latest.current.onActiveCaptureChange(null), []);

  // ---- Reordering by the column's handle ----
  const onDrop = (targetId: string) => {
    if (drag?.dragged && drag.side && onReorderCaptures) {
      const order = droppedOrder(ids, drag.dragged, targetId, drag.side);
      if (order) onReorderCaptures(groupId, order);
    }
    setDrag(null);
  };

  const lightboxOpen = lightbox !== null;
  const { onLightboxChange } = props;
  useEffect(() => {
    onLightboxChange?.(lightboxOpen);
  }, [lightboxOpen, onLightboxChange]);
  useEffect(() => () => onLightboxChange?.(false), [onLightboxChange]);

  return (
    <div className="hv-group-document flex min-h-0 flex-1 flex-col" data-group-document={groupId}>
      <header className="flex h-10 shrink-0 items-center gap-2 border-b border-hv-border-subtle px-3 text-sm">
        <button type="button" onClick={props.onClose} className="flex items-center gap-1 rounded px-1.5 py-0.5 text-hv-fg-muted hover:bg-hv-surface-hover">
          <ChevronLeft size={14} />
          Board
        </button>
        <span className="text-hv-fg-muted">/</span>
        <span className="truncate font-medium text-hv-fg">{props.title || "Untitled group"}</span>
      </header>
      <div className="flex min-h-0 flex-1 flex-row">
        <GroupSidebar {...props} activeId={activeId} onJump={jumpTo} />
        <div ref={viewportRef} className="relative min-w-0 flex-1 overflow-hidden" data-group-strip-viewport>
          <div
            ref={stripRef}
            className="flex h-full flex-row will-change-transform"
            style={{ width: layout.contentWidth, gap: COLUMN_GAP }}
            data-group-strip
          >
            {captures.map((capture) => (
              <CaptureColumn
                key={capture.id}
                capture={capture}
                width={layout.columnWidth}
                active={capture.id === activeId}
                drag={drag}
                setDrag={setDrag}
                onDrop={onDrop}
                columnRef={columnRef}
                onOpenImage={setLightbox}
                {...props}
              />
            ))}
          </div>
        </div>
      </div>
      {lightbox !== null ? <ImageLightbox src={lightbox} onClose={() => setLightbox(null)} /> : null}
    </div>
  );
}

function GroupSidebar({
  groupId,
  captures,
  title,
  notes,
  onTitleChange,
  onNotesChange,
  activeId,
  onJump,
}: GroupDocumentViewerProps & { activeId: string | null; onJump: (captureId: string) => void }) {
  const onKeyDown = (event: KeyboardEvent<HTMLInputElement>) => {
    if (event.key !== "Enter") return;
    event.preventDefault();
    event.currentTarget.blur();
  };
  return (
    <aside className="flex w-[200px] shrink-0 flex-col gap-3 overflow-y-auto border-r border-hv-border-subtle p-3" aria-label="Group">
      <div className="flex items-center gap-1.5 text-xs text-hv-fg-muted">
        <Layers size={13} />
        {`Group · ${captures.length} items`}
      </div>
      <input
        key={groupId}
        aria-label="Group title"
        placeholder="Name this group..."
        className="hv-inline-title w-full bg-transparent text-base font-semibold text-hv-fg outline-none"
        defaultValue={title}
        onBlur={(event) => onTitleChange(event.currentTarget.value.trim())}
        onKeyDown={onKeyDown}
      />
      <div className="text-sm" data-group-notes>
        <LazyNotionEditor key={groupId} name="group-notes" placeholder="Group notes..." initialValue={notes} onValueChange={onNotesChange} />
      </div>
      <nav className="flex flex-col gap-0.5" aria-label="Captures in this group">
        {captures.map((capture) => {
          const active = capture.id === activeId;
          return (
            <button
              key={capture.id}
              type="button"
              onClick={() => onJump(capture.id)}
              aria-current={active ? "true" : undefined}
              className={`flex items-center gap-2 rounded px-2 py-1 text-left text-xs ${active ? "bg-hv-surface-hover font-medium text-hv-fg" : "text-hv-fg-muted hover:bg-hv-surface-hover"}`}
            >
              <span className={`h-1.5 w-1.5 shrink-0 rounded-full border border-current ${active ? "bg-hv-accent border-hv-accent" : ""}`} />
              <span className="truncate">{capture.title || "Untitled"}</span>
            </button>
          );
        })}
      </nav>
    </aside>
  );
}

type ColumnStatus = "idle" | "saving" | "saved" | "error";

interface ColumnProps extends GroupDocumentViewerProps {
  capture: Capture;
  width: number;
  active: boolean;
  drag: DragState | null;
  setDrag: (update: DragState | null | ((drag: DragState | null) => DragState | null)) => void;
  onDrop: (targetId: string) => void;
  columnRef: (captureId: string, element: HTMLElement | null) => void;
  onOpenImage: (src: string) => void;
}

/** A click on a link inside a column opens it in the system browser, never in the page. */
function openLinksOutside(event: MouseEvent) {
  const link = (event.target as Element).closest?.("a");
  const href = link?.getAttribute("href")?.trim() ?? "";
  if (!link || href === "" || href.startsWith("#") || href.toLowerCase().startsWith("javascript:")) return;
  event.preventDefault();
  event.stopPropagation();
  void openExternal(link.href);
}

const carriesColumn = (event: DragEvent) => event.dataTransfer.types.includes(COLUMN_DRAG_TYPE);

function CaptureColumn({
  capture,
  width,
  active,
  drag,
  setDrag,
  onDrop,
  columnRef,
  onOpenImage,
  onScheduleAutosave,
  onRemoveFromGroup,
  isDesktopShell,
  browserPlaceholderRef,
}: ColumnProps) {
  const { projects } = useHalviEntity();
  const [propertiesOpen, setPropertiesOpen] = useState(false);
  const status = useColumnSave(capture.id, onScheduleAutosave);
  const setElement = useCallback((element: HTMLElement | null) => columnRef(capture.id, element), [columnRef, capture.id]);

  const date = formatDateTime(capture.createdAt);
  const projectName = projectNameFor(projects, capture.projectId);
  const showsPage = Boolean(capture.url) && !isXUrl(capture.url);
  const image = captureImageUrl(capture);
  const dragged = drag?.dragged === capture.id;
  const marked = drag?.target === capture.id ? drag.side : null;

  const onDragOver = (event: DragEvent<HTMLElement>) => {
    if (!carriesColumn(event)) return;
    event.preventDefault();
    event.stopPropagation();
    event.dataTransfer.dropEffect = "move";
    const box = event.currentTarget.getBoundingClientRect();
    const side: DropSide = event.clientX < box.left + box.width / 2 ? "before" : "after";
    setDrag((now) => {
      if (!now) return now;
      if (now.dragged === capture.id) return now.target === null ? now : { ...now, target: null, side: null };
      return now.target === capture.id && now.side === side ? now : { ...now, target: capture.id, side };
    });
  };

  return (
    <section
      ref={setElement}
      data-capture-id={capture.id}
      data-active-column={active ? "true" : undefined}
      data-drop-side={marked ?? undefined}
      aria-label={capture.title || "Untitled capture"}
      className="relative flex h-full shrink-0 flex-col bg-hv-surface"
      style={{
        width,
        opacity: dragged ? 0.5 : 1,
        boxShadow: marked === "before" ? "inset 2px 0 0 var(--hv-accent)" : marked === "after" ? "inset -2px 0 0 var(--hv-accent)" : undefined,
      }}
      onClickCapture={openLinksOutside}
      onDragOverCapture={onDragOver}
      onDropCapture={(event) => {
        if (!carriesColumn(event)) return;
        event.preventDefault();
        event.stopPropagation();
        onDrop(capture.id);
      }}
    >
      <div className="flex h-8 shrink-0 items-center justify-between px-2">
        <span
          draggable
          role="button"
          aria-label="Drag to reorder"
          data-tooltip="Drag to reorder"
          className="cursor-grab text-hv-fg-muted"
          onDragStart={(event) => {
            event.dataTransfer.setData(COLUMN_DRAG_TYPE, capture.id);
            event.dataTransfer.effectAllowed = "move";
            setDrag({ dragged: capture.id, target: null, side: null });
          }}
          onDragEnd={() => setDrag(null)}
        >
          <GripVertical size={14} />
        </span>
        {onRemoveFromGroup ? (
          <button type="button" aria-label="Remove from group" data-tooltip="Remove from group" className="text-hv-fg-muted" onClick={() => onRemoveFromGroup(capture.id)}>
            <X size={14} />
          </button>
        ) : null}
      </div>
      <form ref={status.formRef} className="flex min-h-0 flex-1 flex-col gap-3 overflow-y-auto px-5 pb-6" onChange={status.schedule} onSubmit={(event: FormEvent) => event.preventDefault()}>
        <input
          name="title"
          aria-label="Capture title"
          placeholder="Untitled capture"
          defaultValue={capture.title ?? ""}
          className="w-full bg-transparent text-2xl font-bold text-hv-fg outline-none"
        />
        <div className="flex items-center gap-1 text-xs text-hv-fg-muted">
          {capture.url ? (
            <>
              <Link2 size={12} />
              <a href={capture.url} className="underline">
                {hostnameLabel(capture.url)}
              </a>
              <span>{`· ${date}`}</span>
            </>
          ) : (
            <span>{`${projectName} · ${date}`}</span>
          )}
        </div>
        <CaptureProjectSelect captureId={capture.id} onChange={status.schedule} />
        <div>
          <button type="button" className="flex items-center gap-1 text-xs text-hv-fg-muted" aria-expanded={propertiesOpen} onClick={() => setPropertiesOpen((open) => !open)}>
            <ChevronRight size={12} className={`transition-transform ${propertiesOpen ? "rotate-90" : ""}`} />
            Properties
          </button>
          {propertiesOpen ? (
            <dl className="mt-1 grid grid-cols-[80px_1fr] gap-1 text-xs">
              <dt className="text-hv-fg-muted">Project</dt>
              <dd>{projectName}</dd>
              <dt className="text-hv-fg-muted">Date</dt>
              <dd>{date}</dd>
            </dl>
          ) : null}
        </div>
        {showsPage ? (
          isDesktopShell ? (
            <div
              ref={active ? (browserPlaceholderRef as Ref<HTMLDivElement>) : undefined}
              className="h-[50vh] w-full shrink-0 rounded-lg"
              data-embedded-page-placeholder={active ? "" : undefined}
            />
          ) : (
            <div className="flex h-[50vh] w-full shrink-0 items-center justify-center rounded-lg bg-hv-surface-raised">
              <a href={capture.url ?? ""} className="text-sm text-hv-accent underline">
                Open in browser
              </a>
            </div>
          )
        ) : null}
        {image ? (
          <button type="button" aria-label="View image fullscreen" className="self-start" onClick={() => onOpenImage(image)}>
            <img src={image} alt="" loading="lazy" className="max-h-[50vh] rounded-lg" />
          </button>
        ) : null}
        {showsPage || image ? <hr className="border-hv-border-subtle" /> : null}
        <LazyNotionEditor name="notes" initialValue={capture.notes ?? ""} onValueChange={status.schedule} />
      </form>
      <SaveStatusBar state={status.state} error={null} />
    </section>
  );
}

/**
 * The column's save: every change restarts the delay; the status then follows the request itself.
 * A pending save is dropped with the column.
 */
function useColumnSave(captureId: string, save: GroupDocumentViewerProps["onScheduleAutosave"]) {
  const formRef = useRef<HTMLFormElement | null>(null);
  const [state, setState] = useState<ColumnStatus>("idle");
  const timers = useRef({ save: 0, idle: 0 });
  const alive = useRef(true);
  const latest = useRef({ captureId, save });
  latest.current = { captureId, save };

  useEffect(() => {
    alive.current = true;
    const pending = timers.current;
    return () => {
      alive.current = false;
      clearTimeout(pending.save);
      clearTimeout(pending.idle);
    };
  }, []);

  const schedule = useCallback(() => {
    clearTimeout(timers.current.save);
    timers.current.save = window.setTimeout(() => {
      const form = formRef.current;
      if (!form) return;
      clearTimeout(timers.current.idle);
      setState("saving");
      const settle = (saved: boolean) => {
        if (!alive.current) return;
        setState(saved ? "saved" : "error");
        if (saved) timers.current.idle = window.setTimeout(() => setState("idle"), SAVED_SHOWN_MS);
      };
      latest.current.save(latest.current.captureId, new FormData(form)).then(settle, () => settle(false));
    }, COLUMN_SAVE_DELAY_MS);
  }, []);

  return { formRef, state, schedule };
}

function ImageLightbox({ src, onClose }: { src: string; onClose: () => void }) {
  const trapRef = useFocusTrap<HTMLDivElement>(true);
  // Escape is the lightbox's alone while it is open.
  useEffect(() => {
    const onKeyDown = (event: globalThis.KeyboardEvent) => {
      if (event.key !== "Escape") return;
      event.preventDefault();
      event.stopImmediatePropagation();
      onClose();
    };
    window.addEventListener("keydown", onKeyDown, true);
    return () => window.removeEventListener("keydown", onKeyDown, true);
  }, [onClose]);
  return createPortal(
    <div
      ref={trapRef}
      role="dialog"
      aria-modal="true"
      aria-label="Image lightbox"
      className="fixed inset-0 z-[100] flex items-center justify-center"
      style={{ background: "color-mix(in srgb, var(--hv-fg) 90%, transparent)" }}
      onClick={(event) => {
        if (event.target === event.currentTarget) onClose();
      }}
    >
      <button type="button" aria-label="Close" onClick={onClose} className="absolute right-4 top-4 flex h-8 w-8 items-center justify-center rounded-lg bg-black/50 text-white">
        <X size={16} />
      </button>
      <img src={src} alt="" draggable={false} className="max-h-[90vh] max-w-[90vw]" />
    </div>,
    document.body,
  );
}
