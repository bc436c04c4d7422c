// The middle of the sidebar: the Inbox and All captures rows, "Collections" with its uncategorised
// projects, and the categories with theirs, in the workspace's saved order.
import { useQueryClient } from "@tanstack/react-query";
import { Inbox } from "lucide-react";
import { useMemo, useRef, useState, type DragEvent, type FormEvent, type RefObject } from "react";
import { toast } from "sonner";
import { apiListEveryCapture } from "../../foundation/api-client";
import { useAppStore } from "../../foundation/app-store";
import { useAppLayout } from "../../foundation/app-layout-context";
import { useHalviEntity, useHalviMutations, useHalviUI } from "../../foundation/data-context";
import { useNavigationData, useNavigationFilter } from "../../foundation/navigation-context";
import { queryKeys } from "../../foundation/query-cache";
import type { Category, Project } from "../../foundation/records";
import { useLatest } from "../../foundation/use-latest";
import { useBoardActions, useBoardData, useBoardDrag } from "../model/board-context";
import { useCategories, useCategoryWrites } from "./category-queries";
import { DeleteProjectDialog } from "./delete-project-dialog";
import { NAME_MAX_LENGTH } from "./rename-input";
import { buildSidebarTree, findCategoryNode, movedToGap, type CategoryNode, type SidebarTree } from "./sidebar-order";
import { CategoryRow, ProjectRow, sidebarRowMenu, type CategoryRowActions, type ProjectRowActions } from "./sidebar-rows";
import { useRowGlide } from "./use-row-glide";
import { useSidebarDrag } from "./use-sidebar-drag";
import { useStagedTree } from "./use-staged-tree";
import { SharedRowMenu, type ContextMenuEntry, type RowMenu } from "./native-context-menu";

const NEW_GROUP_NAME = "Untitled group";
const INBOX_CAPTURE_TYPE = "application/x-inbox-capture";
const CAPTURES_UNREAD_TEXT = "Couldn't delete the project: its captures could not be read.";
const TREE_CONTEXT = "sidebar-tree";
const TREE_MENU: ContextMenuEntry[] = [
  { id: "new-group", label: "New group" },
  { id: "new-category", label: "New category" },
  { id: "settings", label: "Settings", separatorBefore: true },
];

const NO_CATEGORIES: Category[] = [];
const NO_TREE: SidebarTree = { uncategorised: [], categories: [] };
const takesInboxCaptures = (event: DragEvent<HTMLElement>) => event.dataTransfer.types.includes(INBOX_CAPTURE_TYPE);

type Renaming = { kind: "project" | "category"; id: string } | null;

interface ProjectTreeProps {
  /** Stands in for navigation's inbox setter, so the frame can leave the archive first. */
  setInboxOpen?: (open: boolean) => void;
}

