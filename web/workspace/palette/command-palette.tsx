// The command palette: a keyboard-first overlay that jumps to projects and groups, runs actions,
// reopens recent items, hands a question to the assistant and searches the workspace's captures.
import { useQueryClient } from "@tanstack/react-query";
import { Command, defaultFilter, useCommandState } from "cmdk";
import { Sparkles } from "lucide-react";
import { useCallback, useEffect, useLayoutEffect, useMemo, useRef, useState, type ReactNode } from "react";
import { useHalviEntity } from "../../foundation/data-provider";
import { useNavigationActions, useNavigationData, useNavigationFilter, useNavigationView } from "../../foundation/navigation-provider";
import { dispatchPageEvent, PAGE_EVENTS } from "../../foundation/page-events";
import { queryKeys } from "../../foundation/query-cache";
import type { Group, Project } from "../../foundation/records";
import { useFocusTrap } from "../../foundation/use-focus-trap";
import { projectNameFor } from "../model/capture-source";
import { SearchHitBadge } from "../main/search-ui";
import {
  ACTION_FRECENCY_IDS,
  groupFrecencyId,
  projectFrecencyId,
  pruneFrecency,
  readFrecency,
  recentOf,
  recordFrecency,
  type FrecencyEntry,
} from "./frecency";
import {
  askItemLabel,
  asksAQuestion,
  keysLabel,
  NO_FILTERS,
  paletteActions,
  searchesFor,
  searchResultItems,
  SOURCE_CHIPS,
  STATUS_CHIPS,
  type PaletteCommands,
  type PaletteFilters,
  type PaletteState,
  type SearchResultItem,
} from "./palette-items";
import { usePaletteSearch } from "./palette-search";

export const PALETTE_CLOSE_MS = 120;
const DEFAULT_PROJECT_COLOR = "#0f766e";

export interface CommandPaletteProps {
  open: boolean;
  onOpenChange: (open: boolean) => void;
}

/** Stays mounted 120 ms after closing for its closing animation; each opening starts afresh. */
export function CommandPalette({ open, onOpenChange }: CommandPaletteProps) {
  const [mounted, setMounted] = useState(open);
  const [opening, setOpening] = useState(0);
  useEffect(() => {
    if (open) {
      setMounted(true);
      setOpening((count) => count + 1);
      return;
    }
    const timer = setTimeout(() => setMounted(false), PALETTE_CLOSE_MS);
    return () => clearTimeout(timer);
  }, [open]);
  if (!mounted && !open) return null;
  return <PaletteBody key={opening} open={open} onOpenChange={onOpenChange} />;
}

// Values before a NUL are what cmdk matches; what follows only keeps two items of the same name
// apart. Values that begin with a NUL (the Ask item, the results) are always shown, in their order.
const uniqueValue = (text: string, key: string) => `${text}\u0000${key}`;
const paletteFilter = (value: string, search: string, keywords?: string[]) =>
  value.startsWith("\u0000") ? 1 : defaultFilter(value.split("\u0000")[0] ?? "", search, keywords);

const storage = (): Storage | null => {
  try {
    return window.localStorage;
  } catch {
    return null;
  }
};

const VALID_ACTION_IDS: readonly string[] = ACTION_FRECENCY_IDS;
const titled = (group: Group) => group.title.trim() !== "";

/** The recent entries: pruned against the lists once both are answered, read as stored before. */
function useRecentEntries(open: boolean, workspaceId: string, projects: Project[], groups: Group[]): FrecencyEntry[] {
  const client = useQueryClient();
  const answered =
    workspaceId !== "" &&
    client.getQueryState(queryKeys.projects(workspaceId))?.status === "success" &&
    client.getQueryState(queryKeys.groups(workspaceId, undefined))?.status === "success";
  const [recent, setRecent] = useState<FrecencyEntry[]>([]);
  useEffect(() => {
    const store = storage();
    if (!open || !store || workspaceId === "") return;
    if (!answered) {
      setRecent(recentOf(readFrecency(store, workspaceId)));
      return;
    }
    const valid = new Set([
      ...projects.map((project) => projectFrecencyId(project.id)),
      ...groups.filter(titled).map((group) => groupFrecencyId(group.id)),
      ...VALID_ACTION_IDS,
    ]);
    setRecent(pruneFrecency(store, workspaceId, valid));
  }, [open, workspaceId, projects, groups, answered]);
  return recent;
}

