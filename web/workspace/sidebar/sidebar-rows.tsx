// One project row and one category row of the sidebar tree, each with its rename field, and the
// menus the tree's one shared context menu opens for them (native inside the shell, page-drawn
// outside it).
import { memo, useRef, type DragEvent, type ReactNode, type RefObject } from "react";
import type { Category, Project, ProjectUpdate } from "../../foundation/records";
import { openRowMenuFromButton, type ContextMenuEntry, type RowMenu } from "./native-context-menu";
import { DEFAULT_ICON_COLOR } from "./icon-catalogue";
import { IconPicker } from "./icon-picker";
import { RenameInput } from "./rename-input";
import { CATEGORY_DRAG, PROJECT_DRAG, useSidebarRowDrag } from "./use-sidebar-drag";

const PROJECT_MENU: ContextMenuEntry[] = [
  { id: "rename", label: "Rename" },
  { id: "delete", label: "Delete", destructive: true, separatorBefore: true },
];
const CATEGORY_NATIVE_MENU: ContextMenuEntry[] = [
  { id: "rename", label: "Rename" },
  { id: "new-project", label: "New Project" },
  { id: "delete", label: "Delete", destructive: true, separatorBefore: true },
];
const CATEGORY_FALLBACK_MENU: ContextMenuEntry[] = [
  { id: "rename", label: "Rename" },
  { id: "new-project", label: "New project" },
  { id: "delete", label: "Delete", destructive: true, separatorBefore: true },
];

/**
 * What a project row asks of the tree, by the row's id. The tree hands every row the same object,
 * so a row renders again only when its own project or state changes.
 */
export interface ProjectRowActions {
  onSelect: (id: string) => void;
  onStartRename: (id: string) => void;
  onRename: (id: string, name: string) => void;
  onCancelRename: (id: string) => void;
  onDelete: (project: Project) => void;
  /** Saves the icon or colour chosen in the row's picker. */
  onUpdate: (id: string, fields: ProjectUpdate) => void;
  onBoardCardOver: (id: string, over: boolean) => void;
  /** Inbox captures dragged over, off and dropped on the row. */
  onCaptureDragOver: (id: string, event: DragEvent<HTMLElement>) => void;
  onCaptureDragLeave: (event: DragEvent<HTMLElement>) => void;
  onCaptureDrop: (id: string, event: DragEvent<HTMLElement>) => void;
}

export interface CategoryRowActions {
  onToggle: (id: string) => void;
  onStartRename: (id: string) => void;
  onRename: (id: string, name: string) => void;
  onCancelRename: (id: string) => void;
  onNewProject: (id: string) => void;
  onDelete: (id: string) => void;
}

const PROJECT_CONTEXT = "project:";
const CATEGORY_CONTEXT = "category:";

/** The menu of the tree row with this context id, or null when no such row is in `projects` or `categories`. */
export function sidebarRowMenu(
  contextId: string,
  projects: readonly Project[],
  categories: readonly Category[],
  projectActions: ProjectRowActions,
  categoryActions: CategoryRowActions,
): RowMenu | null {
  if (contextId.startsWith(PROJECT_CONTEXT)) {
    const project = projects.find((candidate) => candidate.id === contextId.slice(PROJECT_CONTEXT.length));
    if (!project) return null;
    const onAction = (item: string) => {
      if (item === "rename") projectActions.onStartRename(project.id);
      else if (item === "delete") projectActions.onDelete(project);
    };
    return { nativeItems: PROJECT_MENU, fallbackItems: PROJECT_MENU, onAction };
  }
  if (contextId.startsWith(CATEGORY_CONTEXT)) {
    const id = contextId.slice(CATEGORY_CONTEXT.length);
    if (!categories.some((category) => category.id === id)) return null;
    const onAction = (item: string) => {
      if (item === "rename") categoryActions.onStartRename(id);
      else if (item === "new-project") categoryActions.onNewProject(id);
      else if (item === "delete") categoryActions.onDelete(id);
    };
    return { nativeItems: CATEGORY_NATIVE_MENU, fallbackItems: CATEGORY_FALLBACK_MENU, onAction };
  }
  return null;
}

// Shown while the row is hovered; opens the row's menu.
function OptionsButton({ label, row }: { label: string; row: RefObject<HTMLElement | null> }) {
  return (
    <button
      type="button"
      aria-label={label}
      className="hv-row-hover-show hidden text-xs text-hv-muted"
      onClick={(event) => openRowMenuFromButton(event.currentTarget, row, null)}
    >
      ⋯
    </button>
  );
}

interface ProjectRowProps {
  project: Project;
  count: number;
  selected: boolean;
  highlighted: boolean;
  renaming: boolean;
  dragging: boolean;
  actions: ProjectRowActions;
}

