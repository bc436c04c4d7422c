// The full card that opens over a group's tile after a moment of hovering, as wide as the group, so
// a small tile can be read whole; it closes shortly after the pointer leaves both.
import { draggable } from "@atlaskit/pragmatic-drag-and-drop/element/adapter";
import { useCallback, useEffect, useLayoutEffect, useRef, useState, type RefObject } from "react";
import { createPortal } from "react-dom";
import type { Capture, LinkPreview } from "../../foundation/records";
import type { BoardCardHost } from "../cards/board-capture-card";
import { CaptureCardContent } from "../cards/capture-card-content";
import { FootnoteEditor } from "../cards/footnote-editor";
import { useGlowImage } from "../cards/glow";
import type { CardDragData } from "./use-card-drag";

export const OVERLAY_OPEN_MS = 600;
const OVERLAY_LEAVE_MS = 80;
const OVERLAY_FADE_MS = 150;
const OVERLAY_REMOVE_MS = 250;
const ROOM_BELOW_PX = 200;

const anyDragRuns = () => document.querySelector("[data-is-dragging], [data-board-dragging]") !== null;

/**
 * The hover state of one tile: `open` once the pointer has rested 600 ms, and the handlers the
 * tile and its overlay call.
 */
export function useTileOverlay(enabled: boolean) {
  const [phase, setPhase] = useState<"closed" | "open" | "closing">("closed");
  const openTimer = useRef<ReturnType<typeof setTimeout> | null>(null);
  const closeTimer = useRef<ReturnType<typeof setTimeout> | null>(null);
  const hovered = useRef({ tile: false, overlay: false });
  const dragging = useRef(false);

  const clear = (timer: typeof openTimer) => {
    if (timer.current !== null) clearTimeout(timer.current);
    timer.current = null;
  };
  useEffect(
    () => () => {
      clear(openTimer);
      clear(closeTimer);
    },
    [],
  );

  const close = useCallback(() => {
    clear(openTimer);
    clear(closeTimer);
    setPhase((now) => (now === "closed" ? now : "closing"));
    closeTimer.current = setTimeout(() => setPhase("closed"), OVERLAY_REMOVE_MS);
  }, []);

  const leave = useCallback(
    (part: "tile" | "overlay") => {
      hovered.current[part] = false;
      clear(openTimer);
      if (dragging.current) return;
      clear(closeTimer);
      closeTimer.current = setTimeout(() => {
        if (!hovered.current.tile && !hovered.current.overlay) close();
      }, OVERLAY_LEAVE_MS);
    },
    [close],
  );

  return {
    phase,
    enterTile: () => {
      hovered.current.tile = true;
      if (phase !== "closed") {
        clear(closeTimer);
        if (phase === "closing") setPhase("open");
        return;
      }
      if (!enabled || anyDragRuns()) return;
      clear(openTimer);
      openTimer.current = setTimeout(() => {
        openTimer.current = null;
        setPhase("open");
      }, OVERLAY_OPEN_MS);
    },
    leaveTile: () => leave("tile"),
    pressTile: () => clear(openTimer),
    enterOverlay: () => {
      hovered.current.overlay = true;
      clear(closeTimer);
      setPhase((now) => (now === "closing" ? "open" : now));
    },
    leaveOverlay: () => leave("overlay"),
    setDragging: (value: boolean) => (dragging.current = value),
    close,
  };
}

type OverlayState = ReturnType<typeof useTileOverlay>;

/** Where the overlay stands: over the group, from the tile's top, or ending at its bottom when the list has no room below. */
function overlayPlace(tile: HTMLElement) {
  const tileBox = tile.getBoundingClientRect();
  const across = (tile.closest(".hv-board-group-card") ?? tile).getBoundingClientRect();
  const list = tile.closest(".hv-board-slot-cards")?.getBoundingClientRect();
  const listTop = list?.top ?? 0;
  const listBottom = list?.bottom ?? window.innerHeight;
  if (listBottom - tileBox.bottom > ROOM_BELOW_PX) return { left: across.left, width: across.width, top: Math.max(tileBox.top, listTop) };
  return { left: across.left, width: across.width, bottom: window.innerHeight - Math.min(tileBox.bottom, listBottom) };
}

export function TileOverlay({
  tile,
  capture,
  preview,
  picture,
  kind,
  groupId,
  colIndex,
  host,
  state,
  onActivate,
}: {
  tile: RefObject<HTMLElement | null>;
  capture: Capture;
  preview: LinkPreview | null;
  picture: string | null;
  kind: string;
  groupId: string;
  colIndex: number;
  host: BoardCardHost;
  state: OverlayState;
  onActivate: () => void;
}) {
  const element = useRef<HTMLDivElement | null>(null);
  const [place] = useState(() => (tile.current ? overlayPlace(tile.current) : null));
  const glow = useGlowImage(picture);

  // It shows once its pictures are decoded, rising 4 px into place.
  useLayoutEffect(() => {
    const node = element.current;
    if (!node) return;
    let live = true;
    const images = [...node.querySelectorAll("img")];
    void Promise.all(images.map((image) => image.decode().catch(() => undefined))).then(() => {
      if (!live) return;
      node.style.opacity = "1";
      node.animate(
        [
          { opacity: 0, transform: "translateY(4px) scale(0.98)" },
          { opacity: 1, transform: "none" },
        ],
        { duration: 250, easing: "ease-out" },
      );
    });
    return () => {
      live = false;
    };
  }, []);

  useEffect(() => {
    const node = element.current;
    if (!node || state.phase !== "closing") return;
    node.animate([{ opacity: 1 }, { opacity: 0 }], { duration: OVERLAY_FADE_MS, fill: "forwards" });
  }, [state.phase]);

  // Dragging the overlay drags the tile.
  const { setDragging, close } = state;
  useEffect(() => {
    const node = element.current;
    if (!node) return;
    return draggable({
      element: node,
      getInitialData: (): CardDragData => ({ type: "card", cardId: capture.id, itemType: "capture", columnIndex: colIndex, groupId }),
      onDragStart: () => {
        setDragging(true);
        tile.current?.setAttribute("data-is-dragging", "true");
      },
      onDrop: () => {
        setDragging(false);
        close();
      },
    });
  }, [capture.id, colIndex, groupId, tile, setDragging, close]);

  if (!place) return null;
  const opensDetail = kind === "text";
  return createPortal(
    <div
      ref={element}
      className="hv-board-card hv-group-hover-overlay"
      data-overlay-for={capture.id}
      style={{ position: "fixed", zIndex: 60, opacity: 0, ...place }}
      onPointerEnter={state.enterOverlay}
      onPointerLeave={state.leaveOverlay}
      onClick={(event) => {
        if (event.target instanceof Element && event.target.closest("button, textarea, input, [data-footnote-editor]")) return;
        state.close();
        onActivate();
      }}
    >
      {glow ? <img className="hv-card-glow" src={glow} alt="" aria-hidden draggable={false} /> : null}
      <div className="relative">
        <CaptureCardContent capture={capture} preview={preview} eager />
        <FootnoteEditor capture={capture} editSignal={0} />
      </div>
      <button
        type="button"
        className="hv-board-card-action"
        aria-label={opensDetail ? "Open in detail view" : "Edit title and notes"}
        data-tooltip={opensDetail ? "Open in detail view" : "Edit title and notes"}
        onClick={(event) => {
          event.stopPropagation();
          state.close();
          if (opensDetail) host.openCapture(capture.id);
          else host.startEditing(capture.id);
        }}
      >
        {opensDetail ? "↗" : "✎"}
      </button>
    </div>,
    document.body,
  );
}