function PaletteBody({ open, onOpenChange }: CommandPaletteProps) {
  const { projects, serverGroups, activeWorkspaceId } = useHalviEntity();
  const { openCapture, openGroup, closePanel } = useNavigationActions();
  const { captureViewMode, setCaptureViewMode, feedLayout, setFeedLayout } = useNavigationView();
  const { currentNav, inboxOpen, setInboxOpen } = useNavigationData();
  const { setProjectFilter, setStatusFilter, setCaptureProjectIdOverride } = useNavigationFilter();

  const [query, setQuery] = useState("");
  const [filters, setFilters] = useState<PaletteFilters>(NO_FILTERS);
  const inputRef = useRef<HTMLInputElement | null>(null);
  // Released as the palette starts closing, so the focus goes back before the chosen effect moves it
  // (to the capture bar, say) and not after, when the closing animation ends.
  const trapRef = useFocusTrap<HTMLDivElement>(open);

  useEffect(() => {
    const timer = setTimeout(() => inputRef.current?.focus(), 0);
    return () => clearTimeout(timer);
  }, []);

  const recent = useRecentEntries(open, activeWorkspaceId, projects, serverGroups);
  const search = usePaletteSearch({ open, query, workspaceId: activeWorkspaceId, source: filters.source, status: filters.status });
  const results = useMemo(
    () => (search.answer ? searchResultItems(search.answer, projects, filters.enrichedOnly) : []),
    [search.answer, projects, filters.enrichedOnly],
  );

  const close = useCallback(() => onOpenChange(false), [onOpenChange]);

  // cmdk selects its first item when the text changes or an item mounts, but items that are always
  // shown (the results among them) never register with it: results that arrive after the text
  // would leave nothing selected, and Enter would open nothing.
  const [selected, setSelected] = useState("");
  const listRef = useRef<HTMLDivElement | null>(null);
  useLayoutEffect(() => {
    const items = Array.from(listRef.current?.querySelectorAll<HTMLElement>('[cmdk-item]:not([aria-disabled="true"])') ?? []);
    if (items.some((item) => item.getAttribute("data-value") === selected)) return;
    setSelected(items[0]?.getAttribute("data-value") ?? "");
  }, [results, selected]);

  // Records the choice, closes, and runs the effect once the palette has closed.
  const choose = (frecencyId: string | null, effect: () => void) => {
    const store = storage();
    if (frecencyId !== null && store && activeWorkspaceId !== "") recordFrecency(store, activeWorkspaceId, frecencyId);
    close();
    setQuery("");
    setTimeout(effect, 0);
  };

  const commands: PaletteCommands = {
    focusCapture: () => dispatchPageEvent(PAGE_EVENTS.focusCapture),
    createProject: () => dispatchPageEvent(PAGE_EVENTS.createProject),
    toggleInbox: () => setInboxOpen((shown) => !shown),
    openSettings: () => dispatchPageEvent(PAGE_EVENTS.openSettings),
    askHalvi: () => dispatchPageEvent(PAGE_EVENTS.askHalvi),
    toggleSearch: () => dispatchPageEvent(PAGE_EVENTS.toggleSearch),
    goToBoard: closePanel,
    setViewMode: setCaptureViewMode,
    setFeedLayout,
  };
  const state: PaletteState = { view: currentNav.type, viewMode: captureViewMode, feedLayout, inboxOpen };

  const selectProject = (project: Project) =>
    choose(projectFrecencyId(project.id), () => {
      setProjectFilter(project.id);
      setStatusFilter("all");
      setCaptureProjectIdOverride(project.id);
    });
  const selectGroup = (group: Group) => choose(groupFrecencyId(group.id), () => openGroup(group.id));
  // No frecency for a capture; its found record goes along, so it stays open outside the loaded lists.
  const selectResult = (result: SearchResultItem) => choose(null, () => openCapture(result.captureId, null, result.capture));

  const trimmed = query.trim();
  const groups = serverGroups.filter(titled);
  const recentItems = trimmed === "" ? recentRows(recent, projects, groups) : [];
  const askShown = asksAQuestion(query);
  const searchShown = searchesFor(query) || results.length > 0;
  const shownActions = paletteActions.filter((action) => action.shown(state));
  const forcedCount = (askShown ? 1 : 0) + (searchShown ? results.length + (search.loading ? 1 : 0) : 0);
  const filterHint = keysLabel("Mod+F");

  return (
    <div
      className="hv-command-overlay fixed inset-0 z-50 flex items-start justify-center pt-[12vh]"
      data-closing={open ? undefined : ""}
      onMouseDown={(event) => {
        if (event.target === event.currentTarget) close();
      }}
    >
      <div
        ref={trapRef}
        role="dialog"
        aria-label="Command palette"
        className="hv-command-palette-container hv-command-palette w-[min(640px,calc(100vw-2rem))] overflow-hidden rounded-xl border border-hv-border bg-hv-surface-raised"
        data-closing={open ? undefined : ""}
      >
        <Command
          label="Command palette"
          loop
          vimBindings={false}
          filter={paletteFilter}
          value={selected}
          onValueChange={setSelected}
          onKeyDown={(event) => {
            if (event.key !== "Escape") return;
            event.preventDefault();
            close();
          }}
        >
          <Command.Input
            ref={inputRef}
            value={query}
            onValueChange={setQuery}
            placeholder="Jump to project, capture, or action..."
            className="hv-palette-input"
          />
          {searchesFor(query) ? <FilterChips filters={filters} setFilters={setFilters} /> : null}
          <Command.List ref={listRef} className="hv-palette-list" label="Palette items">
            <PaletteEmpty forcedCount={forcedCount} query={trimmed} />
            {recentItems.length > 0 ? (
              <Command.Group heading="Recent">
                {recentItems.map((row) =>
                  row.kind === "project" ? (
                    <Command.Item
                      key={row.entry.id}
                      value={uniqueValue(`recent ${row.project.name}`, row.entry.id)}
                      onSelect={() => selectProject(row.project)}
                    >
                      <ProjectDot project={row.project} />
                      <span className="truncate">{row.project.name}</span>
                    </Command.Item>
                  ) : (
                    <Command.Item
                      key={row.entry.id}
                      value={uniqueValue(`recent ${row.group.title}`, row.entry.id)}
                      onSelect={() => selectGroup(row.group)}
                    >
                      <TwoLines first={row.group.title} second={projectNameFor(projects, row.group.projectId)} />
                    </Command.Item>
                  ),
                )}
              </Command.Group>
            ) : null}
            {askShown ? (
              <Command.Group heading={<SparkleHeading text=" Ask Halvi" />} forceMount>
                <Command.Item
                  value={`\u0000ask-halvi-${trimmed}`}
                  forceMount
                  onSelect={() =>
                    choose("action-ask-halvi", () => dispatchPageEvent(PAGE_EVENTS.askHalvi, { question: trimmed }))
                  }
                >
                  <Sparkles aria-hidden size={14} className="shrink-0 text-hv-accent" />
                  <span className="truncate">{askItemLabel(query)}</span>
                </Command.Item>
              </Command.Group>
            ) : null}
            <Command.Group heading="Actions">
              {shownActions.map((action) => (
                <Command.Item
                  key={action.name}
                  value={uniqueValue(action.value ?? action.label(state), action.name)}
                  onSelect={() => choose(action.frecencyId ?? null, () => action.perform(commands))}
                >
                  <span className="flex-1 truncate">{action.label(state)}</span>
                  {action.hint ? <kbd className="hv-palette-kbd">{action.hint}</kbd> : null}
                </Command.Item>
              ))}
            </Command.Group>
            {projects.length > 0 ? (
              <Command.Group heading="Projects">
                {projects.map((project) => (
                  <Command.Item
                    key={project.id}
                    value={uniqueValue(`project ${project.name}`, project.id)}
                    onSelect={() => selectProject(project)}
                  >
                    <ProjectDot project={project} />
                    <span className="truncate">{project.name}</span>
                  </Command.Item>
                ))}
              </Command.Group>
            ) : null}
            {groups.length > 0 ? (
              <Command.Group heading="Collections">
                {groups.map((group) => {
                  const projectName = projectNameFor(projects, group.projectId);
                  return (
                    <Command.Item
                      key={group.id}
                      value={uniqueValue(`collection ${group.title} ${projectName}`, group.id)}
                      onSelect={() => selectGroup(group)}
                    >
                      <TwoLines first={group.title} second={projectName} />
                    </Command.Item>
                  );
                })}
              </Command.Group>
            ) : null}
            {searchShown ? (
              <Command.Group heading={<SparkleHeading text=" Search" />} forceMount>
                {search.loading ? <div className="hv-palette-note" data-palette-searching>Searching the workspace…</div> : null}
                {results.map((result) => (
                  <Command.Item
                    key={result.captureId}
                    value={`\u0000search-${result.captureId}`}
                    forceMount
                    onSelect={() => selectResult(result)}
                    data-result-id={result.captureId}
                  >
                    <SearchResultRow result={result} />
                  </Command.Item>
                ))}
              </Command.Group>
            ) : null}
          </Command.List>
          <footer className="hv-palette-footer">
            <span>
              <kbd className="hv-palette-kbd">↑↓</kbd> navigate
            </span>
            <span>
              <kbd className="hv-palette-kbd">↵</kbd> open
            </span>
            <span className="ml-auto">
              <kbd className="hv-palette-kbd">{filterHint}</kbd> to filter
            </span>
          </footer>
        </Command>
      </div>
    </div>
  );
}

