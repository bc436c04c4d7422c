// The main window's top-level layout: the sidebar, the inbox and the main content, each in its own
// boundary; the dialogs; and the wiring of the keyboard, the page events and the input guard.
import { flushSync } from "react-dom";
import {
  Suspense,
  useCallback,
  useEffect,
  useMemo,
  useRef,
  useState,
  type DOMAttributes,
  type MouseEvent as ReactMouseEvent,
  type ReactNode,
} from "react";
import { useShallow } from "zustand/react/shallow";
import { AppLayoutContext, focusAndSelect, type AppLayoutValue } from "./app-layout-context";
import { useAppStore } from "./app-store";
import type { Capture, CaptureUpdate } from "./records";
import { useHalviEntity, useHalviMutations } from "./data-provider";
import { isTextEntryTarget } from "./editable-target";
import { ErrorBoundary } from "./error-boundary";
import { FileDragContext, type FileDragState } from "./file-drag-context";
import { FirstBoardFrameMark } from "./first-frame-mark";
import { DropOverlay, OfflineBanner } from "./frame-overlays";
import { useInputGuard } from "./input-guard";
import { SkipLink } from "./skip-link";
import { logger } from "./logger";
import type { NavTarget } from "./navigation-context";
import { useNavigationActions, useNavigationData, useNavigationDetail, useNavigationSelection, useNavigationView } from "./navigation-provider";
import { askQuestionOf, dispatchPageEvent, PAGE_EVENTS } from "./page-events";
import { AskDialog, CommandPalette, InboxPanel, MainContent, ProjectPicker, SettingsPanel, SidebarFrame } from "./screens";
import { keyboardActions, mouseActions, runShortcut, type LayoutCommands, type ShortcutState } from "./shortcuts";
import { installTooltips } from "./tooltips";
import { useLatest } from "./use-latest";
import type { ShellBrowser } from "./use-shell-browser";

export const NEW_PROJECT_FOCUS_DELAY_MS = 40;
export const OPEN_CAPTURE_CHECK_DELAY_MS = 220;

export interface EmbeddedPageInput {
  view: NavTarget["type"];
  openCapture: Capture | null;
  /** The capture chosen in the group viewer. */
  groupCapture: Capture | null;
  paletteOpen: boolean;
  /** Any page dialog standing over the page: the child is hidden, not closed, while one is open. */
  dialogOpen: boolean;
}

interface WindowIntake {
  dragState: FileDragState;
  dragHandlers: Pick<DOMAttributes<HTMLElement>, "onDragEnter" | "onDragOver" | "onDragLeave" | "onDrop">;
}

// The hooks and actions of the feature folders are lent by the application frame, so the layout
// imports none of them.
export interface AppLayoutProps {
  /** Sends the board's waiting positions now, so a save never names a capture that is gone. */
  flushPendingPositions?: () => void;
  /** Keeps the window's one embedded web page on the page the layout's state calls for. */
  useEmbeddedPage: (input: EmbeddedPageInput) => ShellBrowser;
  /** Turns drops on the window, pastes and what the shell hands over into captures. */
  useWindowIntake: (options: { openProjectPicker: (captureIds: string[]) => void }) => WindowIntake;
  /** The version a background update installed, which the settings panel's About section shows. */
  usePendingUpdateVersion: () => string | null;
  /** The settings panel's account section opens the sign-in dialog through it. */
  openSignInDialog: () => void;
}

const nothingWaiting = () => {};

