// The board in the main content: the horizontally scrolling area around the grid.
import { useAppLayout } from "../../foundation/app-layout-context";
import { useFileDrag } from "../../foundation/file-drag-context";
import { useBoardActions, useBoardRefs } from "../model/board-provider";
import { BoardGrid } from "./board-grid";

export default function BoardScreen() {
  const { boardScrollRef } = useBoardRefs();
  const { handleBoardMouseMove } = useBoardActions();
  const { archiveCapture } = useAppLayout();
  const { isFileDragOver, fileDragColumnIndex } = useFileDrag();
  return (
    <div ref={boardScrollRef} className="hv-board-scroll min-h-0 flex-1" onMouseMove={handleBoardMouseMove} data-board-scroll>
      <BoardGrid
        isFileDragOver={isFileDragOver}
        fileDragColumnIndex={fileDragColumnIndex}
        onDeleteCapture={(captureId) => void archiveCapture(captureId)}
      />
    </div>
  );
}
