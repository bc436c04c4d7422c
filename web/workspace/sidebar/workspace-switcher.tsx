// The workspace switcher at the top of the sidebar: the active workspace with its icon, and a
// popover listing every workspace, with rename and delete on a right-click and "New workspace".
import * as Popover from "@radix-ui/react-popover";
import { useState, type KeyboardEvent } from "react";
import type { Workspace, WorkspaceUpdate } from "../../foundation/records";
import { RowContextMenu, type ContextMenuEntry } from "./native-context-menu";
import { ConfirmDeleteDialog } from "./confirm-dialog";
import { DEFAULT_ICON_COLOR } from "./icon-catalogue";
import { IconPicker } from "./icon-picker";
import { NAME_MAX_LENGTH, RenameInput } from "./rename-input";

const RENAME_ONLY: ContextMenuEntry[] = [{ id: "rename", label: "Rename" }];
const RENAME_AND_DELETE: ContextMenuEntry[] = [...RENAME_ONLY, { id: "delete", label: "Delete", destructive: true, separatorBefore: true }];

export interface WorkspaceSwitcherProps {
  workspaces: Workspace[];
  activeWorkspaceId: string;
  activeWorkspace: Workspace | null;
  setActiveWorkspaceId: (id: string) => void;
  updateWorkspace: (id: string, fields: WorkspaceUpdate) => Promise<void>;
  createWorkspace: (name: string) => Promise<Workspace | null>;
  deleteWorkspace: (id: string) => Promise<void>;
}

// The icon picker's popover, a row's menu and the delete confirmation sit outside the switcher's
// popover on the page; a press or the focus there must not close it.
const insideOwnLayers = (target: EventTarget | null) =>
  target instanceof Element && target.closest(".hv-icon-picker, .hv-context-menu, [data-confirm-delete]") !== null;

