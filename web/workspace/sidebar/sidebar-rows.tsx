// One project row and one category row of the sidebar tree, each with its own context menu (native
// inside the shell, page-drawn outside it) and its rename field.
import { useRef, type DragEvent, type ReactNode, type RefObject } from "react";
import type { Category, Project, ProjectUpdate } from "../../foundation/records";
import { openRowMenuFromButton, RowContextMenu, useNativeContextMenu, type ContextMenuEntry } from "../native-context-menu";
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

export interface CaptureDropHandlers {
  onDragOver: (event: DragEvent<HTMLElement>) => void;
  onDragLeave: (event: DragEvent<HTMLElement>) => void;
  onDrop: (event: DragEvent<HTMLElement>) => void;
}

// Shown while the row is hovered; opens the row's own menu.
function OptionsButton({ label, row, showMenu }: { label: string; row: RefObject<HTMLElement | null>; showMenu: (() => Promise<void>) | null }) {
  return (
    <button
      type="button"
      aria-label={label}
      className="hidden text-xs text-hv-muted group-hover:inline"
      onClick={(event) => openRowMenuFromButton(event.currentTarget, row, showMenu)}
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
  onBoardCardOver: (over: boolean) => void;
  onSelect: () => void;
  onStartRename: () => void;
  onRename: (name: string) => void;
  onCancelRename: () => void;
  onDelete: () => void;
  /** Saves the icon or colour chosen in the row's picker. */
  onUpdate: (fields: ProjectUpdate) => void;
  dropHandlers: CaptureDropHandlers;
}

export function ProjectRow(props: ProjectRowProps) {
  const { project, count, selected, highlighted, renaming } = props;
  const contextId = `project:${project.id}`;
  const row = useRef<HTMLDivElement>(null);
  const onAction = (item: string) => {
    if (item === "rename") props.onStartRename();
    else if (item === "delete") props.onDelete();
  };
  const { showMenu } = useNativeContextMenu(contextId, PROJECT_MENU, onAction);
  useSidebarRowDrag(row, renaming ? null : { type: PROJECT_DRAG, projectId: project.id, projectName: project.name }, props.onBoardCardOver);
  return (
    <RowContextMenu contextId={contextId} showMenu={showMenu} fallbackItems={PROJECT_MENU} onAction={onAction}>
      <div
        ref={row}
        data-sidebar-project-id={project.id}
        data-sidebar-project-category={project.categoryId ?? ""}
        style={props.dragging ? { opacity: 0.35 } : undefined}
        data-selected={selected ? "" : undefined}
        data-drop-highlight={highlighted ? "" : undefined}
        className="hv-sidebar-row group flex items-center gap-2 rounded px-2 py-1 text-sm data-[selected]:bg-hv-accent/15 data-[drop-highlight]:bg-hv-accent/25"
        {...props.dropHandlers}
      >
        <IconPicker
          currentIcon={project.icon}
          currentColor={project.color || DEFAULT_ICON_COLOR}
          onIconChange={(icon) => props.onUpdate({ icon })}
          onColorChange={(color) => props.onUpdate({ color })}
        />
        {renaming ? (
          <RenameInput label="Rename project" initial={project.name} onSubmit={props.onRename} onCancel={props.onCancelRename} />
        ) : (
          <button
            type="button"
            aria-label={`Select project ${project.name}`}
            aria-current={selected ? "true" : undefined}
            className="min-w-0 flex-1 truncate text-left"
            onClick={props.onSelect}
            onDoubleClick={props.onStartRename}
          >
            {project.name}
          </button>
        )}
        <span className="text-xs text-hv-muted group-hover:hidden" data-project-count>
          {count}
        </span>
        <OptionsButton label="Project options" row={row} showMenu={showMenu} />
      </div>
    </RowContextMenu>
  );
}

interface CategoryRowProps {
  category: Category;
  collapsed: boolean;
  renaming: boolean;
  topLevel: boolean;
  dragging: boolean;
  onToggle: () => void;
  onStartRename: () => void;
  onRename: (name: string) => void;
  onCancelRename: () => void;
  onNewProject: () => void;
  onDelete: () => void;
  children: ReactNode;
}

export function CategoryRow(props: CategoryRowProps) {
  const { category, collapsed, renaming } = props;
  const contextId = `category:${category.id}`;
  const row = useRef<HTMLDivElement>(null);
  const onAction = (item: string) => {
    if (item === "rename") props.onStartRename();
    else if (item === "new-project") props.onNewProject();
    else if (item === "delete") props.onDelete();
  };
  const { showMenu } = useNativeContextMenu(contextId, CATEGORY_NATIVE_MENU, onAction);
  useSidebarRowDrag(row, props.topLevel && !renaming ? { type: CATEGORY_DRAG, categoryId: category.id } : null);
  return (
    <div className="hv-sidebar-category" style={props.dragging ? { opacity: 0.35 } : undefined}>
      <RowContextMenu contextId={contextId} showMenu={showMenu} fallbackItems={CATEGORY_FALLBACK_MENU} onAction={onAction}>
        <div
          ref={row}
          data-sidebar-category-id={category.id}
          data-collapsed={collapsed ? "" : undefined}
          data-top-level={props.topLevel ? "" : undefined}
          className="hv-sidebar-row group flex items-center gap-1 rounded px-2 py-1 text-xs font-medium uppercase text-hv-muted"
        >
          {renaming ? (
            <RenameInput label="Rename category" initial={category.name} onSubmit={props.onRename} onCancel={props.onCancelRename} />
          ) : (
            <button
              type="button"
              aria-label={`${collapsed ? "Expand" : "Collapse"} category ${category.name}`}
              aria-expanded={!collapsed}
              className="flex min-w-0 flex-1 items-center gap-1 text-left"
              onClick={props.onToggle}
              onDoubleClick={props.onStartRename}
            >
              <span aria-hidden className="inline-block transition-transform" style={{ transform: collapsed ? "rotate(-90deg)" : "none" }}>
                ▾
              </span>
              <span className="truncate">{category.name}</span>
            </button>
          )}
          <button type="button" aria-label="New project in category" className="hidden group-hover:inline" onClick={props.onNewProject}>
            +
          </button>
          <OptionsButton label="Category options" row={row} showMenu={showMenu} />
        </div>
      </RowContextMenu>
      <div
        className="overflow-hidden pl-2"
        inert={collapsed}
        style={{
          maxHeight: collapsed ? 0 : 9999,
          transition: collapsed ? "max-height 200ms cubic-bezier(0.4, 0, 0.6, 1)" : "max-height 300ms cubic-bezier(0, 0, 0.2, 1)",
        }}
      >
        {props.children}
      </div>
    </div>
  );
}
