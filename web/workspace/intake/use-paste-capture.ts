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
      if (!hasPasteContent(content)) return;
      event.preventDefault();
      const onBoard = view === "board";
      const targetColumn = onBoard ? dropColumn(hoveredColumnIndexRef.current) : undefined;
      void createAll(actions, pasteRequests(content, targetColumn, sanitizeHtml), onBoard ? "bottom" : null);
    };
    document.addEventListener("paste", onPaste);
    return () => document.removeEventListener("paste", onPaste);
  }, [latest, hoveredColumnIndexRef]);
}
