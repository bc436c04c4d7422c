// Asks before a project is deleted, saying how many of its captures go to the archive.
import type { Project } from "../../foundation/records";
import { ConfirmDeleteDialog } from "./confirm-dialog";

interface DeleteProjectDialogProps {
  project: Project | null;
  captureCount: number;
  onCancel: () => void;
  onConfirm: () => void;
}

export function DeleteProjectDialog({ project, captureCount, onCancel, onConfirm }: DeleteProjectDialogProps) {
  const body =
    captureCount === 0
      ? "This group has no captures."
      : `The ${captureCount} ${captureCount === 1 ? "capture" : "captures"} inside will be moved to your archive.`;
  return <ConfirmDeleteDialog title={`Delete “${project?.name ?? "this group"}”?`} body={body} onCancel={onCancel} onConfirm={onConfirm} />;
}
