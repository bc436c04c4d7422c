// The open capture over the capture list: the detail overlay holding the detail panel, wired to the
// autosave that navigation runs. Closing an empty note takes it away instead of keeping a blank card.
import { useCallback, type FormEvent, type RefObject } from "react";
import { useAppLayout } from "../foundation/app-layout-context";
import { useHalviMutations } from "../foundation/data-context";
import { useNavigationActions, useNavigationData, useNavigationDetail, useNavigationSelection } from "../foundation/navigation-context";
import type { Capture } from "../foundation/records";
import { detailKind } from "../workspace/model/capture-source";
import { DetailOverlay } from "./detail-overlay";
import { DetailPanel } from "./detail-panel";
import type { OpenCaptureDetail } from "./navigation-detail";

const blank = (value: FormDataEntryValue | string | null | undefined) =>
  (typeof value === "string" ? value : "").replace(/\s+/g, " ").trim() === "";

/** A note whose form holds neither a title nor notes, and that has nothing else of its own: no
 *  footnote, summary or tags, which the form does not show but closing must not throw away. */
export function isEmptyNote(capture: Capture, form: HTMLFormElement | null): boolean {
  if (detailKind(capture) !== "text" || !form) return false;
  const fields = new FormData(form);
  return (
    blank(fields.get("title")) &&
    blank(fields.get("notes")) &&
    blank(capture.footnote) &&
    blank(capture.summary) &&
    blank(capture.autoSummary) &&
    capture.tags.length === 0 &&
    capture.autoTags.length === 0
  );
}

export default function DetailView() {
  const { selected } = useNavigationSelection();
  const { closePanel, navigatePrev, navigateNext } = useNavigationActions();
  const { canNavigatePrev, canNavigateNext } = useNavigationData();
  const detail = useNavigationDetail() as OpenCaptureDetail;
  const { mainSectionRef, shellBrowser, archiveCapture } = useAppLayout();
  const { archiveCaptures, invalidateCaptureCounts } = useHalviMutations();
  const { detailFormRef, persistDetailChanges, resetDetailAutosave } = detail;

  const close = useCallback(() => {
    const empty = selected !== null && isEmptyNote(selected, detailFormRef.current);
    closePanel();
    if (empty && selected) void archiveCaptures([selected.id]).then(invalidateCaptureCounts);
  }, [selected, detailFormRef, closePanel, archiveCaptures, invalidateCaptureCounts]);

  const handleDetailSubmit = useCallback(
    (event: FormEvent<HTMLFormElement>) => {
      event.preventDefault();
      if (selected) persistDetailChanges(selected.id, event.currentTarget, { manual: true });
    },
    [selected, persistDetailChanges],
  );

  if (!selected) return null;
  return (
    <DetailOverlay
      onClose={close}
      portalTarget={(mainSectionRef as RefObject<HTMLElement | null>).current}
      closeEmbeddedPage={shellBrowser.closeNow}
      label={selected.title?.trim() || "Capture"}
    >
      <DetailPanel
        key={selected.id}
        capture={selected}
        onArchive={(captureId) => void archiveCapture(captureId)}
        detailSaveState={detail.detailSaveState}
        detailSaveError={detail.detailSaveError}
        detailFormRef={detailFormRef}
        scheduleDetailAutosave={detail.scheduleDetailAutosave}
        handleDetailSubmit={handleDetailSubmit}
        handleFormReset={resetDetailAutosave}
        onClose={close}
        onNavigatePrev={navigatePrev}
        onNavigateNext={navigateNext}
        canNavigatePrev={canNavigatePrev}
        canNavigateNext={canNavigateNext}
        isDesktopShell={shellBrowser.isDesktopShell}
        browserPlaceholderRef={shellBrowser.placeholderRef}
      />
    </DetailOverlay>
  );
}
