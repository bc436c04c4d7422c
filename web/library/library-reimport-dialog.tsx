// Turns the library folder's files back into captures: the data server walks the folder, creates
// what has no capture yet, and the page reloads to show it. The run goes on when the dialog is
// hidden, and a toast tells how it ended.
import { Loader2 } from "lucide-react";
import { useEffect } from "react";
import { useCoversEmbeddedPage } from "../detail/covering-dialogs";
import { Heading2 } from "../foundation/headings";
import { useFocusTrap } from "../foundation/use-focus-trap";
import { failedFilesText, progressText, reimportSummary, runReimport, useReimportRun, watchReimport } from "./reimport-run";

/** What a re-import still running shows, in its dialog and once that is hidden. */
export function ReimportProgressLine() {
  const { phase, progress } = useReimportRun();
  if (phase !== "running") return null;
  return (
    <p className="mt-2 flex items-center gap-2 text-xs text-hv-muted" role="status" data-reimport-progress>
      <Loader2 aria-hidden className="h-3.5 w-3.5 animate-spin" />
      {progress ? progressText(progress) : "Looking through the library folder…"}
    </p>
  );
}

export function LibraryReimportDialog({ onClose, reload = () => window.location.reload() }: { onClose: () => void; reload?: () => void }) {
  const { phase, result, error } = useReimportRun();
  const trap = useFocusTrap<HTMLDivElement>(true);
  useCoversEmbeddedPage();

  useEffect(() => {
    watchReimport(true);
    return () => watchReimport(false);
  }, []);

  const running = phase === "running";
  const failedFiles = result ? failedFilesText(result) : null;
  return (
    <div className="hv-command-overlay fixed inset-0 z-[70] flex items-start justify-center pt-24">
      <div
        ref={trap}
        role="dialog"
        aria-label="Reimport library"
        className="flex w-96 flex-col gap-3 rounded-lg bg-hv-surface-raised p-4 text-sm shadow-lg"
        onKeyDown={(event) => {
          if (event.key !== "Escape") return;
          event.preventDefault();
          if (phase !== "done") onClose();
        }}
      >
        <Heading2>Reimport library</Heading2>
        {phase === "done" && result ? (
          <>
            <p data-reimport-summary>{reimportSummary(result)}</p>
            {failedFiles ? <p className="text-hv-error">{failedFiles}</p> : null}
          </>
        ) : (
          <p className="text-hv-muted">Creates captures for the files in your library folder that Halvi does not know yet.</p>
        )}
        <ReimportProgressLine />
        {phase === "failed" ? (
          <p role="alert" className="text-hv-error">
            {error}
          </p>
        ) : null}
        <span className="flex justify-end gap-2">
          {phase === "done" ? (
            <button type="button" className="rounded bg-hv-accent px-2 py-1 text-white" onClick={reload}>
              Done
            </button>
          ) : (
            <>
              <button type="button" className="rounded border border-hv-border px-2 py-1" onClick={onClose}>
                {running ? "Hide" : "Cancel"}
              </button>
              <button type="button" className="rounded bg-hv-accent px-2 py-1 text-white" disabled={running} onClick={() => void runReimport(reload)}>
                {running ? "Reimporting..." : "Reimport"}
              </button>
            </>
          )}
        </span>
      </div>
    </div>
  );
}
