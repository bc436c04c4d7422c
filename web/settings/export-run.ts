// One export at a time, kept outside the dialog so it goes on while the dialog or the panel is closed.
import { create } from "zustand";
import { exportFileName, exportMarkdown } from "./export-markdown";
import { apiExportAll } from "./settings-api";
import { isDesktopShell, listen } from "../foundation/shell-bridge";

export type ExportFormat = "markdown" | "json";
export type ExportPhase = "idle" | "exporting" | "done" | "error";

interface ExportState {
  phase: ExportPhase;
  receivedBytes: number;
  error: string | null;
}

export const useExportRun = create<ExportState>(() => ({ phase: "idle", receivedBytes: 0, error: null }));

/** Back to the start, unless an export still runs: that one keeps its progress on show. */
export function resetExportRun(): void {
  if (useExportRun.getState().phase !== "exporting") useExportRun.setState({ phase: "idle", receivedBytes: 0, error: null });
}

// Kept for a minute: WebKit reads the blob after the click returns, while its save dialog is open.
const OBJECT_URL_LIFETIME_MS = 60_000;

function saveFile(content: string, type: string, fileName: string): void {
  const url = URL.createObjectURL(new Blob([content], { type }));
  const link = document.createElement("a");
  link.href = url;
  link.download = fileName;
  link.style.display = "none";
  document.body.appendChild(link);
  link.click();
  link.remove();
  setTimeout(() => URL.revokeObjectURL(url), OBJECT_URL_LIFETIME_MS);
}

/** The shell's word that a handed-over file was not written: a failure's text, or the user's cancel. */
interface DownloadFailure {
  fileName: string;
  error?: string;
  cancelled?: boolean;
}

let savedName: string | null = null;
let hearingFailures = false;

// In the desktop shell the file is written after the page let go of it, once the user chose a
// place; the shell tells when that failed, and the export shows it as its own failure. A cancelled
// save dialog saved nothing, so the export goes back to its start rather than showing "Done".
function hearSaveFailures(): void {
  if (hearingFailures || !isDesktopShell()) return;
  hearingFailures = true;
  void listen<DownloadFailure>("download-failed", ({ payload }) => {
    if (payload.fileName !== savedName) return;
    if (payload.cancelled) resetExportRun();
    else useExportRun.setState({ phase: "error", error: `Could not save ${payload.fileName}: ${payload.error}` });
  });
}

export async function runExport(format: ExportFormat): Promise<void> {
  if (useExportRun.getState().phase === "exporting") return;
  hearSaveFailures();
  useExportRun.setState({ phase: "exporting", receivedBytes: 0, error: null });
  try {
    const bundle = await apiExportAll((receivedBytes) => useExportRun.setState({ receivedBytes }));
    savedName = exportFileName(format === "json" ? "json" : "md");
    if (format === "json") saveFile(JSON.stringify(bundle, null, 2), "application/json", savedName);
    else saveFile(exportMarkdown(bundle), "text/markdown", savedName);
    useExportRun.setState({ phase: "done" });
  } catch (failure) {
    const message = failure instanceof Error && failure.message ? failure.message : "Export failed";
    useExportRun.setState({ phase: "error", error: message });
  }
}
