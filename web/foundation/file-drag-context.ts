// The window's file drag as the board shows it: the column a drop would land in is highlighted and
// the others dimmed. AppLayout provides it; outside a drag it is at rest.
import { createContext, useContext } from "react";

export interface FileDragState {
  isFileDragOver: boolean;
  fileDragColumnIndex: number;
}

const AT_REST: FileDragState = { isFileDragOver: false, fileDragColumnIndex: -1 };

export const FileDragContext = createContext<FileDragState>(AT_REST);

export const useFileDrag = (): FileDragState => useContext(FileDragContext);
