// Outside content on the main window: files and links dropped on it, pastes outside fields, and what
// the shell hands over. The layout runs it and shows the drag state it returns.
import { useHtmlFileDrop } from "./use-html-file-drop";
import { usePasteCapture } from "./use-paste-capture";
import { useShellDropListeners } from "./use-shell-drop-listeners";

export function useWindowIntake({ openProjectPicker }: { openProjectPicker: (captureIds: string[]) => void }) {
  const { dragState, dragHandlers } = useHtmlFileDrop({ openProjectPicker });
  usePasteCapture();
  useShellDropListeners();
  return { dragState, dragHandlers };
}
