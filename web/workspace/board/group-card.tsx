// A group on the board: one card with a header (the drag handle, the title, the count and the view
// toggle) and its captures, as two columns of small tiles (`compact`) or as a list of compact cards
// (`grid`). Its menu moves, ungroups or deletes it.
import {
  memo,
  useCallback,
  useLayoutEffect,
  useRef,
  useState,
  useSyncExternalStore,
  type CSSProperties,
  type KeyboardEvent,
  type MouseEvent,
  type MutableRefObject,
  type ReactNode,
} from "react";
import { useCoversEmbeddedPage } from "../../detail/covering-dialogs";
import { useHalviCache } from "../../foundation/data-provider";
import { useNavigationActions } from "../../foundation/navigation-provider";
import type { Capture, GroupViewMode, LinkPreview } from "../../foundation/records";
import { useBoardActions, useBoardData, useBoardView, isGroupBeingMade } from "../model/board-provider";
import { cardKind, isRejectedPreviewImage } from "../model/capture-source";
import { handleCardLinkClick } from "../cards/card-links";
import { ownImageUrl } from "../cards/card-texts";
import { displayMediaUrl } from "../cards/media-urls";
import { captureMediaUrl } from "../cards/capture-media-urls";
import { FileMediaPlayer } from "../cards/media-player";
import { CaptureCardContent } from "../cards/capture-card-content";
import { CLICK_AFTER_DRAG_MS, type BoardCardHost } from "../cards/board-capture-card";
import { FootnoteEditor } from "../cards/footnote-editor";
import { BoardInlineEditor } from "../cards/lazy-inline-editor";
import { useGlowImages } from "../cards/glow";
import { PageMenu, useMenuAt, type MenuEntry } from "../cards/page-menu";
import { useNearViewport } from "../cards/use-near-viewport";
import { useStoredPreview } from "../cards/use-stored-preview";
import { usePressOutsideEndsEditing } from "../cards/use-press-outside-ends-editing";
import type { ClosestEdge } from "./board-drag-rules";
import { balancedTiles, tileWeight } from "./group-tiles";
import { useBoardCardDrag, useGroupAreaDrop, useGroupMemberDrag } from "./use-card-drag";
import { TileOverlay, useTileOverlay } from "./group-tile-overlay";
import { slideMembersFromNotedPlaces } from "./member-slide";
import { useDarkGlow } from "./use-dark-glow";

const MAX_GLOW_SOURCES = 3;
const TITLE_MAX_LENGTH = 200;

export const groupFallbackTitle = (count: number) => `${count} items`;

// ---- Title ----

export function GroupTitle({ groupRootId, fallbackLabel }: { groupRootId: string; fallbackLabel: string }) {
  const { groupMetaMap } = useBoardData();
  const { updateGroupMeta } = useBoardActions();
  const [editing, setEditing] = useState(false);
  const title = groupMetaMap[groupRootId]?.title ?? "";
  const keep = (event: { stopPropagation: () => void }) => event.stopPropagation();
  if (editing) {
    const save = (value: string) => {
      setEditing(false);
      updateGroupMeta(groupRootId, { title: value.trim() });
    };
    return (
      <input
        autoFocus
        aria-label="Group title"
        className="min-w-0 flex-1 rounded border border-hv-accent-border bg-hv-surface-raised px-1.5 py-0.5 text-[13px] font-semibold text-hv-fg"
        defaultValue={title}
        placeholder={fallbackLabel}
        maxLength={TITLE_MAX_LENGTH}
        onPointerDown={keep}
        onMouseDown={keep}
        onClick={keep}
        onKeyDown={(event: KeyboardEvent<HTMLInputElement>) => {
          event.stopPropagation();
          if (event.key === "Enter") {
            event.preventDefault();
            event.currentTarget.blur();
          } else if (event.key === "Escape") {
            event.preventDefault();
            event.currentTarget.dataset.cancelled = "true";
            setEditing(false);
          }
        }}
        onBlur={(event) => {
          if (event.currentTarget.dataset.cancelled !== "true") save(event.currentTarget.value);
        }}
      />
    );
  }
  return (
    <button
      type="button"
      className="hv-group-title min-w-0 truncate text-left text-[13px] font-semibold"
      onPointerDown={keep}
      onClick={(event) => {
        event.stopPropagation();
        setEditing(true);
      }}
    >
      {title || fallbackLabel}
    </button>
  );
}

