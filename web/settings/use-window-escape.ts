// Escape anywhere in the window closes the panel and its export dialog alike. It is taken in the
// capture phase, so a detail overlay open beneath, which leaves handled Escapes alone, stays open.
import { useEffect } from "react";

export function useWindowEscape(active: boolean, onEscape: () => void): void {
  useEffect(() => {
    if (!active) return;
    const onKeyDown = (event: KeyboardEvent) => {
      if (event.key !== "Escape") return;
      event.preventDefault();
      onEscape();
    };
    window.addEventListener("keydown", onKeyDown, true);
    return () => window.removeEventListener("keydown", onKeyDown, true);
  }, [active, onEscape]);
}
