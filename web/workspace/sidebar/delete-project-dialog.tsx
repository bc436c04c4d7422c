// Asks before a project is deleted, saying how many of its captures go to the archive.
import type { Project } from "../../foundation/records";
import { useFocusTrap } from "../../foundation/use-focus-trap";

interface DeleteProjectDialogProps {
  project: Project | null;
  captureCount: number;
  onCancel: () => void;
  onConfirm: () => void;
}

export function DeleteProjectDialog({ project, captureCount, onCancel, onConfirm }: DeleteProjectDialogProps) {
  const trap = useFocusTrap<HTMLDivElement>(true);
  const body =
    captureCount === 0
      ? "This group has no captures."
      : `The ${captureCount} ${captureCount === 1 ? "capture" : "captures"} inside will be moved to your archive.`;
  const title = `Delete “${project?.name ?? "this group"}”?`;
  return (
    <div className="hv-command-overlay fixed inset-0 z-50 flex items-start justify-center pt-24">
      <div
        ref={trap}
        role="alertdialog"
        aria-label={title}
        className="flex w-80 flex-col gap-3 rounded-lg bg-hv-surface-raised p-4 text-sm shadow-lg"
        onKeyDown={(event) => {
          if (event.key === "Escape") onCancel();
        }}
      >
        <p className="font-medium">{title}</p>
        <p className="text-hv-muted">{body}</p>
        <span className="flex justify-end gap-2">
          <button type="button" className="rounded border border-hv-border px-2 py-1" onClick={onCancel}>
            Cancel
          </button>
          <button type="button" className="rounded bg-red-600 px-2 py-1 text-white" onClick={onConfirm}>
            Delete
          </button>
        </span>
      </div>
    </div>
  );
}