// ---- Menu and the delete confirmation ----

export interface GroupContextMenuProps {
  groupId: string;
  dropId: string;
  colIndex: number;
  captureCount: number;
  onUngroupAll: (groupId: string) => void;
  onRequestDeleteGroup: (groupId: string, captureCount: number) => void;
  children: ReactNode;
}

export function GroupContextMenu({ groupId, dropId, colIndex, captureCount, onUngroupAll, onRequestDeleteGroup, children }: GroupContextMenuProps) {
  const { point, openAt, close } = useMenuAt();
  const { moveItemToSlot } = useBoardActions();
  const { columnCount, columnNames } = useBoardView();
  const entries: MenuEntry[] = [];
  if (columnCount > 1) {
    const columns: MenuEntry[] = [];
    for (let index = 0; index < columnCount; index += 1) {
      if (index !== colIndex) columns.push({ kind: "item", label: columnNames[index] || `Column ${index + 1}`, onSelect: () => moveItemToSlot(dropId, index) });
    }
    entries.push({ kind: "submenu", label: "Move to", entries: columns }, { kind: "separator" });
  }
  entries.push(
    { kind: "item", label: "Ungroup", onSelect: () => onUngroupAll(groupId) },
    { kind: "item", label: "Delete group", destructive: true, onSelect: () => onRequestDeleteGroup(groupId, captureCount) },
  );
  const being = isGroupBeingMade(groupId);
  return (
    <div
      className="contents"
      data-group-menu={groupId}
      onContextMenu={(event) => {
        if (being) {
          event.preventDefault();
          event.stopPropagation();
        } else openAt(event);
      }}
    >
      {children}
      {point && !being ? <PageMenu point={point} entries={entries} onClose={close} label="Group actions" /> : null}
    </div>
  );
}

export function deleteGroupText(captureCount: number): string {
  if (captureCount === 0) return "This group has no captures.";
  return `The ${captureCount === 1 ? "1 capture" : `${captureCount} captures`} inside will be moved to your archive.`;
}

export function DeleteGroupDialog({ captureCount, onCancel, onConfirm }: { captureCount: number; onCancel: () => void; onConfirm: () => void }) {
  useCoversEmbeddedPage();
  return (
    <div className="hv-command-overlay fixed inset-0 z-50 flex items-start justify-center pt-24" onClick={onCancel}>
      <div
        role="alertdialog"
        aria-modal="true"
        aria-labelledby="hv-delete-group-title"
        aria-describedby="hv-delete-group-text"
        className="flex w-80 flex-col gap-3 rounded-lg bg-hv-surface-raised p-4 text-sm shadow-lg"
        onClick={(event) => event.stopPropagation()}
        onKeyDown={(event) => {
          if (event.key === "Escape") onCancel();
        }}
      >
        <p id="hv-delete-group-title" className="font-medium">
          Delete this group?
        </p>
        <p id="hv-delete-group-text" className="text-hv-muted">
          {deleteGroupText(captureCount)}
        </p>
        <span className="flex justify-end gap-2">
          <button type="button" autoFocus className="rounded border border-hv-border px-2 py-1" onClick={onCancel}>
            Cancel
          </button>
          <button type="button" className="rounded bg-red-600 px-2 py-1 text-white" onClick={onConfirm}>
            Delete
          </button>
        </span>
      </div>
    </div>
  );
}

// ---- Members ----

/** Marks an in-group drop target: the edge line in the list, the outline on a tile. */
const markInGroupTarget = (node: HTMLElement, edge: ClosestEdge | null) => {
  if (node.classList.contains("hv-group-capture-item")) {
    if (edge) node.setAttribute("data-closest-edge", edge);
    else node.removeAttribute("data-closest-edge");
  } else if (edge) node.setAttribute("data-in-group-target", "true");
  else node.removeAttribute("data-in-group-target");
};

