// Turns the library folder's files back into captures: the data server walks the folder, creates
// what has no capture yet, and the page reloads to show it.
import { useState } from "react";
import { useCoversEmbeddedPage } from "../detail/covering-dialogs";
import { apiReimportLibrary } from "../foundation/api-client";
import { Heading2 } from "../foundation/headings";
import type { ReimportResult } from "../foundation/records";
import { useFocusTrap } from "../foundation/use-focus-trap";

type Step = { kind: "ready" } | { kind: "running" } | { kind: "done"; result: ReimportResult } | { kind: "failed"; error: string };

const count = (n: number, one: string, many: string) => `${n} ${n === 1 ? one : many}`;

export function reimportSummary(result: ReimportResult): string {
  return `Created ${count(result.workspacesCreated, "workspace", "workspaces")}, ${count(
    result.projectsCreated,
    "project",
    "projects",
  )} and ${count(result.capturesCreated, "capture", "captures")}.`;
}

export function LibraryReimportDialog({ onClose, reload = () => window.location.reload() }: { onClose: () => void; reload?: () => void }) {
  const [step, setStep] = useState<Step>({ kind: "ready" });
  const trap = useFocusTrap<HTMLDivElement>(true);
  useCoversEmbeddedPage();

  const start = async () => {
    setStep({ kind: "running" });
    try {
      setStep({ kind: "done", result: await apiReimportLibrary() });
    } catch (error) {
      setStep({ kind: "failed", error: error instanceof Error ? error.message : String(error) });
    }
  };

  const closable = step.kind !== "running";
  return (
    <div className="hv-command-overlay fixed inset-0 z-50 flex items-start justify-center pt-24">
      <div
        ref={trap}
        role="dialog"
        aria-label="Reimport library"
        className="flex w-96 flex-col gap-3 rounded-lg bg-hv-surface-raised p-4 text-sm shadow-lg"
        onKeyDown={(event) => {
          if (event.key === "Escape" && closable && step.kind !== "done") onClose();
        }}
      >
        <Heading2>Reimport library</Heading2>
        {step.kind === "done" ? (
          <>
            <p data-reimport-summary>{reimportSummary(step.result)}</p>
            {step.result.errors.length > 0 ? (
              <p className="text-hv-error">{count(step.result.errors.length, "file could not be imported", "files could not be imported")}</p>
            ) : null}
          </>
        ) : (
          <p className="text-hv-muted">Creates captures for the files in your library folder that Halvi does not know yet.</p>
        )}
        {step.kind === "failed" ? (
          <p role="alert" className="text-hv-error">
            {step.error}
          </p>
        ) : null}
        <span className="flex justify-end gap-2">
          {step.kind === "done" ? (
            <button type="button" className="rounded bg-hv-accent px-2 py-1 text-white" onClick={reload}>
              Done
            </button>
          ) : (
            <>
              <button type="button" className="rounded border border-hv-border px-2 py-1" disabled={!closable} onClick={onClose}>
                Cancel
              </button>
              <button type="button" className="rounded bg-hv-accent px-2 py-1 text-white" disabled={!closable} onClick={() => void start()}>
                {step.kind === "running" ? "Reimporting..." : "Reimport"}
              </button>
            </>
          )}
        </span>
      </div>
    </div>
  );
}
