// What a panel inside the detail overlay can ask of it.
import { createContext, useContext } from "react";

export interface DetailOverlayValue {
  close: () => void;
  toggleFullscreen: () => void;
  isFullscreen: boolean;
}

export const DetailOverlayContext = createContext<DetailOverlayValue | null>(null);

/** The enclosing overlay, or null outside one. */
export function useDetailOverlay(): DetailOverlayValue | null {
  return useContext(DetailOverlayContext);
}