export function WorkspaceSwitcher(props: WorkspaceSwitcherProps) {
  const { workspaces, activeWorkspaceId, activeWorkspace, setActiveWorkspaceId, updateWorkspace } = props;
  const [open, setOpen] = useState(false);
  const [creating, setCreating] = useState(false);
  const [newName, setNewName] = useState("");
  const [renamingId, setRenamingId] = useState<string | null>(null);
  const [deleting, setDeleting] = useState<Workspace | null>(null);

  const setPopoverOpen = (next: boolean) => {
    setOpen(next);
    if (!next) {
      setCreating(false);
      setNewName("");
      setRenamingId(null);
    }
  };

  const iconPickerFor = (workspace: Workspace) => (
    <IconPicker
      currentIcon={workspace.icon || null}
      currentColor={workspace.color || DEFAULT_ICON_COLOR}
      // A workspace keeps "no icon" as an empty text.
      onIconChange={(icon) => void updateWorkspace(workspace.id, { icon: icon ?? "" })}
      onColorChange={(color) => void updateWorkspace(workspace.id, { color })}
    />
  );

  const rename = (workspace: Workspace, name: string) => {
    setRenamingId(null);
    if (name && name !== workspace.name) void updateWorkspace(workspace.id, { name: name.slice(0, NAME_MAX_LENGTH) });
  };

  const submitNew = async () => {
    const name = newName.trim();
    if (!name) return;
    const created = await props.createWorkspace(name.slice(0, NAME_MAX_LENGTH));
    if (!created) return;
    setNewName("");
    setCreating(false);
    setPopoverOpen(false);
  };
  const onNewKeyDown = (event: KeyboardEvent<HTMLInputElement>) => {
    if (event.key === "Enter") {
      event.preventDefault();
      void submitNew();
    } else if (event.key === "Escape") {
      // The field closes; the popover stays.
      event.preventDefault();
      event.stopPropagation();
      setCreating(false);
      setNewName("");
    }
  };

  const menu = workspaces.length > 1 ? RENAME_AND_DELETE : RENAME_ONLY;

  return (
    <Popover.Root open={open} onOpenChange={setPopoverOpen}>
      <Popover.Anchor asChild>
        <div className="flex w-full items-center gap-2 rounded-md px-2 py-1.5 hover:bg-hv-highlight" data-workspace-switcher>
          {activeWorkspace ? iconPickerFor(activeWorkspace) : null}
          <Popover.Trigger asChild>
            <button type="button" className="flex min-w-0 flex-1 items-center gap-1 text-left text-sm font-semibold">
              <span className="truncate" data-sidebar-workspace>
                {activeWorkspace?.name || "Workspace"}
              </span>
              <span aria-hidden className="ml-auto text-xs text-hv-muted">
                ▾
              </span>
            </button>
          </Popover.Trigger>
        </div>
      </Popover.Anchor>
      <Popover.Portal>
        <Popover.Content
          side="bottom"
          align="start"
          sideOffset={4}
          aria-label="Workspaces"
          className="hv-workspace-popover z-50 flex flex-col gap-0.5 rounded-lg border border-hv-border bg-hv-surface-raised p-1 text-sm text-hv-fg shadow-lg"
          style={{ width: "var(--radix-popper-anchor-width)" }}
          onOpenAutoFocus={(event) => event.preventDefault()}
          onInteractOutside={(event) => {
            if (insideOwnLayers(event.target)) event.preventDefault();
          }}
          // Escape in a field, or with the icon picker or the delete confirmation open, closes only that.
          onEscapeKeyDown={(event) => {
            if (deleting || document.querySelector(".hv-icon-picker") || event.target instanceof HTMLInputElement) event.preventDefault();
          }}
        >
          <p className="px-2 py-1 text-[11px] font-medium uppercase text-hv-muted">Workspaces</p>
          {workspaces.map((workspace) => (
            <RowContextMenu
              key={workspace.id}
              contextId={`workspace:${workspace.id}`}
              showMenu={null}
              fallbackItems={menu}
              onAction={(item) => {
                if (item === "rename") setRenamingId(workspace.id);
                else if (item === "delete") setDeleting(workspace);
              }}
            >
              <div
                data-workspace-row={workspace.id}
                data-active={workspace.id === activeWorkspaceId ? "" : undefined}
                className="flex items-center gap-2 rounded px-2 py-1 hover:bg-hv-highlight data-[active]:font-semibold"
              >
                {iconPickerFor(workspace)}
                {renamingId === workspace.id ? (
                  <RenameInput
                    label="Rename workspace"
                    initial={workspace.name}
                    onSubmit={(name) => rename(workspace, name)}
                    onCancel={() => setRenamingId(null)}
                  />
                ) : (
                  <button
                    type="button"
                    aria-current={workspace.id === activeWorkspaceId ? "true" : undefined}
                    className="min-w-0 flex-1 truncate text-left"
                    onClick={() => {
                      setActiveWorkspaceId(workspace.id);
                      setPopoverOpen(false);
                    }}
                  >
                    {workspace.name}
                  </button>
                )}
              </div>
            </RowContextMenu>
          ))}
          <div className="mt-1 border-t border-hv-border-subtle pt-1">
            {creating ? (
              <input
                autoFocus
                aria-label="New workspace name"
                placeholder="Workspace name…"
                maxLength={NAME_MAX_LENGTH}
                value={newName}
                className="w-full rounded border border-hv-accent bg-hv-surface px-2 py-1 text-sm"
                onChange={(event) => setNewName(event.target.value)}
                onKeyDown={onNewKeyDown}
              />
            ) : (
              <button type="button" className="w-full rounded px-2 py-1 text-left text-hv-muted hover:bg-hv-highlight" onClick={() => setCreating(true)}>
                New workspace
              </button>
            )}
          </div>
        </Popover.Content>
      </Popover.Portal>
      {deleting ? (
        <ConfirmDeleteDialog
          title={`Delete “${deleting.name}”?`}
          body="This will permanently delete this workspace and all its projects and captures. This cannot be undone."
          onCancel={() => setDeleting(null)}
          onConfirm={() => {
            const doomed = deleting;
            setDeleting(null);
            void props.deleteWorkspace(doomed.id);
          }}
        />
      ) : null}
    </Popover.Root>
  );
}
