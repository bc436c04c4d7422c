// The right-click menu of the capture list's background: the scenery, an uploaded image, or none.
import { useRef } from "react";
import { useShallow } from "zustand/react/shallow";
import { apiUploadBoardBackground } from "../../foundation/api-client";
import { useAppStore } from "../../foundation/app-store";
import { PageMenu, type MenuEntry, type MenuPoint } from "../cards/page-menu";
import { withCacheBuster } from "./board-background";

export interface BoardBackgroundMenuProps {
  /** Where the menu is open; null while it is closed (the file chooser stays, for the upload). */
  point: MenuPoint | null;
  onClose: () => void;
  workspaceId: string;
}

export function BoardBackgroundMenu({ point, onClose, workspaceId }: BoardBackgroundMenuProps) {
  const { boardBgType, setBoardBg, setBoardBgCustom } = useAppStore(
    useShallow((state) => ({
      boardBgType: state.boardBgByWorkspace[workspaceId]?.type ?? null,
      setBoardBg: state.setBoardBg,
      setBoardBgCustom: state.setBoardBgCustom,
    })),
  );
  const chooserRef = useRef<HTMLInputElement | null>(null);

  const upload = async (file: File) => {
    try {
      const url = await apiUploadBoardBackground(file, workspaceId);
      setBoardBgCustom(workspaceId, withCacheBuster(url, Date.now()));
    } catch (error) {
      console.error("[board-bg] upload failed:", error);
    }
  };

  const choices: MenuEntry[] = [
    { kind: "item", label: `${boardBgType === "landing" ? "● " : ""}Scenery`, onSelect: () => setBoardBg(workspaceId, { type: "landing" }) },
    { kind: "separator" },
    { kind: "item", label: "Upload image", onSelect: () => requestAnimationFrame(() => chooserRef.current?.click()) },
  ];
  if (boardBgType !== null) {
    choices.push({ kind: "separator" }, { kind: "item", label: "Remove background", onSelect: () => setBoardBg(workspaceId, null) });
  }

  return (
    <>
      {point ? (
        <PageMenu point={point} onClose={onClose} label="Board background" entries={[{ kind: "submenu", label: "Set background", entries: choices }]} />
      ) : null}
      <input
        ref={chooserRef}
        type="file"
        accept="image/*"
        hidden
        data-board-bg-chooser
        onChange={(event) => {
          const file = event.target.files?.[0];
          // Cleared first, so choosing the same file again still reports a change.
          event.target.value = "";
          if (file) void upload(file);
        }}
      />
    </>
  );
}
