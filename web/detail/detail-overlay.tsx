// The modal layer the capture detail opens in: it zooms out of the card that was clicked and back
// into it when closed, and closes on Escape, the close button or a click on the backdrop.
import { Maximize2, Minimize2, X } from "lucide-react";
import { useCallback, useEffect, useLayoutEffect, useMemo, useRef, useState, type MouseEvent, type ReactNode } from "react";
import { createPortal } from "react-dom";
import { useShallow } from "zustand/react/shallow";
import { useAppStore } from "../foundation/app-store";
import { useFocusTrap } from "../foundation/use-focus-trap";
import { isDesktopShell, loadInvoke } from "../foundation/use-shell-browser";
import { DetailOverlayContext, type DetailOverlayValue } from "./detail-overlay-context";
import { DETAIL_BROWSER_ID } from "./use-shell-browser";

export const OPEN_FROM_CARD_MS = 300;
export const OPEN_PLAIN_MS = 250;
export const CLOSE_TO_CARD_MS = 250;
export const CLOSE_PLAIN_MS = 200;
/** onClose comes at the latest this long after closing starts, transition end or not. */
export const CLOSE_SAFETY_MS = 350;

const EASE_OUT = "cubic-bezier(0.16, 1, 0.3, 1)";
const EASE_IN = "cubic-bezier(0.4, 0, 1, 1)";
const transition = (ms: number, ease: string) => `transform ${ms}ms ${ease}, opacity ${ms}ms ${ease}`;

type Phase = "entering" | "open" | "exiting";

export interface DetailOverlayProps {
  children: ReactNode;
  /** Called once, when the overlay has finished closing. */
  onClose: () => void;
  /** Where the overlay is drawn; the document body when not given. */
  portalTarget?: Element | null;
  /** Closes the embedded page as the closing animation starts, so it does not stand over it. */
  closeEmbeddedPage?: () => void;
  /** The dialog's name for assistive technology: what is open in it. */
  label?: string;
}

function originCard(originCardId: string | null): HTMLElement | null {
  if (originCardId === null) return null;
  return document.querySelector<HTMLElement>(`[data-card-id="${CSS.escape(originCardId)}"]`);
}

/** The transform that lays the panel over the card. */
function towardsCard(card: HTMLElement, panel: HTMLElement): string {
  const c = card.getBoundingClientRect();
  const p = panel.getBoundingClientRect();
  const dx = c.left + c.width / 2 - (p.left + p.width / 2);
  const dy = c.top + c.height / 2 - (p.top + p.height / 2);
  return `translate(${dx}px, ${dy}px) scale(${c.width / p.width}, ${c.height / p.height})`;
}

function setCornerRadius(radius: number): void {
  void loadInvoke()
    .then((invoke) => invoke("webview_set_corner_radius", { id: DETAIL_BROWSER_ID, radius }))
    .catch(() => {});
}