type RecentRow = { kind: "project"; entry: FrecencyEntry; project: Project } | { kind: "group"; entry: FrecencyEntry; group: Group };

// Action entries hold their place among the five but are not drawn; entries whose record is not
// (yet) in the lists are left out.
function recentRows(entries: readonly FrecencyEntry[], projects: readonly Project[], groups: readonly Group[]): RecentRow[] {
  const rows: RecentRow[] = [];
  for (const entry of entries) {
    const project = projects.find((candidate) => projectFrecencyId(candidate.id) === entry.id);
    if (project) {
      rows.push({ kind: "project", entry, project });
      continue;
    }
    const group = groups.find((candidate) => groupFrecencyId(candidate.id) === entry.id);
    if (group) rows.push({ kind: "group", entry, group });
  }
  return rows;
}

function PaletteEmpty({ forcedCount, query }: { forcedCount: number; query: string }) {
  // Items shown whatever the filter are not in cmdk's count.
  const matched = useCommandState((state) => state.filtered.count);
  if (matched + forcedCount > 0) return null;
  return (
    <div className="hv-palette-note" data-palette-empty>
      {query !== "" ? `No results for “${query}”` : "No commands available. Start by creating a project."}
    </div>
  );
}

function FilterChips({ filters, setFilters }: { filters: PaletteFilters; setFilters: (change: (old: PaletteFilters) => PaletteFilters) => void }) {
  const chip = (label: string, pressed: boolean, toggle: () => void) => (
    <button key={label} type="button" className="hv-palette-chip" aria-pressed={pressed} onClick={toggle}>
      {label}
    </button>
  );
  return (
    // Enter on a focused chip presses it; the list's own Enter would open the selected item instead.
    <div
      className="hv-palette-chips"
      role="toolbar"
      aria-label="Search filters"
      onKeyDown={(event) => {
        if (event.key === "Enter") event.stopPropagation();
      }}
    >
      {SOURCE_CHIPS.map(({ value, label }) =>
        chip(label, filters.source === value, () => setFilters((old) => ({ ...old, source: old.source === value ? null : value }))),
      )}
      <span className="hv-palette-chip-divider" aria-hidden />
      {STATUS_CHIPS.map(({ value, label }) =>
        chip(label, filters.status === value, () => setFilters((old) => ({ ...old, status: old.status === value ? null : value }))),
      )}
      <span className="hv-palette-chip-divider" aria-hidden />
      {chip("Enriched", filters.enrichedOnly, () => setFilters((old) => ({ ...old, enrichedOnly: !old.enrichedOnly })))}
    </div>
  );
}

