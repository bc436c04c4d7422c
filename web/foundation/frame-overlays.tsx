// The two overlays of the main window's frame: the offline banner and the file-drop overlay.
import { useCallback, useRef, useState, type DragEvent } from "react";
import { useOnlineStatus } from "./online-status";

export function OfflineBanner() {
  const online = useOnlineStatus();
  if (online) return null;
  return (
    <div role="status" className="fixed inset-x-0 top-0 z-[100] bg-hv-error px-3 py-1 text-center text-xs text-white">
      You're offline. Changes may not be saved.
    </div>
  );
}

export function DropOverlay() {
  return (
    <div
      className="hv-drop-overlay pointer-events-none fixed inset-0 z-[90] flex items-center justify-center bg-hv-overlay backdrop-blur-sm"
      data-testid="drop-overlay"
    >
      <div className="flex flex-col items-center gap-3 rounded-2xl bg-hv-surface-raised px-10 py-8 text-hv-fg shadow-lg">
        <svg className="hv-drop-icon h-8 w-8 text-hv-accent" viewBox="0 0 24 24" fill="none" stroke="currentColor" strokeWidth="2" aria-hidden="true">
          <path d="M12 3v12m0 0-4-4m4 4 4-4M5 21h14" strokeLinecap="round" strokeLinejoin="round" />
        </svg>
        <p className="text-sm font-medium">Drop to capture</p>
      </div>
    </div>
  );
}

const carriesFiles = (event: DragEvent) => [...(event.dataTransfer?.types ?? [])].includes("Files");

/**
 * Whether files are being dragged over the window, and the handlers that track it. A file dropped
 * where no screen takes it is refused here: the web view's default would load the file in place
 * of the application.
 */
export function useFileDragOver() {
  const [dragging, setDragging] = useState(false);
  const depth = useRef(0);
  const onDragEnter = useCallback((event: DragEvent) => {
    if (!carriesFiles(event)) return;
    depth.current += 1;
    setDragging(true);
  }, []);
  const onDragOver = useCallback((event: DragEvent) => {
    if (carriesFiles(event)) event.preventDefault();
  }, []);
  const onDragLeave = useCallback((event: DragEvent) => {
    if (!carriesFiles(event)) return;
    depth.current = Math.max(0, depth.current - 1);
    if (depth.current === 0) setDragging(false);
  }, []);
  const onDrop = useCallback((event: DragEvent) => {
    if (carriesFiles(event)) event.preventDefault();
    depth.current = 0;
    setDragging(false);
  }, []);
  return { dragging, handlers: { onDragEnter, onDragOver, onDragLeave, onDrop } };
}
