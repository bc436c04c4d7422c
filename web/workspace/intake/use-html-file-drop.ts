// Files, links and inbox cards dropped anywhere on the main window, as the page's own drag-and-drop
// events: the drag state the board and the overlay show, and what a drop creates.
import { useCallback, useEffect, useMemo, useRef, useState, type DragEvent } from "react";
import { useAppStore } from "../../foundation/app-store";
import type { FileDragState } from "../../foundation/file-drag-context";
import { isDesktopShell } from "../../foundation/shell-bridge";
import { useLatest } from "../../foundation/use-latest";
import { takeDroppedFiles } from "../../library/shell-files";
import { useNavigationData, useNavigationView } from "../../foundation/navigation-provider";
import { useBoardActions, useBoardRefs, useBoardView } from "../model/board-provider";
import type { CaptureCreateRequest } from "../model/pending-captures";
import { createAll, createdOnly, showLibraryToast, trashImportedSources } from "./intake-actions";
import {
  acceptsDrop,
  carriesFilesOrLinks,
  columnUnderPointer,
  dropColumn,
  fileDropRequests,
  filePathsOf,
  firstUrlOf,
  INBOX_CAPTURE_TYPE,
  inboxCaptureIds,
  knownPaths,
} from "./intake-rules";

const typesOf = (event: DragEvent): string[] => [...(event.dataTransfer?.types ?? [])];

