// Data: the export of every workspace, as Markdown to read or JSON to keep, in its own dialog, and
// the library re-import. Both go on, showing how far they got, while their dialogs are closed.
import { Check, Download, FolderSync, Loader2, X } from "lucide-react";
import { useEffect, useState, type ReactNode } from "react";
import { useFocusTrap } from "../foundation/use-focus-trap";
import { LibraryReimportDialog, ReimportProgressLine } from "../library/library-reimport-dialog";
import { resetExportRun, runExport, useExportRun, type ExportFormat } from "./export-run";
import { SectionHeader } from "./section-header";
import { useWindowEscape } from "./use-window-escape";

const FORMATS: { value: ExportFormat; label: string; line: string }[] = [
  { value: "markdown", label: "Markdown", line: "Readable text with frontmatter. Opens in Obsidian, Notion, or any editor." },
  { value: "json", label: "JSON", line: "Full data with all metadata. Best for backup or re-import." },
];

export function DataSection() {
  const [exportOpen, setExportOpen] = useState(false);
  const [reimportOpen, setReimportOpen] = useState(false);
  return (
    <section aria-label="Data">
      <SectionHeader title="Data" line="Export and back up your data" />
      <DataAction
        icon={<Download aria-hidden className="h-5 w-5 shrink-0 text-hv-muted" />}
        label="Export all data"
        line="Download all workspaces as Markdown or JSON"
        onClick={() => setExportOpen(true)}
      />
      <ExportProgress />
      <DataAction
        icon={<FolderSync aria-hidden className="h-5 w-5 shrink-0 text-hv-muted" />}
        label="Reimport library"
        line="Create captures for the files in your library folder"
        onClick={() => setReimportOpen(true)}
      />
      <ReimportProgressLine />
      {exportOpen ? <ExportDialog onClose={() => setExportOpen(false)} /> : null}
      {reimportOpen ? <LibraryReimportDialog onClose={() => setReimportOpen(false)} /> : null}
    </section>
  );
}

function DataAction({ icon, label, line, onClick }: { icon: ReactNode; label: string; line: string; onClick: () => void }) {
  return (
    <button
      type="button"
      className="mt-3 flex w-full items-center gap-3 rounded-md border border-hv-border px-3 py-3 text-left first-of-type:mt-0 hover:bg-hv-surface"
      onClick={onClick}
    >
      {icon}
      <span className="flex flex-col">
        <span className="text-sm font-medium text-hv-fg">{label}</span>
        <span className="text-xs text-hv-muted">{line}</span>
      </span>
    </button>
  );
}

function formatBytes(bytes: number): string {
  if (bytes < 1024 * 1024) return `${Math.round(bytes / 1024)} KB`;
  return `${(bytes / (1024 * 1024)).toFixed(1)} MB`;
}

/** What an export still running shows, in the dialog and once it is closed. */
function ExportProgress() {
  const { phase, receivedBytes } = useExportRun();
  if (phase !== "exporting") return null;
  return (
    <p className="mt-2 flex items-center gap-2 text-xs text-hv-muted" role="status" data-export-progress>
      <Loader2 aria-hidden className="h-3.5 w-3.5 animate-spin" />
      Exporting… {formatBytes(receivedBytes)} read
    </p>
  );
}

function ExportDialog({ onClose }: { onClose: () => void }) {
  const trapRef = useFocusTrap<HTMLDivElement>(true);
  const [format, setFormat] = useState<ExportFormat>("markdown");
  const { phase, error } = useExportRun();

  useEffect(() => {
    resetExportRun();
  }, []);

  useWindowEscape(true, onClose);

  const mainLabel = phase === "exporting" ? "Exporting…" : phase === "done" ? "Done" : phase === "error" ? "Retry" : "Export";
  const onMain = () => (phase === "done" ? onClose() : void runExport(format));

  return (
    <div className="hv-settings-backdrop fixed inset-0 z-[70] flex items-center justify-center" onClick={onClose}>
      <div
        ref={trapRef}
        role="dialog"
        aria-modal="true"
        aria-labelledby="export-dialog-title"
        className="hv-settings-dialog flex w-[400px] max-w-[90vw] flex-col gap-4 rounded-lg bg-hv-surface-raised p-5 shadow-lg"
        onClick={(event) => event.stopPropagation()}
      >
        <header className="flex items-start gap-2">
          <div className="flex-1">
            <h2 id="export-dialog-title" className="text-base font-semibold text-hv-fg">
              Export all data
            </h2>
            <p className="text-sm text-hv-muted">All workspaces, groups, and captures</p>
          </div>
          <button type="button" aria-label="Close export dialog" className="rounded p-1 hover:bg-hv-surface" onClick={onClose}>
            <X aria-hidden className="h-4 w-4" />
          </button>
        </header>
        <div role="radiogroup" aria-label="Format" className="flex flex-col gap-2">
          <p className="text-xs font-medium uppercase tracking-wide text-hv-muted">Format</p>
          {FORMATS.map((choice) => (
            <button
              key={choice.value}
              type="button"
              role="radio"
              aria-checked={format === choice.value}
              className={`flex items-center gap-3 rounded-md border px-3 py-2 text-left ${format === choice.value ? "border-hv-accent" : "border-hv-border hover:bg-hv-surface"}`}
              onClick={() => setFormat(choice.value)}
            >
              <span className="flex flex-1 flex-col">
                <span className="text-sm font-medium text-hv-fg">{choice.label}</span>
                <span className="text-xs text-hv-muted">{choice.line}</span>
              </span>
              {format === choice.value ? <Check aria-hidden className="h-4 w-4 text-hv-accent" /> : null}
            </button>
          ))}
        </div>
        <p className="text-xs text-hv-muted">Your files are stored in the library directory and persist even if the app is uninstalled.</p>
        <ExportProgress />
        {phase === "error" && error ? (
          <p className="text-sm text-hv-error" role="alert" data-export-error>
            {error}
          </p>
        ) : null}
        <div className="flex justify-end gap-2">
          <button type="button" className="rounded-md border border-hv-border px-3 py-1.5 text-sm" onClick={onClose}>
            Cancel
          </button>
          <button
            type="button"
            data-export-button
            disabled={phase === "exporting"}
            className="flex items-center gap-2 rounded-md bg-hv-accent px-3 py-1.5 text-sm text-white disabled:opacity-60"
            onClick={onMain}
          >
            {phase === "exporting" ? <Loader2 aria-hidden className="h-4 w-4 animate-spin" /> : null}
            {mainLabel}
          </button>
        </div>
      </div>
    </div>
  );
}
