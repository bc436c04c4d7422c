// A confirmation before something is deleted: a title, what will happen, "Cancel" and "Delete".
import { createPortal } from "react-dom";
import { useCoversEmbeddedPage } from "../../detail/covering-dialogs";
import { useFocusTrap } from "../../foundation/use-focus-trap";

interface ConfirmDeleteDialogProps {
  title: string;
  body: string;
  onCancel: () => void;
  onConfirm: () => void;
}

export function ConfirmDeleteDialog({ title, body, onCancel, onConfirm }: ConfirmDeleteDialogProps) {
  const trap = useFocusTrap<HTMLDivElement>(true);
  useCoversEmbeddedPage();
  // On the body, so it stands over the main content and an open detail, not only over the sidebar.
  return createPortal(
    <div className="hv-command-overlay fixed inset-0 z-50 flex items-start justify-center pt-24" data-confirm-delete>
      <div
        ref={trap}
        role="alertdialog"
        aria-label={title}
        className="flex w-80 flex-col gap-3 rounded-lg bg-hv-surface-raised p-4 text-sm shadow-lg"
        onKeyDown={(event) => {
          if (event.key !== "Escape") return;
          // Marked handled, so a detail overlay open beneath does not close as well.
          event.preventDefault();
          onCancel();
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
    </div>,
    document.body,
  );
}
