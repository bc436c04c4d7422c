// While the inbox panel's width slides, the main content keeps the width it has with the panel
// closed, so the board in it is laid out again (and its cards' and columns' resize observers run)
// once, when the slide has ended, instead of in every frame of it. Opening, the panel pushes the
// board's right edge out of the window until then; closing, the board takes its wider layout at once
// and the panel uncovers it. The window clips what is pushed out (`.hv-window` is overflow: clip).
import { useEffect, useLayoutEffect, useRef, type RefObject } from "react";
import { INBOX_PANEL_WIDTH, INBOX_SLIDE_MS } from "../inbox/inbox-rules";

/** After the panel's last frame, when its transitionend did not come first. */
const RELEASE_MARGIN_MS = 100;

export function useWidthHeldWhileInboxSlides(mainRef: RefObject<HTMLElement | null>, inboxShown: boolean): void {
  // The width as last laid out, read by a resize observer after layout: taking it when the panel
  // starts to move would lay the whole page out first.
  const laidOutWidth = useRef<number | null>(null);
  const heldWidth = useRef<number | null>(null);
  const wasShown = useRef(inboxShown);

  useEffect(() => {
    const main = mainRef.current;
    if (!main || typeof ResizeObserver === "undefined") return;
    const observer = new ResizeObserver(([entry]) => {
      if (heldWidth.current === null) laidOutWidth.current = entry?.borderBoxSize?.[0]?.inlineSize ?? main.offsetWidth;
    });
    observer.observe(main);
    return () => observer.disconnect();
  }, [mainRef]);

  useLayoutEffect(() => {
    const main = mainRef.current;
    if (wasShown.current === inboxShown || !main) return;
    wasShown.current = inboxShown;
    // Turning back partway keeps the width already held: it is the one without the panel either way.
    const width = heldWidth.current ?? (laidOutWidth.current ?? main.offsetWidth) + (inboxShown ? 0 : INBOX_PANEL_WIDTH);
    heldWidth.current = width;
    main.style.flex = "none";
    main.style.width = `${width}px`;
    // Its own layer while it moves, so each frame moves the layer instead of painting every card again.
    main.style.willChange = "transform";

    const release = () => {
      heldWidth.current = null;
      // The observer hears nothing when the width let go is the one held (closing).
      laidOutWidth.current = width - (inboxShown ? INBOX_PANEL_WIDTH : 0);
      main.style.removeProperty("flex");
      main.style.removeProperty("width");
      main.style.removeProperty("will-change");
    };
    const ended = (event: TransitionEvent) => {
      if (event.propertyName === "width" && event.target instanceof Element && event.target.matches("[data-inbox-shown]")) release();
    };
    window.addEventListener("transitionend", ended);
    const fallback = setTimeout(release, INBOX_SLIDE_MS + RELEASE_MARGIN_MS);
    return () => {
      window.removeEventListener("transitionend", ended);
      clearTimeout(fallback);
    };
  }, [mainRef, inboxShown]);
}
