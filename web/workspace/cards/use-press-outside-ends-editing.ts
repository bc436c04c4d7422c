// Inline editing on the board ends with a press anywhere outside the editing card (a board card, a
// group tile or a group list card); the press goes no further.
import { useEffect, useRef, type MutableRefObject, type RefObject } from "react";
import type { Capture } from "../../foundation/records";
import { cardKind } from "../model/capture-source";
import type { BoardCardHost } from "./board-card-host";

const isBlankTitle = (title: string) => title.trim() === "" || title.trim() === "Untitled capture";

/**
 * Ends editing on a press outside `card` while `isEditing`. Answers the ref to hand the editor as
 * `editorDidMountRef`: an editor that mounted removes an empty note itself, so only an empty note
 * whose editor never loaded is archived here.
 */
export function usePressOutsideEndsEditing(
  card: RefObject<HTMLElement | null>,
  isEditing: boolean,
  capture: Capture,
  host: BoardCardHost,
): MutableRefObject<boolean> {
  const latest = useRef({ capture, host });
  latest.current = { capture, host };
  const editorDidMountRef = useRef(false);
  useEffect(() => {
    if (!isEditing) return;
    const onPress = (event: MouseEvent) => {
      if (card.current?.contains(event.target as Node)) return;
      event.stopPropagation();
      event.preventDefault();
      const { capture: current, host: currentHost } = latest.current;
      currentHost.stopEditing();
      if (editorDidMountRef.current) return;
      const plainText = !current.url && !current.filePath && cardKind(current, null) === "text";
      if (plainText && isBlankTitle(current.title) && current.notes.trim() === "") currentHost.deleteCapture(current.id);
    };
    window.addEventListener("mousedown", onPress, true);
    return () => {
      window.removeEventListener("mousedown", onPress, true);
      editorDidMountRef.current = false;
    };
  }, [card, isEditing]);
  return editorDidMountRef;
}