export function AppLayout({
  flushPendingPositions = nothingWaiting,
  useEmbeddedPage,
  useWindowIntake,
  usePendingUpdateVersion,
  openSignInDialog,
}: AppLayoutProps) {
  const navigation = useNavigationActions();
  const { currentNav, inboxOpen, inboxSelectedIds, setInboxSelectedIds, lastClickedInboxIdRef } = useNavigationData();
  const { selectedId, selected } = useNavigationSelection();
  const detail = useNavigationDetail();
  const { captureViewMode } = useNavigationView();
  const { captures, inboxCaptures, capturesLoaded, inboxLoaded, activeWorkspaceId } = useHalviEntity();
  const { deleteCapture: deleteThroughProvider, updateCaptureFields, archiveCaptures, invalidateCaptureCounts } = useHalviMutations();
  const { hydratePreferences, boardBackground } = useAppStore(
    useShallow((state) => ({
      hydratePreferences: state.hydratePreferences,
      boardBackground: state.boardBgByWorkspace[activeWorkspaceId] ?? null,
    })),
  );

  const [newProjectOpen, setNewProjectOpen] = useState(false);
  const [settingsOpen, setSettingsOpen] = useState(false);
  const pendingUpdateVersion = usePendingUpdateVersion();
  // "account" when the account button opened the panel; closing it goes back to "general".
  const [settingsTab, setSettingsTab] = useState("general");
  const [paletteOpen, setPaletteOpen] = useState(false);
  // The palette loads on its first opening and stays mounted after, for its closing animation.
  const [paletteLoaded, setPaletteLoaded] = useState(false);
  if (paletteOpen && !paletteLoaded) setPaletteLoaded(true);
  // The settings panel stays mounted once loaded, so it opens again on the section last chosen.
  const [settingsLoaded, setSettingsLoaded] = useState(false);
  if (settingsOpen && !settingsLoaded) setSettingsLoaded(true);
  const [askOpen, setAskOpen] = useState(false);
  const [askQuestion, setAskQuestion] = useState<string | null>(null);
  const [searchOpen, setSearchOpen] = useState(false);
  const [pickerIds, setPickerIds] = useState<string[]>([]);
  const [pickerOpen, setPickerOpen] = useState(false);
  const [groupViewerCaptureId, setGroupViewerCaptureId] = useState<string | null>(null);
  const [lightboxOpen, setLightboxOpen] = useState(false);

  const captureInputRef = useRef<HTMLElement | null>(null);
  const newProjectInputRef = useRef<HTMLElement | null>(null);
  const searchInputRef = useRef<HTMLElement | null>(null);
  const mainSectionRef = useRef<HTMLElement | null>(null);

  useInputGuard();

  // ---- The window's one embedded web page ----
  const groupCapture = captures.find((capture) => capture.id === groupViewerCaptureId) ?? null;
  const shellBrowser = useEmbeddedPage({
    view: currentNav.type,
    openCapture: selected,
    groupCapture,
    paletteOpen,
    dialogOpen: askOpen || settingsOpen || pickerOpen || lightboxOpen,
  });

  useEffect(() => {
    void hydratePreferences();
  }, [hydratePreferences]);

  useEffect(() => installTooltips(), []);

  // ---- Handlers offered to the screens ----
  const clearIfOpen = useCallback(
    (captureId: string) => {
      if (selectedId === captureId) navigation.setSelectedId(null);
    },
    [navigation, selectedId],
  );

  // Pending board positions go first, so a save never names a capture that is already gone.
  const deleteCapture = useCallback(
    async (captureId: string) => {
      flushPendingPositions();
      clearIfOpen(captureId);
      await deleteThroughProvider(captureId);
    },
    [flushPendingPositions, clearIfOpen, deleteThroughProvider],
  );

  const archiveCapture = useCallback(
    async (captureId: string) => {
      flushPendingPositions();
      clearIfOpen(captureId);
      await archiveCaptures([captureId]);
      invalidateCaptureCounts();
    },
    [flushPendingPositions, clearIfOpen, archiveCaptures, invalidateCaptureCounts],
  );

  const bulkArchiveInboxSelection = useCallback(async () => {
    const ids = [...useAppStore.getState().inboxSelectedIds];
    if (ids.length === 0) return;
    setInboxSelectedIds(new Set());
    lastClickedInboxIdRef.current = null;
    // A capture whose archive is refused is back in the inbox; it joins the selection again.
    const failed = await archiveCaptures(ids);
    if (failed.length > 0) {
      logger.warn("inbox", { action: "archive", failed });
      setInboxSelectedIds((selected) => new Set([...selected, ...failed]));
    }
    invalidateCaptureCounts();
  }, [setInboxSelectedIds, lastClickedInboxIdRef, archiveCaptures, invalidateCaptureCounts]);

  // Only the fields the column's form holds are sent, so a missing field never blanks a stored one.
  const handleGroupAutosave = useCallback(
    async (captureId: string, form: HTMLFormElement | FormData) => {
      const data = form instanceof FormData ? form : new FormData(form);
      const fields: CaptureUpdate = {};
      for (const name of ["title", "notes", "projectId"] as const) {
        const value = data.get(name);
        if (typeof value === "string") fields[name] = value;
      }
      return (await updateCaptureFields(captureId, fields)) !== null;
    },
    [updateCaptureFields],
  );

  const closeSettings = useCallback(() => {
    setSettingsOpen(false);
    setSettingsTab("general");
  }, []);
  const openAccountSettings = useCallback(() => {
    setSettingsTab("account");
    setSettingsOpen(true);
  }, []);
  const openProjectPicker = useCallback((captureIds: string[]) => {
    setPickerIds(captureIds);
    setPickerOpen(true);
  }, []);

  // A submit saves the open capture's pending edits now instead of after the autosave delay.
  const submitDetailForm = useCallback(() => detail.flushPendingAutosave(), [detail]);

  // ---- 220 ms after mounting: an open capture that is not loaded gives way to the first one ----
  // Judged only on answered lists: while the captures or the workspace's inbox are still loading,
  // the one the address names is not missing yet, so the check waits for them.
  const latest = useLatest({ currentNav, captures, inboxCaptures, selectedId, navigation });
  const [openCaptureCheck, setOpenCaptureCheck] = useState<"waiting" | "due" | "done">("waiting");
  useEffect(() => {
    const timer = setTimeout(() => setOpenCaptureCheck("due"), OPEN_CAPTURE_CHECK_DELAY_MS);
    return () => clearTimeout(timer);
  }, []);
  useEffect(() => {
    if (openCaptureCheck !== "due" || !capturesLoaded || !inboxLoaded) return;
    setOpenCaptureCheck("done");
    const { currentNav: nav, captures: loaded, inboxCaptures: inbox, selectedId: open, navigation: actions } = latest.current;
    if (nav.type !== "capture") return;
    if (loaded.some((capture) => capture.id === open) || inbox.some((capture) => capture.id === open)) return;
    actions.setSelectedId(loaded[0]?.id ?? null);
  }, [openCaptureCheck, capturesLoaded, inboxLoaded, latest]);

  // ---- Page events ----
  useEffect(() => {
    let focusTimer: ReturnType<typeof setTimeout> | undefined;
    let frame = 0;
    // The fields are drawn at once (flushSync), so the focus below always finds them, however busy
    // the page is.
    const onCreateProject = () => {
      flushSync(() => setNewProjectOpen(true));
      clearTimeout(focusTimer);
      focusTimer = setTimeout(() => focusAndSelect(newProjectInputRef.current), NEW_PROJECT_FOCUS_DELAY_MS);
    };
    const onOpenSettings = () => setSettingsOpen(true);
    const onToggleSearch = () => {
      flushSync(() => setSearchOpen(true));
      cancelAnimationFrame(frame);
      frame = requestAnimationFrame(() => focusAndSelect(searchInputRef.current, true));
    };
    const onAskHalvi = (event: Event) => {
      setAskQuestion(askQuestionOf(event));
      setAskOpen(true);
    };
    window.addEventListener(PAGE_EVENTS.createProject, onCreateProject);
    window.addEventListener(PAGE_EVENTS.openSettings, onOpenSettings);
    window.addEventListener(PAGE_EVENTS.toggleSearch, onToggleSearch);
    window.addEventListener(PAGE_EVENTS.askHalvi, onAskHalvi);
    return () => {
      clearTimeout(focusTimer);
      cancelAnimationFrame(frame);
      window.removeEventListener(PAGE_EVENTS.createProject, onCreateProject);
      window.removeEventListener(PAGE_EVENTS.openSettings, onOpenSettings);
      window.removeEventListener(PAGE_EVENTS.toggleSearch, onToggleSearch);
      window.removeEventListener(PAGE_EVENTS.askHalvi, onAskHalvi);
    };
  }, []);

  // ---- Keyboard and mouse shortcuts ----
  const shortcutState = useLatest<ShortcutState>({
    paletteOpen,
    view: currentNav.type,
    inboxOpen,
    inboxSelectionSize: inboxSelectedIds.size,
    hasOpenCapture: selectedId !== null,
  });
  const commands = useMemo<LayoutCommands>(
    () => ({
      askHalvi: () => dispatchPageEvent(PAGE_EVENTS.askHalvi),
      togglePalette: () => setPaletteOpen((open) => !open),
      closePalette: () => setPaletteOpen(false),
      openSearch: () => {
        flushSync(() => {
          if (latest.current.currentNav.type !== "board") latest.current.navigation.navigateTo({ type: "board" });
          setSearchOpen(true);
        });
        requestAnimationFrame(() => focusAndSelect(searchInputRef.current, true));
      },
      selectAllInbox: () => setInboxSelectedIds(new Set(latest.current.inboxCaptures.map((c) => c.id))),
      clearInboxSelection: () => {
        setInboxSelectedIds(new Set());
        lastClickedInboxIdRef.current = null;
      },
      clearOpenCapture: () => latest.current.navigation.setSelectedId(null),
      archiveInboxSelection: () => void bulkArchiveInboxSelection(),
      focusCaptureBar: () => focusAndSelect(captureInputRef.current),
      closePanel: () => latest.current.navigation.closePanel(),
      navigateBack: () => latest.current.navigation.navigateBack(),
      navigateForward: () => latest.current.navigation.navigateForward(),
      navigatePrev: () => latest.current.navigation.navigatePrev(),
      navigateNext: () => latest.current.navigation.navigateNext(),
    }),
    [setInboxSelectedIds, lastClickedInboxIdRef, bulkArchiveInboxSelection],
  );
  useEffect(() => {
    const onKeyDown = (event: KeyboardEvent) => void runShortcut(keyboardActions, event, shortcutState.current, commands);
    const onMouseUp = (event: MouseEvent) => void runShortcut(mouseActions, event, shortcutState.current, commands);
    // The browser's own history step on these buttons must not run beside ours.
    const onMouseDown = (event: MouseEvent) => {
      if (event.button === 3 || event.button === 4) event.preventDefault();
    };
    window.addEventListener("keydown", onKeyDown);
    window.addEventListener("mouseup", onMouseUp);
    window.addEventListener("mousedown", onMouseDown);
    return () => {
      window.removeEventListener("keydown", onKeyDown);
      window.removeEventListener("mouseup", onMouseUp);
      window.removeEventListener("mousedown", onMouseDown);
    };
  }, [commands]);

  const onContextMenu = useCallback((event: ReactMouseEvent) => {
    if (!isTextEntryTarget(event.target)) event.preventDefault();
  }, []);

  // ---- Outside content: drops on the window, pastes, and what the shell hands over ----
  const { dragState, dragHandlers } = useWindowIntake({ openProjectPicker });

  const value = useMemo<AppLayoutValue>(
    () => ({
      deleteCapture,
      archiveCapture,
      bulkArchiveInboxSelection,
      submitDetailForm,
      handleGroupAutosave,
      openProjectPicker,
      captureInputRef,
      newProjectInputRef,
      searchInputRef,
      mainSectionRef,
      newProjectOpen,
      setNewProjectOpen,
      settingsOpen,
      setSettingsOpen,
      openAccountSettings,
      searchOpen,
      setSearchOpen,
      paletteOpen,
      setPaletteOpen,
      groupViewerCaptureId,
      setGroupViewerCaptureId,
      setLightboxOpen,
      shellBrowser,
    }),
    [
      deleteCapture,
      archiveCapture,
      bulkArchiveInboxSelection,
      submitDetailForm,
      handleGroupAutosave,
      openProjectPicker,
      newProjectOpen,
      settingsOpen,
      openAccountSettings,
      searchOpen,
      paletteOpen,
      groupViewerCaptureId,
      shellBrowser,
    ],
  );

  return (
    <AppLayoutContext.Provider value={value}>
      <div
        className="hv-shell fixed inset-0 overflow-hidden bg-hv-bg text-hv-fg"
        data-testid="app-frame"
        data-board-background={boardBackground?.type}
        {...dragHandlers}
      >
        <SkipLink />
        <OfflineBanner />
        {/* The board shows where a drop lands itself; every other view (the feed too) gets the overlay. */}
        {dragState.isFileDragOver && (currentNav.type !== "board" || captureViewMode !== "board") ? <DropOverlay /> : null}
        <div className="hv-window flex h-full w-full flex-row overflow-clip" onContextMenu={onContextMenu}>
          <Region name="sidebar">
            <SidebarFrame />
          </Region>
          <Region name="inbox">
            <InboxPanel />
          </Region>
          <Region name="main">
            <FileDragContext.Provider value={dragState}>
              <MainContent />
            </FileDragContext.Provider>
            <FirstBoardFrameMark />
          </Region>
        </div>
        <Suspense fallback={null}>
          {paletteLoaded ? <CommandPalette open={paletteOpen} onOpenChange={setPaletteOpen} /> : null}
          {askOpen ? (
            <AskDialog
              open
              initialQuestion={askQuestion}
              onClose={() => {
                setAskOpen(false);
                setAskQuestion(null);
              }}
            />
          ) : null}
          {settingsLoaded ? (
            <SettingsPanel
              open={settingsOpen}
              onClose={closeSettings}
              defaultTab={settingsTab}
              onOpenSignIn={openSignInDialog}
              pendingUpdateVersion={pendingUpdateVersion}
            />
          ) : null}
          {pickerOpen ? <ProjectPicker captureIds={pickerIds} open={pickerOpen} onOpenChange={setPickerOpen} /> : null}
        </Suspense>
      </div>
    </AppLayoutContext.Provider>
  );
}

// One failing region leaves the others working; each loads on its own.
function Region({ name, children }: { name: string; children: ReactNode }) {
  return (
    <ErrorBoundary name={name} compact>
      <Suspense fallback={null}>{children}</Suspense>
    </ErrorBoundary>
  );
}
