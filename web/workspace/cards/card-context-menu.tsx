// The right-click menu around a capture card: open or copy its link, show its file, move it to a
// project or a column, choose its display layout, archive it.
import { memo, type ReactNode } from "react";
import { toast } from "sonner";
import { apiUpdateCapture } from "../../foundation/api-client";
import { useHalviEntity, useHalviMutations } from "../../foundation/data-provider";
import type { DisplayLayout } from "../../foundation/records";
import { isDesktopShell } from "../../foundation/shell-bridge";
import { openExternal } from "../../foundation/shell-utils";
import { revealLibraryFile } from "../../library/shell-files";
import { useBoardActions, useBoardView } from "../model/board-provider";
import { PageMenu, useMenuAt, type MenuEntry, type MenuPoint } from "./page-menu";

export interface CardContextMenuProps {
  captureId: string;
  captureUrl: string | null;
  filePath: string | null;
  displayLayout?: DisplayLayout;
  currentProjectId: string | null;
  /** On the board: the card's drop id and column. */
  dropId?: string;
  colIndex?: number;
  groupId?: string | null;
  onArchive: (captureId: string) => void;
  children: ReactNode;
}

const LAYOUT_CHOICES: { layout: DisplayLayout; label: string }[] = [
  { layout: "auto", label: "Auto" },
  { layout: "hero", label: "Large image" },
  { layout: "compact", label: "Compact" },
];

export async function showInFolder(filePath: string): Promise<void> {
  try {
    await revealLibraryFile(filePath);
  } catch {
    toast.error("File not found locally");
  }
}

function CardMenu({ point, onClose, props }: { point: MenuPoint; onClose: () => void; props: CardContextMenuProps }) {
  const { captureId, captureUrl, filePath, displayLayout = "auto", currentProjectId, dropId, colIndex, groupId, onArchive } = props;
  const { projects, setCaptures } = useHalviEntity();
  const { updateCaptureFields } = useHalviMutations();
  const { moveItemToProject, moveItemToSlot, removeFromGroup } = useBoardActions();
  const { columnCount, columnNames } = useBoardView();

  const entries: MenuEntry[] = [];
  if (captureUrl) {
    entries.push(
      { kind: "item", label: "Open in Browser", onSelect: () => void openExternal(captureUrl) },
      { kind: "item", label: "Copy link", onSelect: () => void navigator.clipboard?.writeText(captureUrl).catch(() => undefined) },
    );
  }
  if (filePath && isDesktopShell()) {
    entries.push({ kind: "item", label: "Show in folder", onSelect: () => void showInFolder(filePath) });
  }
  if (projects.length > 0) {
    const others: MenuEntry[] = projects
      .filter((project) => project.id !== currentProjectId)
      .map((project) => ({
        kind: "item",
        label: project.name,
        icon: <span aria-hidden className="h-2 w-2 rounded-full" style={{ background: project.color ?? "var(--hv-fg-subtle)" }} />,
        onSelect: () => moveItemToProject(captureId, "capture", project.id, project.name, groupId ?? null),
      }));
    if (currentProjectId) {
      others.push(
        { kind: "separator" },
        { kind: "item", label: "Remove from project", onSelect: () => void updateCaptureFields(captureId, { projectId: null }) },
      );
    }
    entries.push({ kind: "submenu", label: "Move to project", entries: others });
  }
  if (dropId !== undefined && colIndex !== undefined && columnCount > 1) {
    const columns: MenuEntry[] = [];
    for (let index = 0; index < columnCount; index += 1) {
      if (index === colIndex) continue;
      columns.push({
        kind: "item",
        label: columnNames[index] || `Column ${index + 1}`,
        onSelect: () => {
          if (groupId) void removeFromGroup(groupId, captureId);
          moveItemToSlot(dropId, index);
        },
      });
    }
    entries.push({ kind: "submenu", label: "Move to", entries: columns });
  }
  entries.push({
    kind: "submenu",
    label: "Display as",
    entries: LAYOUT_CHOICES.map(({ layout, label }) => ({
      kind: "item",
      label: `${layout === displayLayout ? "● " : "○ "}${label}`,
      onSelect: () => {
        setCaptures((list) => list.map((capture) => (capture.id === captureId ? { ...capture, displayLayout: layout } : capture)));
        apiUpdateCapture(captureId, { displayLayout: layout }).catch((error: unknown) =>
          console.error("[card-menu] display layout update failed:", error),
        );
      },
    })),
  });
  entries.push(
    { kind: "separator" },
    {
      kind: "item",
      label: "Archive",
      onSelect: () => {
        if (groupId) void removeFromGroup(groupId, captureId);
        setCaptures((list) =>
          list.map((capture) => (capture.id === captureId ? { ...capture, status: "archived", boardColumn: null, fi: null } : capture)),
        );
        onArchive(captureId);
      },
    },
  );
  return <PageMenu point={point} entries={entries} onClose={onClose} label="Capture actions" />;
}

export const CardContextMenu = memo(function CardContextMenu(props: CardContextMenuProps) {
  const { point, openAt, openFromKeys, close } = useMenuAt();
  return (
    <div className="contents" onContextMenu={openAt} onKeyDown={openFromKeys} data-card-menu={props.captureId}>
      {props.children}
      {point ? <CardMenu point={point} onClose={close} props={props} /> : null}
    </div>
  );
});
