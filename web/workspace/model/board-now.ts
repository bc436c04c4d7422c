// The board as the operations read it when they run; a module of its own so that board-actions and
// group-actions both stand on it instead of on each other.
import type { Dispatch, SetStateAction } from "react";
import type { CaptureInput } from "../../foundation/capture-creation";
import type { Capture, Group } from "../../foundation/records";
import type { BoardItem } from "./board-items";

/** What the operations read at the time they run. */
export interface BoardNow {
  captures: Capture[];
  /** Every inbox capture of the workspace, also those the loaded list does not hold. */
  inboxCaptures: Capture[];
  scopedGroups: Group[];
  serverGroupById: Map<string, Group>;
  slotBoardItems: BoardItem[][];
  slotIndexById: Map<string, number>;
  columnCount: number;
  activeWorkspaceId: string;
  boardScopeId: string | null;
  captureProjectId: string;
  isBoardAvailable: boolean;
  setCaptures: Dispatch<SetStateAction<Capture[]>>;
  setServerGroups: Dispatch<SetStateAction<Group[]>>;
  setCaptureError: Dispatch<SetStateAction<string | null>>;
  createCaptureDirectly: (projectId: string | null, input: CaptureInput) => Promise<Capture | null>;
  allLoaded: boolean;
  scopeKey: string;
}
