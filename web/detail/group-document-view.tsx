// The open group in the main content: its captures, title and notes from the board, handed to the
// document viewer with the board's group operations and the window's embedded page.
import { useCallback } from "react";
import { useAppLayout } from "../foundation/app-layout-context";
import { useNavigationActions, useNavigationSelection } from "../foundation/navigation-provider";
import { useBoardActions, useBoardData } from "../workspace/model/board-provider";
import { GroupDocumentViewer } from "./group-document-viewer";

export default function GroupDocumentView() {
  const { selectedGroupId } = useNavigationSelection();
  const { navigateBack } = useNavigationActions();
  const { serverGroupById, groupMetaMap, selectedGroupCaptures } = useBoardData();
  const { updateGroupMeta, removeFromGroup, reorderGroupCaptures } = useBoardActions();
  const { handleGroupAutosave, setGroupViewerCaptureId, setLightboxOpen, shellBrowser } = useAppLayout();
  const groupId = selectedGroupId ?? "";
  const group = serverGroupById.get(groupId);
  const meta = groupMetaMap[groupId];

  const onTitleChange = useCallback((title: string) => updateGroupMeta(groupId, { title }), [updateGroupMeta, groupId]);
  const onNotesChange = useCallback((notes: string) => updateGroupMeta(groupId, { notes }), [updateGroupMeta, groupId]);
  const onRemoveFromGroup = useCallback((captureId: string) => void removeFromGroup(groupId, captureId), [removeFromGroup, groupId]);
  const onReorderCaptures = useCallback(
    (id: string, captureIds: string[]) => void reorderGroupCaptures(id, captureIds),
    [reorderGroupCaptures],
  );

  if (!selectedGroupId || !group) return null;
  return (
    <GroupDocumentViewer
      key={groupId}
      groupId={groupId}
      captures={selectedGroupCaptures ?? []}
      title={meta?.title ?? group.title}
      notes={meta?.notes ?? group.notes}
      onTitleChange={onTitleChange}
      onNotesChange={onNotesChange}
      onClose={navigateBack}
      onScheduleAutosave={handleGroupAutosave}
      onRemoveFromGroup={onRemoveFromGroup}
      onReorderCaptures={onReorderCaptures}
      onActiveCaptureChange={setGroupViewerCaptureId}
      isDesktopShell={shellBrowser.isDesktopShell}
      browserPlaceholderRef={shellBrowser.placeholderRef}
      onStripMove={shellBrowser.checkBounds}
      onLightboxChange={setLightboxOpen}
    />
  );
}
