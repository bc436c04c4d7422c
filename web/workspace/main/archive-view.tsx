// The archive: every archived capture of the current scope, newest change first, with restoring to
// the inbox and deleting for good. It keeps its own paged list, so it is complete however many
// captures the main list has loaded.
import { useEffect, useMemo, useState } from "react";
import { useQueryClient } from "@tanstack/react-query";
import { useCoversEmbeddedPage } from "../../detail/covering-dialogs";
import { apiUpdateCapture } from "../../foundation/api-client";
import { useHalviEntity, useHalviMutations } from "../../foundation/data-provider";
import { useArchivedCaptures } from "../../foundation/data-hooks";
import { useNavigationActions, useNavigationFilter, useNavigationSelection } from "../../foundation/navigation-provider";
import { flattenCapturePages, mapCapturePages, queryKeys, type CapturePages } from "../../foundation/query-cache";
import type { Capture } from "../../foundation/records";
import { isDesktopShell } from "../../foundation/shell-bridge";
import { openExternal } from "../../foundation/shell-utils";
import { useFocusTrap } from "../../foundation/use-focus-trap";
import { showInFolder } from "../cards/card-context-menu";
import { MasonryColumns } from "../cards/masonry-columns";
import { PageMenu, useMenuAt, type MenuEntry } from "../cards/page-menu";
import { CaptureListCard } from "./capture-list-card";

const newestChangeFirst = (a: Capture, b: Capture) => b.updatedAt.localeCompare(a.updatedAt) || b.id.localeCompare(a.id);

export default function ArchiveView() {
  const { activeWorkspaceId, setCaptures } = useHalviEntity();
  const { deleteCapture, invalidateCaptureCounts } = useHalviMutations();
  const { projectFilter } = useNavigationFilter();
  const { selectedId } = useNavigationSelection();
  const { openCapture } = useNavigationActions();
  const projectId = projectFilter === "all" ? null : projectFilter;
  const archive = useArchivedCaptures(activeWorkspaceId, projectId);
  const client = useQueryClient();
  const [confirming, setConfirming] = useState<string | null>(null);

  // The order is by change, the pages by creation: all pages are read before the list is final.
  const { hasNextPage, isFetchingNextPage, fetchNextPage } = archive;
  useEffect(() => {
    if (hasNextPage && !isFetchingNextPage) void fetchNextPage();
  }, [hasNextPage, isFetchingNextPage, fetchNextPage]);

  const captures = useMemo(
    () => flattenCapturePages(archive.data).filter((capture) => capture.status === "archived").sort(newestChangeFirst),
    [archive.data],
  );

  const key = queryKeys.archivedCaptures(activeWorkspaceId, projectId);
  const dropFromArchive = (captureId: string) =>
    client.setQueryData<CapturePages>(key, (pages) => (pages ? mapCapturePages(pages, (list) => list.filter((c) => c.id !== captureId)) : pages));

  const restore = (capture: Capture) => {
    dropFromArchive(capture.id);
    setCaptures((list) =>
      list.map((c) => (c.id === capture.id ? { ...c, status: "inbox", boardColumn: null, fi: null, boardPosition: 0 } : c)),
    );
    void apiUpdateCapture(capture.id, { status: "inbox" })
      .then(() => {
        // A capture older than the loaded pages reaches the inbox with the next read of the list.
        void client.invalidateQueries({ queryKey: queryKeys.captures(activeWorkspaceId, projectId), exact: true });
      })
      .catch((error: unknown) => console.error("[archive] restore failed:", error))
      .finally(invalidateCaptureCounts);
  };

  const confirmDelete = () => {
    const captureId = confirming;
    setConfirming(null);
    if (!captureId) return;
    dropFromArchive(captureId);
    void deleteCapture(captureId);
  };

  const loading = archive.isPending || hasNextPage || isFetchingNextPage;
  return (
    <div className="hv-board-scroll min-h-0 flex-1 overflow-y-auto" data-archive-view>
      <div className="mx-auto w-full max-w-[1400px] px-6 py-4">
        <header className="mb-4 flex items-center gap-2 text-hv-fg">
          <svg aria-hidden width="16" height="16" viewBox="0 0 16 16" fill="none" stroke="currentColor" strokeWidth="1.4">
            <rect x="1.5" y="2.5" width="13" height="3.5" rx="1" />
            <path d="M2.5 6v6.5a1 1 0 0 0 1 1h9a1 1 0 0 0 1-1V6M6.5 8.5h3" />
          </svg>
          <h2 className="text-sm font-semibold">Archive</h2>
          <span className="text-xs text-hv-muted" data-archive-count>
            {captures.length}
          </span>
          {loading ? <span className="hv-card-spinner-small" role="status" aria-label="Loading the archive" /> : null}
        </header>
        {captures.length === 0 && !loading ? (
          <div className="py-16 text-center" data-archive-empty>
            <p className="text-sm font-medium text-hv-fg">No archived items</p>
            <p className="text-xs text-hv-muted">Items you archive from inbox or board will appear here</p>
          </div>
        ) : (
          <>
            <MasonryColumns>
              {captures.map((capture) => (
                <ArchiveCard
                  key={capture.id}
                  capture={capture}
                  isSelected={capture.id === selectedId}
                  openCapture={openCapture}
                  onRestore={restore}
                  onDelete={(id) => setConfirming(id)}
                />
              ))}
            </MasonryColumns>
            {captures.length > 0 ? (
              <p className="py-6 text-center text-xs text-hv-muted">Archived items are automatically deleted after 30 days</p>
            ) : null}
          </>
        )}
      </div>
      {confirming ? <DeleteConfirmation onCancel={() => setConfirming(null)} onConfirm={confirmDelete} /> : null}
    </div>
  );
}

