// Pasting outside any field makes captures: pictures and files one each, text and short formatted
// passages one, at the bottom of the column the pointer is over.
import { useEffect } from "react";
import { sanitizeHtml } from "../../detail/markdown";
import { isEditableTarget } from "../../foundation/editable-target";
import { useNavigationData, useNavigationView } from "../../foundation/navigation-provider";
import { useLatest } from "../../foundation/use-latest";
import { useBoardActions, useBoardRefs } from "../model/board-provider";
import { parseClipboardData } from "./clipboard";
import { createAll } from "./intake-actions";
import { dropColumn, hasPasteContent, pasteRequests } from "./intake-rules";
import { clipboardImage } from "./shell-clipboard";

export function usePasteCapture() {
  const board = useBoardActions();
  const { hoveredColumnIndexRef } = useBoardRefs();
  const { captureViewMode } = useNavigationView();
  const { captureProjectId } = useNavigationData();
  const latest = useLatest({ board, captureViewMode, captureProjectId });

  useEffect(() => {
    const onPaste = (event: ClipboardEvent) => {
      const { board: actions, captureViewMode: view, captureProjectId: projectId } = latest.current;
      if (event.defaultPrevented || isEditableTarget(document.activeElement) || projectId === "" || !event.clipboardData) return;
      const content = parseClipboardData(event.clipboardData);
      const onBoard = view === "board";
      const targetColumn = onBoard ? dropColumn(hoveredColumnIndexRef.current) : undefined;
      const placement = onBoard ? "bottom" : null;
      if (!hasPasteContent(content)) {
        // An empty paste inside the shell may be a picture the engine did not hand over.
        void clipboardImage().then((image) => {
          if (image) void createAll(actions, pasteRequests({ ...content, images: [image] }, targetColumn, sanitizeHtml), placement);
        });
        return;
      }
      event.preventDefault();
      void createAll(actions, pasteRequests(content, targetColumn, sanitizeHtml), placement);
    };
    document.addEventListener("paste", onPaste);
    return () => document.removeEventListener("paste", onPaste);
  }, [latest, hoveredColumnIndexRef]);
}
