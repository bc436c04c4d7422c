// What a card may ask of the board; apart from the card, so the editor pieces it uses can name it.
import type { MutableRefObject } from "react";
import type { ResolvedLayout } from "./display-layout";

/** What the board hands every card; one stable object, so cards stay memoised. */
export interface BoardCardHost {
  openCapture: (captureId: string) => void;
  startEditing: (captureId: string) => void;
  stopEditing: () => void;
  deleteCapture: (captureId: string) => void;
  archiveCapture: (captureId: string) => void;
  layoutSaved: (captureId: string, layout: ResolvedLayout) => void;
  boardDragEndAtRef: MutableRefObject<number>;
  recentlyCreatedIdsRef: MutableRefObject<Set<string>>;
}
