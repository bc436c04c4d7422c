// The two overlays of the main window's frame: the offline banner and the file-drop overlay.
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