export function useHtmlFileDrop({ openProjectPicker }: { openProjectPicker: (captureIds: string[]) => void }) {
  const [isFileDragOver, setIsFileDragOver] = useState(false);
  const [fileDragColumnIndex, setFileDragColumnIndex] = useState(-1);
  const enterCount = useRef(0);
  // The drop reads the column as the last drag-over left it, before any render.
  const columnRef = useRef(-1);

  const board = useBoardActions();
  const { boardGridRef, hoveredColumnIndexRef } = useBoardRefs();
  const { columnCount } = useBoardView();
  const { captureViewMode } = useNavigationView();
  const { captureProjectId, setInboxSelectedIds, lastClickedInboxIdRef } = useNavigationData();
  const latest = useLatest({ board, columnCount, captureViewMode, captureProjectId, openProjectPicker });

  const setColumn = useCallback((column: number) => {
    columnRef.current = column;
    setFileDragColumnIndex(column);
  }, []);

  const reset = useCallback(() => {
    enterCount.current = 0;
    setIsFileDragOver(false);
    setColumn(-1);
  }, [setColumn]);

  // A drop that a screen takes itself (an inbox card on a project row) or a drag that ends
  // elsewhere never reaches the handlers below; the column it dimmed must not stay dimmed.
  // Heard first, on the way down, and acted on after the event: the drop handler below still reads
  // the column the drag left.
  useEffect(() => {
    let timer: ReturnType<typeof setTimeout> | undefined;
    const atRest = () => {
      clearTimeout(timer);
      timer = setTimeout(reset, 0);
    };
    window.addEventListener("dragend", atRest, true);
    window.addEventListener("drop", atRest, true);
    return () => {
      clearTimeout(timer);
      window.removeEventListener("dragend", atRest, true);
      window.removeEventListener("drop", atRest, true);
    };
  }, [reset]);

  const onDragEnter = useCallback((event: DragEvent) => {
    if (!carriesFilesOrLinks(typesOf(event))) return;
    event.preventDefault();
    enterCount.current += 1;
    setIsFileDragOver(true);
  }, []);

  const onDragOver = useCallback(
    (event: DragEvent) => {
      if (!acceptsDrop(typesOf(event))) return;
      event.preventDefault();
      const { captureViewMode: view, columnCount: count } = latest.current;
      const grid = boardGridRef.current;
      if (view !== "board" || !grid) return;
      const rect = grid.getBoundingClientRect();
      const inside = event.clientX >= rect.left && event.clientX <= rect.right && event.clientY >= rect.top && event.clientY <= rect.bottom;
      if (!inside) {
        setColumn(-1);
        return;
      }
      const column = columnUnderPointer({ left: rect.left, scrollLeft: grid.scrollLeft, scrollWidth: grid.scrollWidth }, event.clientX, count);
      setColumn(column);
      hoveredColumnIndexRef.current = column;
    },
    [latest, boardGridRef, hoveredColumnIndexRef, setColumn],
  );

  const onDragLeave = useCallback(
    (event: DragEvent) => {
      if (!carriesFilesOrLinks(typesOf(event))) return;
      enterCount.current -= 1;
      if (enterCount.current <= 0) reset();
    },
    [reset],
  );

  // With the files' paths the sources may go to the Trash afterwards, when the setting says so.
  const dropFiles = useCallback(
    async (requests: CaptureCreateRequest[], paths: string[] | null, noProject: boolean) => {
      const { board: actions, captureViewMode: view, openProjectPicker: openPicker } = latest.current;
      const moveAfter = useAppStore.getState().fileDropAction === "move" && isDesktopShell();
      const answers = await createAll(actions, requests, view === "board" ? "top" : null);
      if (noProject) showLibraryToast(createdOnly(answers), openPicker);
      if (moveAfter && paths) await trashImportedSources(paths, answers);
    },
    [latest],
  );

  // WebKitGTK hands the page a drop of another application's files without the files or their
  // links; the shell kept their paths, and the data server copies them from there.
  const dropShellFiles = useCallback(
    async (targetColumn: number | undefined, noProject: boolean) => {
      const paths = await takeDroppedFiles();
      if (paths.length === 0) return;
      await dropFiles(paths.map((sourceFilePath) => ({ sourceFilePath, targetColumn })), paths, noProject);
    },
    [dropFiles],
  );

  const onDrop = useCallback(
    (event: DragEvent) => {
      const column = columnRef.current;
      const alreadyTaken = event.defaultPrevented;
      event.preventDefault();
      reset();
      if (alreadyTaken) return;
      const data = event.dataTransfer;
      if (!data) return;
      const { board: actions, captureViewMode: view, captureProjectId: projectId, openProjectPicker: openPicker } = latest.current;
      const onBoard = view === "board";

      const inboxIds = data.types.includes(INBOX_CAPTURE_TYPE) ? data.getData(INBOX_CAPTURE_TYPE) : null;
      if (inboxIds !== null) {
        if (!onBoard) return;
        for (const id of inboxCaptureIds(inboxIds)) void actions.moveFromInboxToBoard(id, dropColumn(column));
        setInboxSelectedIds(new Set());
        lastClickedInboxIdRef.current = null;
        actions.resetBoardDragState();
        return;
      }

      const files = Array.from(data.files ?? []);
      const uriList = data.types.includes("text/uri-list") ? data.getData("text/uri-list") : null;
      const targetColumn = onBoard ? dropColumn(column) : undefined;
      const noProject = projectId === "";

      if (files.length === 0) {
        const url = firstUrlOf(uriList);
        if (!url) {
          if (isDesktopShell() && carriesFilesOrLinks(typesOf(event))) void dropShellFiles(targetColumn, noProject);
          return;
        }
        void createAll(actions, [{ url, text: url, targetColumn }], onBoard ? "top" : null).then((answers) => {
          if (noProject) showLibraryToast(createdOnly(answers), openPicker);
        });
        return;
      }

      // A browser shows a page no paths: its files are uploaded under their own names.
      const paths = knownPaths(files, filePathsOf(uriList));
      void dropFiles(fileDropRequests(files, paths, targetColumn), paths, noProject);
    },
    [latest, reset, setInboxSelectedIds, lastClickedInboxIdRef, dropFiles, dropShellFiles],
  );

  const dragHandlers = useMemo(() => ({ onDragEnter, onDragOver, onDragLeave, onDrop }), [onDragEnter, onDragOver, onDragLeave, onDrop]);
  const dragState = useMemo<FileDragState>(() => ({ isFileDragOver, fileDragColumnIndex }), [isFileDragOver, fileDragColumnIndex]);
  return { ...dragState, dragState, setIsFileDragOver, setFileDragColumnIndex: setColumn, dragHandlers };
}
