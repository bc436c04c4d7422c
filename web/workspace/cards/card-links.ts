// Links inside a card (in notes) open in the user's browser, and only when they are absolute web or
// mail addresses; anything else does nothing, so a note can never navigate the page.
import { openExternal } from "../../foundation/shell-utils";

const OPENABLE = new Set(["http:", "https:", "mailto:"]);

export function openableLink(href: string | null | undefined): string | null {
  if (!href) return null;
  try {
    const url = new URL(href);
    return OPENABLE.has(url.protocol) ? url.href : null;
  } catch {
    return null;
  }
}

/** The link a click landed on inside `container`, if any; the browser's own following is stopped. */
export function takeLinkClick(event: { target: EventTarget | null; preventDefault: () => void }, container: Element): string | null | undefined {
  const target = event.target instanceof Element ? event.target.closest("a[href]") : null;
  if (!target || !container.contains(target)) return undefined;
  event.preventDefault();
  return openableLink(target.getAttribute("href"));
}

/** Handles a click on a link inside the card; answers whether the click was on a link at all. */
export function handleCardLinkClick(event: { target: EventTarget | null; preventDefault: () => void }, container: Element): boolean {
  const link = takeLinkClick(event, container);
  if (link === undefined) return false;
  if (link) void openExternal(link);
  return true;
}