export const ProjectRow = memo(function ProjectRow({ project, count, selected, highlighted, renaming, dragging, actions }: ProjectRowProps) {
  const { id } = project;
  const row = useRef<HTMLDivElement>(null);
  useSidebarRowDrag(row, renaming ? null : { type: PROJECT_DRAG, projectId: id, projectName: project.name }, (over) => actions.onBoardCardOver(id, over));
  return (
    <div
      ref={row}
      data-context-id={PROJECT_CONTEXT + id}
      data-sidebar-project-id={id}
      data-sidebar-project-category={project.categoryId ?? ""}
      style={dragging ? { opacity: 0.35 } : undefined}
      data-selected={selected ? "" : undefined}
      data-drop-highlight={highlighted ? "" : undefined}
      className="hv-sidebar-row group flex items-center gap-2 rounded px-2 py-1 text-sm data-[selected]:bg-hv-accent/15 data-[drop-highlight]:bg-hv-accent/25"
      onDragOver={(event) => actions.onCaptureDragOver(id, event)}
      onDragLeave={actions.onCaptureDragLeave}
      onDrop={(event) => actions.onCaptureDrop(id, event)}
    >
      <IconPicker
        currentIcon={project.icon}
        currentColor={project.color || DEFAULT_ICON_COLOR}
        onIconChange={(icon) => actions.onUpdate(id, { icon })}
        onColorChange={(color) => actions.onUpdate(id, { color })}
      />
      {renaming ? (
        <RenameInput
          label="Rename project"
          initial={project.name}
          onSubmit={(name) => actions.onRename(id, name)}
          onCancel={() => actions.onCancelRename(id)}
        />
      ) : (
        <button
          type="button"
          aria-label={`Select project ${project.name}`}
          aria-current={selected ? "true" : undefined}
          className="min-w-0 flex-1 truncate text-left"
          onClick={() => actions.onSelect(id)}
          onDoubleClick={() => actions.onStartRename(id)}
        >
          {project.name}
        </button>
      )}
      <span className="hv-row-hover-hide text-xs text-hv-muted group-data-[selected]:text-hv-secondary" data-project-count>
        {count}
      </span>
      <OptionsButton label="Project options" row={row} />
    </div>
  );
});

interface CategoryRowProps {
  category: Category;
  collapsed: boolean;
  renaming: boolean;
  topLevel: boolean;
  dragging: boolean;
  actions: CategoryRowActions;
  children: ReactNode;
}

// The category's own row and, below it, its contents, which fold away while it is collapsed.
export function CategoryRow({ category, collapsed, renaming, topLevel, dragging, actions, children }: CategoryRowProps) {
  return (
    <div className="hv-sidebar-category" style={dragging ? { opacity: 0.35 } : undefined}>
      <CategoryHeader category={category} collapsed={collapsed} renaming={renaming} topLevel={topLevel} actions={actions} />
      <div
        className="overflow-hidden pl-2"
        inert={collapsed}
        style={{
          maxHeight: collapsed ? 0 : 9999,
          transition: collapsed ? "max-height 200ms cubic-bezier(0.4, 0, 0.6, 1)" : "max-height 300ms cubic-bezier(0, 0, 0.2, 1)",
        }}
      >
        {children}
      </div>
    </div>
  );
}

// Kept apart from the contents, which are made anew on every render of the tree.
const CategoryHeader = memo(function CategoryHeader({ category, collapsed, renaming, topLevel, actions }: Omit<CategoryRowProps, "dragging" | "children">) {
  const { id } = category;
  const row = useRef<HTMLDivElement>(null);
  useSidebarRowDrag(row, topLevel && !renaming ? { type: CATEGORY_DRAG, categoryId: id } : null);
  return (
    <div
      ref={row}
      data-context-id={CATEGORY_CONTEXT + id}
      data-sidebar-category-id={id}
      data-collapsed={collapsed ? "" : undefined}
      data-top-level={topLevel ? "" : undefined}
      className="hv-sidebar-row flex items-center gap-1 rounded px-2 py-1 text-xs font-medium uppercase text-hv-muted"
    >
      {renaming ? (
        <RenameInput
          label="Rename category"
          initial={category.name}
          onSubmit={(name) => actions.onRename(id, name)}
          onCancel={() => actions.onCancelRename(id)}
        />
      ) : (
        <button
          type="button"
          aria-label={`${collapsed ? "Expand" : "Collapse"} category ${category.name}`}
          aria-expanded={!collapsed}
          className="flex min-w-0 flex-1 items-center gap-1 text-left"
          onClick={() => actions.onToggle(id)}
          onDoubleClick={() => actions.onStartRename(id)}
        >
          <span aria-hidden className="inline-block transition-transform" style={{ transform: collapsed ? "rotate(-90deg)" : "none" }}>
            ▾
          </span>
          <span className="truncate">{category.name}</span>
        </button>
      )}
      <button type="button" aria-label="New project in category" className="hv-row-hover-show hidden" onClick={() => actions.onNewProject(id)}>
        +
      </button>
      <OptionsButton label="Category options" row={row} />
    </div>
  );
});
