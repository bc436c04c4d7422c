// The sidebar's frame: inside the shell a strip that drags the window, the history buttons, the
// workspace switcher and the search button above the project tree, and the footer with the help
// row below it.
import { memo, useEffect } from "react";
import { useAppLayout } from "../../foundation/app-layout-context";
import { ACTIVE_WORKSPACE_KEY, useHalviEntity, useHalviMutations } from "../../foundation/data-provider";
import { useNavigationActions, useNavigationData } from "../../foundation/navigation-provider";
import { dispatchPageEvent, PAGE_EVENTS } from "../../foundation/page-events";
import { isDesktopShell } from "../../foundation/shell-bridge";
import { AccountButton } from "../../settings/account/account-button";
import { CloudAccountHost } from "../../settings/account/cloud-account-host";
import { useSignInCallbackLinks } from "../../settings/account/use-opened-urls";
import { UpdateBanner } from "../../updates/update-banner";
import { useUpdateReady } from "../../updates/use-update-ready";
import { HelpRow, platformKeys } from "./help-row";
import { ProjectTree } from "./project-tree";
import { WorkspaceSwitcher } from "./workspace-switcher";

/** The attribute by which the shell's bridge lets a press on an element drag the window. */
const DRAG_REGION_ATTRIBUTE = "data-halvi-drag-region";

function useRememberActiveWorkspace(workspaceId: string) {
  useEffect(() => {
    if (!workspaceId) return;
    try {
      window.localStorage.setItem(ACTIVE_WORKSPACE_KEY, workspaceId);
    } catch {
      // Without storage the next start opens the first workspace.
    }
  }, [workspaceId]);
}

function HistoryButtons({ inShell }: { inShell: boolean }) {
  const { navigateBack, navigateForward } = useNavigationActions();
  const button = "flex h-6 w-6 items-center justify-center rounded text-hv-muted hover:bg-hv-highlight hover:text-hv-fg";
  return (
    <div className={inShell ? "absolute right-2 top-[9px] z-10 flex gap-0.5" : "flex justify-end gap-0.5"}>
      <button type="button" aria-label="Go back" data-tooltip="Go back" className={button} onClick={navigateBack}>
        ‹
      </button>
      <button type="button" aria-label="Go forward" data-tooltip="Go forward" className={button} onClick={navigateForward}>
        ›
      </button>
    </div>
  );
}

// Renders again when a context it reads changes, not with every render of the window's frame.
export default memo(function SidebarFrame() {
  const inShell = isDesktopShell();
  const entity = useHalviEntity();
  const { updateWorkspace, createWorkspace, deleteWorkspace } = useHalviMutations();
  const { setSettingsOpen, openAccountSettings } = useAppLayout();
  const { navigateTo } = useNavigationActions();
  const { currentNav, setInboxOpen } = useNavigationData();
  useRememberActiveWorkspace(entity.activeWorkspaceId);
  useSignInCallbackLinks();
  const { pendingVersion, dismiss } = useUpdateReady();

  const openInbox = (open: boolean) => {
    if (open && currentNav.type === "archive") navigateTo({ type: "board" });
    setInboxOpen(open);
  };

  return (
    <aside
      aria-label="Sidebar"
      className={`hv-sidebar relative flex h-full w-56 shrink-0 flex-col gap-2 px-2 pb-2 ${inShell ? "hv-sidebar-desktop" : "pt-2"}`}
    >
      {inShell ? <div {...{ [DRAG_REGION_ATTRIBUTE]: "" }} aria-hidden className="absolute inset-x-0 top-0 h-[44px]" /> : null}
      <HistoryButtons inShell={inShell} />
      <WorkspaceSwitcher
        workspaces={entity.workspaces}
        activeWorkspaceId={entity.activeWorkspaceId}
        activeWorkspace={entity.activeWorkspace}
        setActiveWorkspaceId={entity.setActiveWorkspaceId}
        updateWorkspace={updateWorkspace}
        createWorkspace={createWorkspace}
        deleteWorkspace={deleteWorkspace}
      />
      <button
        type="button"
        className="flex items-center gap-2 rounded-md border border-hv-border-subtle px-2 py-1 text-left text-[13px] text-hv-muted hover:bg-hv-highlight"
        onClick={() => dispatchPageEvent(PAGE_EVENTS.toggleSearch)}
      >
        <svg aria-hidden width="14" height="14" viewBox="0 0 24 24" fill="none" stroke="currentColor" strokeWidth="2">
          <circle cx="11" cy="11" r="7" />
          <path d="m20 20-3.5-3.5" />
        </svg>
        <span className="min-w-0 flex-1 truncate">Search captures…</span>
        <kbd className="shrink-0 font-mono text-[10px]">{platformKeys("⌘F")}</kbd>
      </button>
      <div className="flex min-h-0 flex-1 flex-col overflow-y-auto">
        <ProjectTree setInboxOpen={openInbox} />
      </div>
      <footer className="flex flex-col gap-1">
        {pendingVersion ? <UpdateBanner version={pendingVersion} onDismiss={dismiss} /> : null}
        <HelpRow onOpenSettings={() => setSettingsOpen(true)} onOpenArchive={() => navigateTo({ type: "archive" })} />
        <hr className="border-hv-border-subtle" />
        <AccountButton onOpenAccount={openAccountSettings} />
      </footer>
      <CloudAccountHost />
    </aside>
  );
});