interface MemberProps {
  capture: Capture;
  groupId: string;
  colIndex: number;
  selected: boolean;
  isEditing: boolean;
  host: BoardCardHost;
  draggable: boolean;
  /** The capture's place in the group, which staggers the entry of a new group's captures. */
  order: number;
}

const orderStyle = (order: number) => ({ "--hv-member-index": order }) as CSSProperties;

function previewPicture(preview: LinkPreview | null | undefined): string | null {
  return preview?.imageUrl && !isRejectedPreviewImage(preview.imageUrl, preview) ? preview.imageUrl : null;
}

/** A capture's own video or audio file, which a tile without a picture plays. */
function playableFileUrl(capture: Capture): string | null {
  const mime = capture.mimeType ?? "";
  return capture.filePath && (mime.startsWith("video/") || mime.startsWith("audio/")) ? captureMediaUrl(capture) : null;
}

/** "Open in detail view" while editing: the editor saves and leaves, then the capture opens. */
function openFromEditor(captureId: string, host: BoardCardHost, prepareForUnmountRef: MutableRefObject<(() => void) | null>) {
  prepareForUnmountRef.current?.();
  host.stopEditing();
  host.openCapture(captureId);
}

const isTextAreaOrButton = (target: EventTarget) =>
  target instanceof Element && !!target.closest("textarea, button, [data-footnote-editor]");

/** Click, Enter or Space on a member: a link opens, a note starts editing, anything else opens. */
function activateMember(event: MouseEvent<HTMLElement> | KeyboardEvent<HTMLElement> | null, capture: Capture, kind: string, host: BoardCardHost) {
  if (Date.now() - host.boardDragEndAtRef.current < CLICK_AFTER_DRAG_MS) return;
  if (event && "button" in event && handleCardLinkClick(event as MouseEvent<HTMLElement>, event.currentTarget)) return;
  if (kind === "text") host.startEditing(capture.id);
  else host.openCapture(capture.id);
}

const GroupTile = memo(function GroupTile({ capture, groupId, colIndex, selected, isEditing, host, draggable, order }: MemberProps) {
  const preview = useStoredPreview(capture.id, capture.url) ?? null;
  const kind = cardKind(capture, preview);
  const element = useRef<HTMLDivElement | null>(null);
  useGroupMemberDrag({ element, captureId: capture.id, groupId, columnIndex: colIndex, enabled: draggable && !isEditing, onOver: markInGroupTarget });
  const editorDidMountRef = usePressOutsideEndsEditing(element, isEditing, capture, host);
  const prepareForUnmountRef = useRef<(() => void) | null>(null);
  const [pictureFailed, setPictureFailed] = useState(false);
  const picture = ownImageUrl(capture) ?? previewPicture(preview);
  const playable = picture === null ? playableFileUrl(capture) : null;
  const title = preview?.title || capture.title;
  const notes = capture.notes || (kind !== "social" && kind !== "image" && kind !== "file" ? (preview?.description ?? "") : "");
  const overlay = useTileOverlay(!isEditing);
  return (
    <>
      <div
        ref={element}
        className="hv-board-group-grid-item hv-compact-mini-card"
        style={orderStyle(order)}
        data-capture-id={capture.id}
        data-overlay-open={overlay.phase === "closed" ? undefined : ""}
        onPointerEnter={overlay.enterTile}
        onPointerLeave={overlay.leaveTile}
        onPointerDown={overlay.pressTile}
        data-card-id={capture.id}
        data-selected={selected ? "" : undefined}
        data-editing={isEditing ? "" : undefined}
        role="button"
        tabIndex={0}
        aria-label={title || "Open capture"}
        onClick={(event) => {
          event.stopPropagation();
          if (!isTextAreaOrButton(event.target)) activateMember(event, capture, kind, host);
        }}
        onKeyDown={(event) => {
          if (event.target !== event.currentTarget || (event.key !== "Enter" && event.key !== " ")) return;
          event.preventDefault();
          activateMember(event, capture, kind, host);
        }}
      >
        {picture && !pictureFailed ? <img src={displayMediaUrl(picture) ?? picture} alt="" draggable={false} loading="lazy" onError={() => setPictureFailed(true)} /> : null}
        {playable ? <FileMediaPlayer fileUrl={playable} mimeType={capture.mimeType} /> : null}
        {isEditing ? (
          <>
            <button
              type="button"
              className="hv-board-card-action"
              aria-label="Open in detail view"
              data-tooltip="Open in detail view"
              onClick={(event) => {
                event.stopPropagation();
                openFromEditor(capture.id, host, prepareForUnmountRef);
              }}
            >
              ↗
            </button>
            <BoardInlineEditor
              capture={capture}
              preview={preview}
              host={host}
              editorDidMountRef={editorDidMountRef}
              prepareForUnmountRef={prepareForUnmountRef}
            />
          </>
        ) : title || notes ? (
          <div className="px-2 py-1.5">
            {title ? <p className="hv-group-line-clamp font-medium text-hv-fg">{title}</p> : null}
            {notes ? <p className="hv-group-line-clamp text-hv-muted">{notes}</p> : null}
          </div>
        ) : null}
        {capture.footnote ? (
          <div className="border-t border-hv-border-subtle px-2 py-1.5">
            <p className="text-[10px] uppercase tracking-wide text-hv-muted">Your note</p>
            <p className="hv-group-line-clamp">{capture.footnote}</p>
          </div>
        ) : null}
      </div>
      {overlay.phase !== "closed" ? (
        <TileOverlay
          tile={element}
          capture={capture}
          preview={preview}
          picture={picture}
          kind={kind}
          groupId={groupId}
          colIndex={colIndex}
          host={host}
          state={overlay}
          onActivate={() => activateMember(null, capture, kind, host)}
        />
      ) : null}
    </>
  );
});