export function DetailOverlay({ children, onClose, portalTarget, closeEmbeddedPage, label = "Capture" }: DetailOverlayProps) {
  const { originCardId, isFullscreen, toggleFullscreen, setDrawerContent } = useAppStore(
    useShallow((state) => ({
      originCardId: state.originCardId,
      isFullscreen: state.isDetailFullscreen,
      toggleFullscreen: state.toggleDetailFullscreen,
      setDrawerContent: state.setDrawerContent,
    })),
  );
  const [phase, setPhase] = useState<Phase>("entering");
  const phaseRef = useRef<Phase>("entering");
  const closedRef = useRef(false);
  const panelRef = useRef<HTMLDivElement | null>(null);
  // Tab stays among the panel and its buttons; closing gives the focus back to where it was.
  const trapRef = useFocusTrap<HTMLDivElement>(true);
  const latest = useRef({ onClose, closeEmbeddedPage, originCardId });
  latest.current = { onClose, closeEmbeddedPage, originCardId };

  const moveTo = useCallback((next: Phase) => {
    phaseRef.current = next;
    setPhase(next);
  }, []);

  const finish = useCallback(() => {
    if (closedRef.current) return;
    closedRef.current = true;
    latest.current.onClose();
  }, []);

  useEffect(() => {
    setDrawerContent(null);
    document.body.style.overflow = "hidden";
    return () => {
      document.body.style.overflow = "";
    };
  }, [setDrawerContent]);

  useEffect(() => {
    if (isDesktopShell()) setCornerRadius(isFullscreen ? 12 : 16);
  }, [isFullscreen]);

  // Opening: from the card when it is on screen, else a small zoom.
  useLayoutEffect(() => {
    const panel = panelRef.current;
    if (!panel) return;
    const card = originCard(latest.current.originCardId);
    const style = panel.style;
    style.willChange = "transform, opacity";
    style.transition = "none";
    style.transform = card ? towardsCard(card, panel) : "scale(0.95)";
    style.opacity = card ? "0.5" : "0";
    void panel.offsetWidth;
    style.transition = card ? transition(OPEN_FROM_CARD_MS, EASE_OUT) : transition(OPEN_PLAIN_MS, EASE_OUT);
    style.transform = card ? "translate(0, 0) scale(1, 1)" : "scale(1)";
    style.opacity = "1";
    const opened = (event: TransitionEvent) => {
      if (event.target !== panel || phaseRef.current !== "entering") return;
      panel.removeEventListener("transitionend", opened);
      style.willChange = style.transition = style.transform = style.opacity = "";
      moveTo("open");
      // The embedded page measures its placeholder again where the panel came to rest.
      window.dispatchEvent(new Event("resize"));
    };
    panel.addEventListener("transitionend", opened);
    return () => panel.removeEventListener("transitionend", opened);
  }, [moveTo]);

  const close = useCallback(() => {
    if (closedRef.current || phaseRef.current === "exiting") return;
    if (phaseRef.current === "entering") return finish();
    moveTo("exiting");
    latest.current.closeEmbeddedPage?.();
    const panel = panelRef.current;
    if (!panel) return finish();
    const card = originCard(latest.current.originCardId);
    const style = panel.style;
    style.willChange = "transform, opacity";
    style.transition = card ? transition(CLOSE_TO_CARD_MS, EASE_IN) : transition(CLOSE_PLAIN_MS, EASE_IN);
    style.transform = card ? towardsCard(card, panel) : "scale(0.95)";
    style.opacity = card ? "0.3" : "0";
    const safety = setTimeout(finish, CLOSE_SAFETY_MS);
    panel.addEventListener(
      "transitionend",
      (event) => {
        if (event.target !== panel) return;
        clearTimeout(safety);
        finish();
      },
    );
  }, [finish, moveTo]);

  // Escape closes, unless a palette, dialog or editor popup has already taken it.
  useEffect(() => {
    const onKeyDown = (event: KeyboardEvent) => {
      if (event.key !== "Escape" || event.defaultPrevented) return;
      event.preventDefault();
      close();
    };
    window.addEventListener("keydown", onKeyDown);
    return () => window.removeEventListener("keydown", onKeyDown);
  }, [close]);

  const onBackdropClick = useCallback(
    (event: MouseEvent<HTMLDivElement>) => {
      if (event.target === event.currentTarget) close();
    },
    [close],
  );

  const value = useMemo<DetailOverlayValue>(() => ({ close, toggleFullscreen, isFullscreen }), [close, toggleFullscreen, isFullscreen]);

  const overlay = (
    <div
      className="hv-detail-backdrop absolute inset-0 z-50 flex items-center justify-center bg-black/30 backdrop-blur-sm transition-opacity duration-200"
      style={{ opacity: phase === "exiting" ? 0 : 1 }}
      data-detail-phase={phase}
      onClick={onBackdropClick}
    >
      <div
        ref={trapRef}
        role="dialog"
        aria-modal="true"
        aria-label={label}
        className={isFullscreen ? "relative h-full w-full" : "relative h-[92%] w-[92%]"}
      >
        <div
          ref={panelRef}
          data-detail-overlay-panel=""
          className={`flex h-full w-full flex-col overflow-hidden bg-hv-surface shadow-2xl ${isFullscreen ? "rounded-none" : "rounded-2xl"}`}
        >
          <DetailOverlayContext.Provider value={value}>{children}</DetailOverlayContext.Provider>
        </div>
        <div
          className={
            isFullscreen
              ? "absolute right-3 top-3 flex flex-row gap-2"
              : "absolute top-0 -right-10 flex flex-col gap-2"
          }
        >
          <OverlayButton label={isFullscreen ? "Exit fullscreen" : "Enter fullscreen"} onClick={toggleFullscreen}>
            {isFullscreen ? <Minimize2 size={16} /> : <Maximize2 size={16} />}
          </OverlayButton>
          <OverlayButton label="Close" onClick={close}>
            <X size={16} />
          </OverlayButton>
        </div>
      </div>
    </div>
  );
  return createPortal(overlay, portalTarget ?? document.body);
}

function OverlayButton({ label, onClick, children }: { label: string; onClick: () => void; children: ReactNode }) {
  return (
    <button
      type="button"
      aria-label={label}
      data-tooltip={label}
      onClick={onClick}
      className="flex h-8 w-8 items-center justify-center rounded-lg bg-black/50 text-white hover:bg-black/70"
    >
      {children}
    </button>
  );
}