interface ArchiveCardProps {
  capture: Capture;
  isSelected: boolean;
  openCapture: (captureId: string, originCardId?: string | null) => void;
  onRestore: (capture: Capture) => void;
  onDelete: (captureId: string) => void;
}

function ArchiveCard({ capture, isSelected, openCapture, onRestore, onDelete }: ArchiveCardProps) {
  const { point, openAt, openFromKeys, close } = useMenuAt();
  const entries: MenuEntry[] = [];
  const { url, filePath } = capture;
  if (url) {
    entries.push(
      { kind: "item", label: "Open in Browser", onSelect: () => void openExternal(url) },
      { kind: "item", label: "Copy link", onSelect: () => void navigator.clipboard?.writeText(url).catch(() => undefined) },
    );
  }
  if (filePath && isDesktopShell()) entries.push({ kind: "item", label: "Show in folder", onSelect: () => void showInFolder(filePath) });
  if (entries.length > 0) entries.push({ kind: "separator" });
  entries.push(
    { kind: "item", label: "Restore to Inbox", onSelect: () => onRestore(capture) },
    { kind: "separator" },
    { kind: "item", label: "Delete permanently", onSelect: () => onDelete(capture.id) },
  );
  return (
    <div onContextMenu={openAt} onKeyDown={openFromKeys}>
      <CaptureListCard capture={capture} isSelected={isSelected} openCapture={openCapture} />
      {point ? <PageMenu point={point} entries={entries} onClose={close} label="Archived capture actions" /> : null}
    </div>
  );
}

function DeleteConfirmation({ onCancel, onConfirm }: { onCancel: () => void; onConfirm: () => void }) {
  const trapRef = useFocusTrap<HTMLDivElement>(true);
  useCoversEmbeddedPage();
  return (
    <div className="hv-command-overlay fixed inset-0 z-50 flex items-center justify-center">
      <div
        ref={trapRef}
        role="alertdialog"
        aria-label="Delete permanently?"
        className="w-[380px] rounded-lg bg-hv-surface-raised p-5 shadow-lg"
        onKeyDown={(event) => {
          if (event.key === "Enter") {
            event.preventDefault();
            onConfirm();
          } else if (event.key === "Escape") {
            event.stopPropagation();
            onCancel();
          }
        }}
      >
        <h2 className="text-sm font-semibold text-hv-fg">Delete permanently?</h2>
        <p className="mt-2 text-xs text-hv-muted">This item will be permanently deleted. This cannot be undone.</p>
        <div className="mt-4 flex justify-end gap-2">
          <button type="button" className="rounded border border-hv-border px-3 py-1 text-xs" onClick={onCancel}>
            Cancel
          </button>
          <button type="button" className="rounded bg-hv-error px-3 py-1 text-xs text-white" onClick={onConfirm}>
            Delete
          </button>
        </div>
      </div>
    </div>
  );
}