const GroupListItem = memo(function GroupListItem({ capture, groupId, colIndex, selected, isEditing, host, draggable, order }: MemberProps) {
  const stored = useStoredPreview(capture.id, capture.url);
  const preview = stored ?? null;
  const kind = cardKind(capture, preview);
  const element = useRef<HTMLDivElement | null>(null);
  useGroupMemberDrag({ element, captureId: capture.id, groupId, columnIndex: colIndex, enabled: draggable && !isEditing, onOver: markInGroupTarget });
  const editorDidMountRef = usePressOutsideEndsEditing(element, isEditing, capture, host);
  const prepareForUnmountRef = useRef<(() => void) | null>(null);
  const [appearing] = useState(() => host.recentlyCreatedIdsRef.current.has(capture.id));
  return (
    <div ref={element} className="hv-group-capture-item" style={orderStyle(order)} data-capture-id={capture.id}>
      <div
        className={`hv-board-group-item${appearing ? " hv-board-card--appear" : ""}`}
        data-card-id={capture.id}
        data-selected={selected ? "" : undefined}
        data-editing={isEditing ? "" : undefined}
        role={isEditing ? undefined : "article"}
        tabIndex={isEditing ? undefined : 0}
        aria-label={isEditing ? undefined : capture.title || "Open capture"}
        onClick={(event) => {
          event.stopPropagation();
          if (isTextAreaOrButton(event.target) || isEditing) return;
          activateMember(event, capture, kind, host);
        }}
        onKeyDown={(event) => {
          if (event.target !== event.currentTarget || isEditing || (event.key !== "Enter" && event.key !== " ")) return;
          event.preventDefault();
          activateMember(event, capture, kind, host);
        }}
      >
        <CaptureCardContent capture={capture} preview={preview} previewPending={stored === undefined} eager mediaOnly={isEditing} />
        {isEditing ? (
          <BoardInlineEditor
            capture={capture}
            preview={preview}
            host={host}
            editorDidMountRef={editorDidMountRef}
            prepareForUnmountRef={prepareForUnmountRef}
          />
        ) : (
          <FootnoteEditor capture={capture} editSignal={0} />
        )}
        <button
          type="button"
          className="hv-board-card-action"
          aria-label={kind === "text" || isEditing ? "Open in detail view" : "Edit title and notes"}
          data-tooltip={kind === "text" || isEditing ? "Open in detail view" : "Edit title and notes"}
          onClick={(event) => {
            event.stopPropagation();
            if (isEditing) openFromEditor(capture.id, host, prepareForUnmountRef);
            else if (kind === "text") host.openCapture(capture.id);
            else host.startEditing(capture.id);
          }}
        >
          {kind === "text" || isEditing ? "↗" : "✎"}
        </button>
      </div>
    </div>
  );
});