// Snippets and titles are plain text, drawn as text.
function SearchResultRow({ result }: { result: SearchResultItem }) {
  return (
    <div className="flex min-w-0 flex-1 flex-col gap-0.5">
      <div className="flex min-w-0 items-center gap-2">
        <span className="truncate font-medium">{result.title}</span>
        {result.hit ? <SearchHitBadge hit={result.hit} /> : null}
      </div>
      <span className="truncate text-xs text-hv-muted">{result.subtitle}</span>
      {result.snippet !== null ? (
        <span className="truncate text-xs text-hv-muted" data-result-snippet>
          {result.snippet}
        </span>
      ) : null}
    </div>
  );
}

function SparkleHeading({ text }: { text: string }) {
  return (
    <span className="inline-flex items-center gap-1">
      <Sparkles aria-hidden size={12} />
      {text}
    </span>
  );
}

function ProjectDot({ project }: { project: Project }) {
  return <span aria-hidden className="hv-palette-dot" style={{ background: project.color ?? DEFAULT_PROJECT_COLOR }} />;
}

function TwoLines({ first, second }: { first: string; second: string }): ReactNode {
  return (
    <div className="flex min-w-0 flex-col">
      <span className="truncate">{first}</span>
      <span className="truncate text-xs text-hv-muted">{second}</span>
    </div>
  );
}

export default CommandPalette;
