// Tooltips the page draws for elements marked `data-tooltip`: shown once the pointer has rested on
// one, gone at a press, a key, a scroll or when the pointer leaves, and always the element's current
// text. The engine's own title tooltips in WebKitGTK stayed on screen through the click and kept the
// text they were first shown with, even after the button's label had changed.

export const TOOLTIP_DELAY_MS = 500;
const GAP_PX = 6;
const EDGE_PX = 4;

export function installTooltips(doc: Document = document): () => void {
  let anchor: HTMLElement | null = null;
  // The element last pressed: it shows no tooltip again until the pointer has left it.
  let pressed: HTMLElement | null = null;
  let timer: ReturnType<typeof setTimeout> | undefined;
  let tip: HTMLElement | null = null;
  let watcher: MutationObserver | null = null;

  const hide = () => {
    clearTimeout(timer);
    timer = undefined;
    watcher?.disconnect();
    watcher = null;
    tip?.remove();
    tip = null;
  };

  const place = (element: HTMLElement, shown: HTMLElement) => {
    const target = element.getBoundingClientRect();
    const own = shown.getBoundingClientRect();
    const view = doc.documentElement;
    const below = target.bottom + GAP_PX;
    const top = below + own.height <= view.clientHeight - EDGE_PX ? below : Math.max(EDGE_PX, target.top - GAP_PX - own.height);
    const centred = target.left + target.width / 2 - own.width / 2;
    const left = Math.min(Math.max(EDGE_PX, centred), Math.max(EDGE_PX, view.clientWidth - EDGE_PX - own.width));
    shown.style.transform = `translate(${Math.round(left)}px, ${Math.round(top)}px)`;
  };

  const show = (element: HTMLElement) => {
    const text = element.dataset.tooltip ?? "";
    if (!element.isConnected || text.trim() === "") return;
    const shown = doc.createElement("div");
    shown.className = "hv-tooltip";
    shown.setAttribute("role", "tooltip");
    shown.setAttribute("data-tooltip-shown", "");
    shown.textContent = text;
    doc.body.appendChild(shown);
    place(element, shown);
    tip = shown;
    // A label that changes while shown (a toggle's) is followed; an element that goes takes its tooltip along.
    watcher = new MutationObserver(() => {
      const now = element.dataset.tooltip ?? "";
      if (!element.isConnected || now.trim() === "") {
        hide();
        return;
      }
      // Only a change of text is written, or the tooltip's own change would call this again.
      if (shown.textContent === now) return;
      shown.textContent = now;
      place(element, shown);
    });
    watcher.observe(element, { attributes: true, attributeFilter: ["data-tooltip"] });
    watcher.observe(doc.body, { childList: true, subtree: true });
  };

  const onOver = (event: PointerEvent) => {
    const element = event.target instanceof Element ? event.target.closest<HTMLElement>("[data-tooltip]") : null;
    if (element === anchor) return;
    hide();
    anchor = element;
    if (element && element !== pressed) timer = setTimeout(() => show(element), TOOLTIP_DELAY_MS);
  };
  const onOut = (event: PointerEvent) => {
    if (!anchor || (event.relatedTarget instanceof Node && anchor.contains(event.relatedTarget))) return;
    if (pressed === anchor) pressed = null;
    hide();
    anchor = null;
  };
  const onPress = () => {
    pressed = anchor;
    hide();
  };

  doc.addEventListener("pointerover", onOver, true);
  doc.addEventListener("pointerout", onOut, true);
  doc.addEventListener("pointerdown", onPress, true);
  doc.addEventListener("keydown", onPress, true);
  doc.addEventListener("wheel", hide, { capture: true, passive: true });
  doc.addEventListener("scroll", hide, true);
  return () => {
    hide();
    doc.removeEventListener("pointerover", onOver, true);
    doc.removeEventListener("pointerout", onOut, true);
    doc.removeEventListener("pointerdown", onPress, true);
    doc.removeEventListener("keydown", onPress, true);
    doc.removeEventListener("wheel", hide, { capture: true });
    doc.removeEventListener("scroll", hide, true);
  };
}