export function ProjectTree({ setInboxOpen: openInbox }: ProjectTreeProps = {}) {
  const client = useQueryClient();
  const { projects, projectsLoaded, captures, setCaptures, captureCounts, activeWorkspaceId: workspaceId } = useHalviEntity();
  const { createProject, updateProject, deleteProject, archiveCaptures, invalidateCaptureCounts, updateCaptureFields } = useHalviMutations();
  const { isPending, startTransition, projectError } = useHalviUI();
  const filter = useNavigationFilter();
  const navigationData = useNavigationData();
  const { inboxOpen, setInboxSelectedIds, lastClickedInboxIdRef } = navigationData;
  const setInboxOpen = openInbox ?? navigationData.setInboxOpen;
  const { newProjectOpen, setNewProjectOpen, newProjectInputRef, setSettingsOpen } = useAppLayout();
  const { inboxCaptures } = useBoardData();
  const { draggedCaptureId } = useBoardDrag();
  const { resetBoardDragState } = useBoardActions();
  const categoriesQuery = useCategories(workspaceId);
  const categories = categoriesQuery.data ?? NO_CATEGORIES;
  // Until the categories are in, a project cannot be placed: it would show at the root, only to
  // jump into its category a moment later. Until the projects are in, the categories would show
  // empty, and the projects would then come all at once instead of over frames.
  const treeKnown = categoriesQuery.status !== "pending" && projectsLoaded;
  const { createCategory, renameCategory, deleteCategory } = useCategoryWrites(workspaceId);
  const projectOrder = useAppStore((s) => s.projectOrder[workspaceId]);
  const categoryOrder = useAppStore((s) => s.categoryOrder[workspaceId]);
  const projectsByCategory = useAppStore((s) => s.projectsByCategory[workspaceId]);
  const collapsed = useAppStore((s) => s.collapsedCategories[workspaceId]);

  const [renaming, setRenaming] = useState<Renaming>(null);
  const justCreatedId = useRef<string | null>(null);
  const newGroupRunning = useRef(false);
  const [deleting, setDeleting] = useState<Project | null>(null);
  const [highlightId, setHighlightId] = useState<string | null>(null);
  const [formValue, setFormValue] = useState("");
  const [formError, setFormError] = useState<string | null>(null);

  const tree = useMemo(
    () => (treeKnown ? buildSidebarTree(projects, categories, projectOrder, categoryOrder, projectsByCategory) : NO_TREE),
    [treeKnown, projects, categories, projectOrder, categoryOrder, projectsByCategory],
  );
  const collapsedIds = useMemo(() => new Set(collapsed ?? []), [collapsed]);
  const treeElement = useRef<HTMLDivElement>(null);
  const { draggingId, categoryGap } = useSidebarDrag({ container: treeElement, tree, projects, workspaceId, updateProject });
  const staged = useStagedTree(tree, workspaceId);
  const shownCategories = categoryGap
    ? (movedToGap(staged.categories, staged.categories.findIndex((node) => node.category.id === categoryGap.id), categoryGap.gap) ?? staged.categories)
    : staged.categories;
  const displayedOrder = [...staged.uncategorised.map((p) => p.id), "|", ...shownCategories.map((node) => node.category.id)].join(",");
  useRowGlide(treeElement, staged === tree ? displayedOrder : null, draggingId);
  const store = () => useAppStore.getState();

  const selectProject = (id: string) => {
    filter.setProjectFilter(id);
    filter.setCaptureProjectIdOverride(id);
  };
  const showAll = () => {
    filter.setProjectFilter("all");
    filter.setCaptureProjectIdOverride("");
  };
  const rootOrderWith = (id: string) => [id, ...(projectOrder ?? tree.uncategorised.map((p) => p.id))];

  const deleteIfJustCreated = (id: string) => {
    if (justCreatedId.current !== id) return;
    justCreatedId.current = null;
    if (filter.projectFilter === id) showAll();
    void deleteProject(id);
  };

  const renameProject = (id: string, name: string) => {
    setRenaming(null);
    if (!name) return deleteIfJustCreated(id);
    justCreatedId.current = null;
    void updateProject(id, { name: name.slice(0, NAME_MAX_LENGTH) });
  };

  const newGroup = async (categoryId: string | null) => {
    if (newGroupRunning.current) return;
    newGroupRunning.current = true;
    try {
      // A rename in progress is kept, not lost to the new row's field.
      const active = document.activeElement;
      if (renaming?.kind === "project" && active instanceof HTMLInputElement) renameProject(renaming.id, active.value.trim());
      const project = await createProject(NEW_GROUP_NAME);
      if (!project) return;
      if (categoryId) {
        await updateProject(project.id, { categoryId });
        const current = findCategoryNode(tree.categories, categoryId);
        store().setProjectsByCategory(workspaceId, categoryId, [project.id, ...(current?.projects.map((p) => p.id) ?? [])]);
      } else store().setProjectOrder(workspaceId, rootOrderWith(project.id));
      selectProject(project.id);
      justCreatedId.current = project.id;
      setRenaming({ kind: "project", id: project.id });
    } finally {
      newGroupRunning.current = false;
    }
  };

  const newCategory = async () => {
    const category = await createCategory("Untitled");
    if (!category) return;
    const order = categoryOrder ?? tree.categories.map((node) => node.category.id);
    store().setCategoryOrder(workspaceId, [...order.filter((id) => id !== category.id), category.id]);
  };

  // The project's open captures on the data server, every page of them, with those loaded here
  // (a capture just made may not be listed yet). Null when they could not be read.
  const openCapturesOf = async (projectId: string): Promise<string[] | null> => {
    const loaded = captures.filter((c) => c.projectId === projectId && c.status !== "archived").map((c) => c.id);
    try {
      const listed = await apiListEveryCapture({ workspaceId, projectId });
      return [...new Set([...loaded, ...listed.filter((c) => c.status !== "archived").map((c) => c.id)])];
    } catch (error) {
      console.error("[sidebar] could not read the project's captures:", error);
      return null;
    }
  };

  // Every archive is settled before the project goes: a refused one keeps the project, so no
  // capture is left without a project outside the archive. That holds for the captures not loaded
  // here too, hence the whole list is read first.
  const confirmDelete = async (project: Project) => {
    setDeleting(null);
    if (filter.projectFilter === project.id) showAll();
    const open = await openCapturesOf(project.id);
    const failed = open ? await archiveCaptures(open) : [];
    invalidateCaptureCounts();
    if (!open) toast.error(CAPTURES_UNREAD_TEXT);
    // archiveCaptures has said which failed; the lists come back as the server has them.
    if (!open || failed.length > 0) {
      void client.invalidateQueries({ queryKey: queryKeys.projects(workspaceId), exact: true });
      void client.invalidateQueries({ queryKey: queryKeys.captures(workspaceId) });
      return;
    }
    await deleteProject(project.id);
  };

  const submitForm = (event: FormEvent) => {
    event.preventDefault();
    setFormError(null);
    const name = formValue.trim();
    if (!name) return setFormError("Project name is required.");
    startTransition(async () => {
      const project = await createProject(name.slice(0, NAME_MAX_LENGTH));
      if (!project) return;
      store().setProjectOrder(workspaceId, rootOrderWith(project.id));
      selectProject(project.id);
      setFormValue("");
      setNewProjectOpen(false);
    });
  };
  const closeForm = () => {
    setFormValue("");
    setFormError(null);
    setNewProjectOpen(false);
  };

  const moveCapturesToProject = async (ids: string[], projectId: string) => {
    const loaded = new Map([...inboxCaptures, ...captures].map((c) => [c.id, c] as const));
    const moving = ids.filter((id) => loaded.has(id) && loaded.get(id)!.projectId !== projectId);
    resetBoardDragState();
    if (moving.length === 0) return;
    const set = new Set(moving);
    setCaptures((list) => list.map((c) => (set.has(c.id) ? { ...c, projectId } : c)));
    let failed = false;
    for (const id of moving) {
      if (!(await updateCaptureFields(id, { projectId }))) failed = true;
    }
    const name = projects.find((p) => p.id === projectId)?.name ?? "project";
    if (failed) console.error("[sidebar] some captures failed to move to project");
    else toast.success(moving.length === 1 ? `Moved to ${name}` : `Moved ${moving.length} captures to ${name}`);
    invalidateCaptureCounts();
  };

  const renameCategoryTo = (id: string, name: string) => {
    setRenaming(null);
    if (name) void renameCategory(id, name.slice(0, NAME_MAX_LENGTH));
  };

  // One object of callbacks for every row, reading this render's state through `latest`, so that
  // a change to one row (its selection, its drop highlight) renders that row alone.
  const latest = useLatest({
    selectProject,
    renameProject,
    deleteIfJustCreated,
    updateProject,
    moveCapturesToProject,
    draggedCaptureId,
    newGroup,
    renameCategoryTo,
    deleteCategory,
    workspaceId,
  });
  const projectActions = useMemo<ProjectRowActions>(
    () => ({
      onSelect: (id) => latest.current.selectProject(id),
      onStartRename: (id) => setRenaming({ kind: "project", id }),
      onRename: (id, name) => latest.current.renameProject(id, name),
      onCancelRename: (id) => {
        setRenaming(null);
        latest.current.deleteIfJustCreated(id);
      },
      onDelete: (project) => setDeleting(project),
      onUpdate: (id, fields) => void latest.current.updateProject(id, fields),
      onBoardCardOver: (id, over) => setHighlightId((current) => (over ? id : current === id ? null : current)),
      // Inbox captures dragged onto a row; board cards are moved by the board's own drag and drop.
      onCaptureDragOver: (id, event) => {
        if (!takesInboxCaptures(event)) return;
        event.preventDefault();
        event.dataTransfer.dropEffect = "move";
        setHighlightId(id);
      },
      onCaptureDragLeave: (event) => {
        if (event.currentTarget.contains(event.relatedTarget as Node | null)) return;
        setHighlightId(null);
      },
      onCaptureDrop: (id, event) => {
        if (!takesInboxCaptures(event)) return;
        event.preventDefault();
        setHighlightId(null);
        const given = event.dataTransfer.getData("text/plain").split(",").map((part) => part.trim()).filter(Boolean);
        const dragged = latest.current.draggedCaptureId;
        void latest.current.moveCapturesToProject(given.length > 0 ? given : dragged ? [dragged] : [], id);
      },
    }),
    [latest],
  );
  const categoryActions = useMemo<CategoryRowActions>(
    () => ({
      onToggle: (id) => useAppStore.getState().toggleCategoryCollapsed(latest.current.workspaceId, id),
      onStartRename: (id) => setRenaming({ kind: "category", id }),
      onRename: (id, name) => latest.current.renameCategoryTo(id, name),
      onCancelRename: () => setRenaming(null),
      onNewProject: (id) => void latest.current.newGroup(id),
      onDelete: (id) => void latest.current.deleteCategory(id),
    }),
    [latest],
  );

  const projectRow = (project: Project) => (
    <ProjectRow
      key={project.id}
      project={project}
      count={captureCounts?.byProject?.[project.id] ?? 0}
      selected={filter.projectFilter === project.id}
      highlighted={highlightId === project.id}
      renaming={renaming?.kind === "project" && renaming.id === project.id}
      dragging={draggingId === project.id}
      actions={projectActions}
    />
  );

  const categoryNode = (node: CategoryNode, topLevel = false) => (
    <CategoryRow
      key={node.category.id}
      category={node.category}
      topLevel={topLevel}
      dragging={draggingId === node.category.id}
      collapsed={collapsedIds.has(node.category.id)}
      renaming={renaming?.kind === "category" && renaming.id === node.category.id}
      actions={categoryActions}
    >
      {node.projects.map(projectRow)}
      {node.children.map((child) => categoryNode(child))}
    </CategoryRow>
  );

  const toggleInbox = () => {
    const opening = !inboxOpen;
    setInboxOpen(opening);
    if (!opening) {
      setInboxSelectedIds(new Set());
      lastClickedInboxIdRef.current = null;
    } else if (filter.projectFilter === "all" && tree.uncategorised[0]) selectProject(tree.uncategorised[0].id);
  };

  const onTreeAction = (item: string) => {
    if (item === "new-group") void newGroup(null);
    else if (item === "new-category") void newCategory();
    else if (item === "settings") setSettingsOpen(true);
  };
  // The rows share the tree's one menu; beside them it is the tree's own, page-drawn in the shell too.
  const menuFor = (contextId: string): RowMenu | null =>
    contextId === TREE_CONTEXT
      ? { nativeItems: null, fallbackItems: TREE_MENU, onAction: onTreeAction }
      : sidebarRowMenu(contextId, projects, categories, projectActions, categoryActions);

  return (
    <nav aria-label="Projects" className="hv-project-tree flex min-h-0 flex-1 flex-col gap-1 text-sm">
      <button type="button" className="hv-sidebar-row flex items-center justify-between rounded px-2 py-1" aria-pressed={inboxOpen} onClick={toggleInbox}>
        <span className="flex items-center gap-2">
          <Inbox size={15} className="text-hv-muted" aria-hidden data-sidebar-inbox-icon />
          Inbox
        </span>
        <span className="text-xs text-hv-muted" data-sidebar-inbox-count>{inboxCaptures.length}</span>
      </button>
      <button
        type="button"
        className="hv-sidebar-row flex items-center justify-between rounded px-2 py-1"
        aria-current={filter.projectFilter === "all" ? "true" : undefined}
        onClick={() => {
          filter.setProjectFilter("all");
          filter.setStatusFilter("all");
          filter.setCaptureProjectIdOverride("");
        }}
      >
        <span>All captures</span>
        <span className="text-xs text-hv-muted" data-total-count>{captureCounts?.total ?? 0}</span>
      </button>
      <div className="mt-3 flex items-center justify-between px-2 text-xs font-semibold text-hv-muted">
        <span>Collections</span>
        <span className="flex gap-1">
          <button type="button" aria-label="New category" data-tooltip="New category" onClick={() => void newCategory()}>
            ▤
          </button>
          <button type="button" aria-label="New group" data-tooltip="New group" onClick={() => void newGroup(null)}>
            +
          </button>
        </span>
      </div>
      {newProjectOpen ? (
        <form className="flex flex-col gap-1 px-2" onSubmit={submitForm}>
          <input
            ref={newProjectInputRef as RefObject<HTMLInputElement | null>}
            aria-label="New project name"
            placeholder="Group name"
            maxLength={NAME_MAX_LENGTH}
            value={formValue}
            className="rounded border border-hv-border bg-hv-surface px-1"
            onChange={(event) => setFormValue(event.target.value)}
            onKeyDown={(event) => {
              if (event.key !== "Escape") return;
              event.preventDefault();
              closeForm();
            }}
          />
          <span className="flex gap-1 text-xs">
            <button type="submit" disabled={isPending}>Create</button>
            <button type="button" onClick={closeForm}>Cancel</button>
          </span>
          {formError || projectError ? <p role="alert" className="text-xs text-red-600">{formError ?? projectError}</p> : null}
        </form>
      ) : null}
      <SharedRowMenu contextId={TREE_CONTEXT} menuFor={menuFor}>
        <div ref={treeElement} className="flex min-h-24 flex-col gap-0.5" data-sidebar-tree>
          {staged.uncategorised.map(projectRow)}
          <div data-drop-zone="root" className="h-1" />
          {shownCategories.map((node) => categoryNode(node, true))}
        </div>
      </SharedRowMenu>
      {deleting ? (
        <DeleteProjectDialog
          project={deleting}
          captureCount={captureCounts?.byProject?.[deleting.id] ?? captures.filter((c) => c.projectId === deleting.id && c.status !== "archived").length}
          onCancel={() => setDeleting(null)}
          onConfirm={() => void confirmDelete(deleting)}
        />
      ) : null}
    </nav>
  );
}