// ---- Glow ----

/** The members' previews' pictures, read together so the group renders once when any arrives. */
function useMemberPictures(captures: readonly Capture[]): string[] {
  const store = useHalviCache().previewStore;
  const ids = captures.map((capture) => capture.id).join(",");
  const subscribe = useCallback(
    (listener: () => void) => {
      const stops = ids.split(",").map((id) => store.subscribe(id, listener));
      return () => stops.forEach((stop) => stop());
    },
    [store, ids],
  );
  const signature = useSyncExternalStore(subscribe, () =>
    captures
      .map((capture) => ownImageUrl(capture) ?? previewPicture(store.get(capture.id)) ?? "")
      .filter(Boolean)
      .filter((url, index, all) => all.indexOf(url) === index)
      .slice(0, MAX_GLOW_SOURCES)
      .join("\n"),
  );
  return signature ? signature.split("\n") : [];
}

// ---- The card ----

export interface BoardGroupCardProps {
  groupId: string;
  captures: Capture[];
  colIndex: number;
  selectedId: string | null;
  editingCaptureId: string | null;
  host: BoardCardHost;
  onRequestDeleteGroup: (groupId: string, captureCount: number) => void;
}

const prefersReducedMotion = () => window.matchMedia?.("(prefers-reduced-motion: reduce)").matches ?? false;
const VIEW_SWITCH_MS = 250;

