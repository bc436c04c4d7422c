// "Add to project": after a drop, the captures it made are moved into a project chosen here. The
// popover sits above the bottom centre of the window, where the toast that offers it appears.
import * as Popover from "@radix-ui/react-popover";
import { useQueryClient } from "@tanstack/react-query";
import { toast } from "sonner";
import { useHalviEntity, useHalviMutations } from "../../foundation/data-context";
import { queryKeys } from "../../foundation/query-cache";
import type { Project } from "../../foundation/records";
import { DEFAULT_ICON_COLOR } from "./icon-catalogue";

export interface MoveToProjectPickerProps {
  captureIds: string[];
  open: boolean;
  onOpenChange: (open: boolean) => void;
}

export function MoveToProjectPicker({ captureIds, open, onOpenChange }: MoveToProjectPickerProps) {
  const client = useQueryClient();
  const { projects, activeWorkspaceId } = useHalviEntity();
  const { updateCaptureFields } = useHalviMutations();

  const moveTo = async (project: Project) => {
    onOpenChange(false);
    const answers = await Promise.all(captureIds.map((id) => updateCaptureFields(id, { projectId: project.id })));
    // The lists and counts are read again, so the moved cards show their project at once.
    void client.invalidateQueries({ queryKey: queryKeys.captures(activeWorkspaceId) });
    void client.invalidateQueries({ queryKey: queryKeys.captureCounts(activeWorkspaceId), exact: true });
    if (answers.some((answer) => answer === null)) {
      toast.error("Couldn't move to project");
      return;
    }
    const name = client.getQueryData<Project[]>(queryKeys.projects(activeWorkspaceId))?.find((p) => p.id === project.id)?.name;
    toast.success(`Moved to ${name ?? "project"}`);
  };

  return (
    <Popover.Root open={open} onOpenChange={onOpenChange}>
      <Popover.Anchor className="pointer-events-none fixed bottom-24 left-1/2 h-0 w-0" />
      <Popover.Portal>
        <Popover.Content
          side="top"
          align="center"
          sideOffset={8}
          aria-label="Add to project"
          className="z-50 flex w-[224px] flex-col gap-0.5 rounded-lg border border-hv-border bg-hv-surface-raised p-1 text-sm text-hv-fg shadow-lg"
        >
          <p className="px-2 py-1 text-[11px] font-medium uppercase text-hv-muted">Add to project</p>
          {projects.length === 0 ? <p className="px-2 py-1 text-hv-muted">No projects yet</p> : null}
          {projects.map((project) => (
            <button
              key={project.id}
              type="button"
              className="flex items-center gap-2 rounded px-2 py-1 text-left hover:bg-hv-highlight"
              onClick={() => void moveTo(project)}
            >
              <span aria-hidden className="h-2 w-2 shrink-0 rounded-full" style={{ background: project.color || DEFAULT_ICON_COLOR }} />
              <span className="truncate">{project.name}</span>
            </button>
          ))}
        </Popover.Content>
      </Popover.Portal>
    </Popover.Root>
  );
}

export default MoveToProjectPicker;
