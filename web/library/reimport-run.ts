// One library re-import at a time, kept outside its dialog so it goes on while the dialog is closed;
// its progress is read from the data server while it runs.
import { toast } from "sonner";
import { create } from "zustand";
import { apiReimportLibrary, apiReimportProgress } from "../foundation/api-client";
import type { ReimportProgress, ReimportResult } from "../foundation/records";

export type ReimportPhase = "ready" | "running" | "done" | "failed";

interface ReimportState {
  phase: ReimportPhase;
  progress: ReimportProgress | null;
  result: ReimportResult | null;
  error: string | null;
  /** Whether the dialog shows the run; one that ends unseen is told in a toast. */
  watched: boolean;
}

export const PROGRESS_POLL_MS = 500;

export const useReimportRun = create<ReimportState>(() => ({
  phase: "ready",
  progress: null,
  result: null,
  error: null,
  watched: false,
}));

const count = (n: number, one: string, many: string) => `${n} ${n === 1 ? one : many}`;

export function reimportSummary(result: ReimportResult): string {
  return `Created ${count(result.workspacesCreated, "workspace", "workspaces")}, ${count(
    result.projectsCreated,
    "project",
    "projects",
  )} and ${count(result.capturesCreated, "capture", "captures")}.`;
}

export function failedFilesText(result: ReimportResult): string | null {
  const failed = result.errors.length;
  return failed > 0 ? count(failed, "file could not be imported", "files could not be imported") : null;
}

export function progressText(progress: ReimportProgress): string {
  return `Checked ${count(progress.filesChecked, "file", "files")}, created ${count(progress.capturesCreated, "capture", "captures")}`;
}

export function watchReimport(watched: boolean): void {
  useReimportRun.setState({ watched });
}

export async function runReimport(reload: () => void = () => window.location.reload()): Promise<void> {
  if (useReimportRun.getState().phase === "running") return;
  useReimportRun.setState({ phase: "running", progress: null, result: null, error: null });
  const poll = setInterval(() => {
    apiReimportProgress()
      .then((progress) => {
        if (progress && useReimportRun.getState().phase === "running") useReimportRun.setState({ progress });
      })
      .catch(() => {}); // a missed reading only leaves the last one on show
  }, PROGRESS_POLL_MS);
  try {
    const result = await apiReimportLibrary();
    useReimportRun.setState({ phase: "done", result });
    if (!useReimportRun.getState().watched) {
      toast.success(reimportSummary(result), {
        description: failedFilesText(result) ?? undefined,
        action: { label: "Reload", onClick: reload },
      });
    }
  } catch (error) {
    const message = error instanceof Error ? error.message : String(error);
    useReimportRun.setState({ phase: "failed", error: message });
    if (!useReimportRun.getState().watched) toast.error(message);
  } finally {
    clearInterval(poll);
  }
}