export const BoardGroupCard = memo(function BoardGroupCard({ groupId, captures, colIndex, selectedId, editingCaptureId, host, onRequestDeleteGroup }: BoardGroupCardProps) {
  const { getGroupViewMode, setGroupViewMode } = useBoardView();
  const { ungroupAll } = useBoardActions();
  const { openGroup } = useNavigationActions();
  const being = isGroupBeingMade(groupId);
  // The stored names read the wrong way round (`compact` is the two columns of tiles, `grid` the
  // list), but they are what the data server keeps, so they stay.
  const viewMode: GroupViewMode = getGroupViewMode(groupId);
  const { ref: nearRef, isNearViewport } = useNearViewport<HTMLElement>();
  const cardRef = useRef<HTMLElement | null>(null);
  const headerRef = useRef<HTMLElement | null>(null);
  const bodyRef = useRef<HTMLDivElement | null>(null);
  const setCard = useCallback(
    (node: HTMLElement | null) => {
      cardRef.current = node;
      nearRef(node);
    },
    [nearRef],
  );
  useBoardCardDrag({ element: cardRef, handle: headerRef, cardId: groupId, itemType: "group", columnIndex: colIndex, enabled: !being });
  useGroupAreaDrop(bodyRef, groupId, !being && viewMode === "compact");
  const [appearing] = useState(() => host.recentlyCreatedIdsRef.current.has(groupId));

  const previewStore = useHalviCache().previewStore;
  const pictures = useMemberPictures(captures);
  const glows = useGlowImages(isNearViewport ? pictures : []);
  // Measured once the glow images are drawn.
  const dark = useDarkGlow(cardRef, glows.length > 0 ? pictures : []);

  // The old height is kept through the switch and then eased to the new one.
  const switchFrom = useRef<number | null>(null);
  const toggleView = () => {
    if (being) return;
    if (!prefersReducedMotion() && bodyRef.current) switchFrom.current = bodyRef.current.getBoundingClientRect().height;
    setGroupViewMode(groupId, viewMode === "grid" ? "compact" : "grid");
  };
  useLayoutEffect(() => {
    const body = bodyRef.current;
    const from = switchFrom.current;
    switchFrom.current = null;
    if (!body || from === null) return;
    const to = body.getBoundingClientRect().height;
    body.animate([{ opacity: 0 }, { opacity: 1 }], { duration: 180, easing: "ease-out" });
    if (Math.abs(to - from) > 2) {
      body.animate([{ height: `${from}px`, overflow: "hidden" }, { height: `${to}px`, overflow: "hidden" }], {
        duration: VIEW_SWITCH_MS,
        easing: "cubic-bezier(0.22, 1, 0.36, 1)",
      });
    }
  }, [viewMode]);

  // After an in-group drag, the members slide to their new places.
  const memberOrder = captures.map((capture) => capture.id).join(",");
  useLayoutEffect(() => slideMembersFromNotedPlaces(groupId, cardRef.current), [groupId, memberOrder]);

  const fallback = groupFallbackTitle(captures.length);
  const selected = captures.some((capture) => capture.id === selectedId);
  const member = (capture: Capture, order: number) => ({
    capture,
    order,
    groupId,
    colIndex,
    selected: capture.id === selectedId,
    isEditing: capture.id === editingCaptureId,
    host,
    draggable: !being,
  });

  let body: ReactNode;
  if (viewMode === "grid") {
    body = (
      <div ref={bodyRef} className="hv-board-group-items">
        {captures.map((capture, index) => (
          <GroupListItem key={capture.id} {...member(capture, index)} />
        ))}
      </div>
    );
  } else {
    const { left, right } = balancedTiles(captures.map((capture) => tileWeight(tileContentOf(capture, previewStore.get(capture.id)))));
    body = (
      <div ref={bodyRef} className="hv-board-group-grid" data-group-area={groupId}>
        {[left, right].map((indexes, side) => (
          <div key={side} className="hv-board-group-grid-column">
            {indexes.map((index) => (
              <GroupTile key={captures[index]!.id} {...member(captures[index]!, index)} />
            ))}
          </div>
        ))}
      </div>
    );
  }

  const toggleLabel = viewMode === "grid" ? "Collapse group" : "Expand group";
  return (
    <GroupContextMenu
      groupId={groupId}
      dropId={`group:${groupId}`}
      colIndex={colIndex}
      captureCount={captures.length}
      onUngroupAll={(id) => void ungroupAll(id)}
      onRequestDeleteGroup={onRequestDeleteGroup}
    >
      <article
        ref={setCard}
        className={`hv-board-card hv-board-group-card${appearing ? " hv-board-group-card--appear" : ""}`}
        data-card-id={`group:${groupId}`}
        data-group-id={groupId}
        data-view-mode={viewMode}
        data-selected={selected ? "" : undefined}
        data-dark-glow={dark ? "" : undefined}
        data-being-made={being ? "" : undefined}
      >
        {glows.map((glow) => (
          <img key={glow} className="hv-card-glow" src={glow} alt="" aria-hidden draggable={false} data-group-glow />
        ))}
        <header
          ref={headerRef}
          className="hv-group-header"
          onDoubleClick={() => {
            if (!being && Date.now() - host.boardDragEndAtRef.current >= CLICK_AFTER_DRAG_MS) openGroup(groupId);
          }}
        >
          <span aria-hidden className="h-2 w-2 flex-none rounded-full bg-hv-accent" />
          <GroupTitle groupRootId={groupId} fallbackLabel={fallback} />
          <span className="rounded-full bg-hv-highlight px-1.5 text-[11px] text-hv-muted" data-group-count>
            {captures.length}
          </span>
          <span className="flex-1" />
          <button
            type="button"
            className="hv-group-toggle rounded px-1 text-hv-muted hover:bg-hv-highlight"
            aria-label={toggleLabel}
            data-tooltip={toggleLabel}
            disabled={being}
            onPointerDown={(event) => event.stopPropagation()}
            onClick={(event) => {
              event.stopPropagation();
              toggleView();
            }}
          >
            <span aria-hidden className="hv-group-toggle-chevron">
              ›
            </span>
          </button>
        </header>
        <div className="relative">{body}</div>
      </article>
    </GroupContextMenu>
  );
});

/** What a tile shows, for balancing. */
function tileContentOf(capture: Capture, preview: LinkPreview | null | undefined) {
  return {
    hasPicture: (ownImageUrl(capture) ?? previewPicture(preview)) !== null,
    hasText: !!(capture.title.trim() || capture.notes.trim() || preview?.title?.trim() || preview?.description?.trim()),
    hasFootnote: !!capture.footnote?.trim(),
  };
}
