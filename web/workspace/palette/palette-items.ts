// What the palette offers besides its search: the Ask item, the actions and the filter chips,
// and how a found capture reads as a result. Pure functions of what the palette reads, so each
// rule is tested as a table.
import { formatDateTime } from "../../foundation/format";
import type { FeedLayout, MainView } from "../../foundation/navigation-url";
import type { Capture, CaptureSearchResult, SearchHit } from "../../foundation/records";
import { keyboardActions } from "../../foundation/shortcuts";
import type { ViewType } from "../../foundation/shortcuts";
import { projectNameFor } from "../model/capture-source";
import { matchedOnDescription } from "../main/search-ui";
import type { ActionFrecencyId } from "./frecency";

export const SEARCH_MIN_LENGTH = 3;
const ASK_MIN_WORDS = 5;
const ASK_SHOWN_MAX = 60;
const ASK_SHOWN_CUT = 57;

/** A question, or a phrase long enough to be one, is offered to the assistant. */
export function asksAQuestion(query: string): boolean {
  const text = query.trim();
  if (text.length < SEARCH_MIN_LENGTH) return false;
  return text.includes("?") || text.split(/\s+/).length >= ASK_MIN_WORDS;
}

export function askItemLabel(query: string): string {
  const text = query.trim();
  const shown = text.length > ASK_SHOWN_MAX ? `${text.slice(0, ASK_SHOWN_CUT)}...` : text;
  return `Ask: “${shown}”`;
}

export const searchesFor = (query: string) => query.trim().length >= SEARCH_MIN_LENGTH;

// ---- Actions ----

/** What the actions read of the page when the palette draws them. */
export interface PaletteState {
  view: ViewType;
  viewMode: MainView;
  feedLayout: FeedLayout;
  inboxOpen: boolean;
}

/** What the actions do; the palette binds these to navigation and the page events. */
export interface PaletteCommands {
  focusCapture(): void;
  createProject(): void;
  toggleInbox(): void;
  openSettings(): void;
  askHalvi(): void;
  toggleSearch(): void;
  goToBoard(): void;
  setViewMode(mode: MainView): void;
  setFeedLayout(layout: FeedLayout): void;
}

export interface PaletteAction {
  name: string;
  label: (state: PaletteState) => string;
  /** What cmdk matches the typed text against; the label when absent. */
  value?: string;
  hint?: string;
  frecencyId?: ActionFrecencyId;
  shown: (state: PaletteState) => boolean;
  perform: (commands: PaletteCommands) => void;
}

/** A key as this platform writes it: Ctrl for the platform modifier. */
export const keysLabel = (keys: string) => keys.replace(/\bMod\b/g, "Ctrl");

// The hint comes from the shortcut record itself, so the two never disagree.
function shortcutHint(name: string): string | undefined {
  const action = keyboardActions.find((candidate) => candidate.name === name);
  return action ? keysLabel(action.keys) : undefined;
}

const always = () => true;
// A list of captures is on screen (neither a capture nor a group is open).
const listShown = (state: PaletteState) => state.view !== "capture" && state.view !== "group";
const feedShown = (state: PaletteState) => listShown(state) && state.viewMode === "feed";

export const paletteActions: readonly PaletteAction[] = [
  {
    name: "focusCapture",
    label: () => "Focus quick capture",
    hint: shortcutHint("focusCaptureBar"),
    frecencyId: "action-focus-capture",
    shown: always,
    perform: (commands) => commands.focusCapture(),
  },
  {
    name: "createProject",
    label: () => "Create new project",
    frecencyId: "action-create-project",
    shown: always,
    perform: (commands) => commands.createProject(),
  },
  {
    name: "toggleInbox",
    label: (state) => (state.inboxOpen ? "Close Inbox" : "Open Inbox"),
    frecencyId: "action-inbox",
    shown: always,
    perform: (commands) => commands.toggleInbox(),
  },
  {
    name: "openSettings",
    label: () => "Open Settings",
    frecencyId: "action-settings",
    shown: always,
    perform: (commands) => commands.openSettings(),
  },
  {
    name: "askHalvi",
    label: () => "Ask Halvi",
    value: "Ask Halvi question AI",
    hint: shortcutHint("askHalvi"),
    frecencyId: "action-ask-halvi",
    shown: always,
    perform: (commands) => commands.askHalvi(),
  },
  {
    name: "toggleSearch",
    label: () => "Toggle search bar",
    hint: shortcutHint("openSearch"),
    frecencyId: "action-search-bar",
    shown: always,
    perform: (commands) => commands.toggleSearch(),
  },
  {
    name: "goToBoard",
    label: () => "Go to Board",
    hint: shortcutHint("back"),
    shown: (state) => state.view !== "board",
    perform: (commands) => commands.goToBoard(),
  },
  {
    // Only while the board is what the list shows: offering the feed while it is on screen does nothing.
    name: "feedView",
    label: () => "Switch to Feed view",
    shown: (state) => listShown(state) && state.viewMode === "board",
    perform: (commands) => commands.setViewMode("feed"),
  },
  {
    name: "boardView",
    label: () => "Switch to Board view",
    shown: feedShown,
    perform: (commands) => commands.setViewMode("board"),
  },
  {
    name: "timelineLayout",
    label: () => "Switch to Timeline layout",
    shown: (state) => feedShown(state) && state.feedLayout !== "timeline",
    perform: (commands) => commands.setFeedLayout("timeline"),
  },
  {
    name: "streamLayout",
    label: () => "Switch to Stream layout",
    shown: (state) => feedShown(state) && state.feedLayout !== "stream",
    perform: (commands) => commands.setFeedLayout("stream"),
  },
];

// ---- Filter chips ----

export type PaletteSource = "manual" | "youtube" | "x" | "instagram" | "web" | "file";
export type PaletteStatus = "inbox" | "ready" | "archived";

export interface PaletteFilters {
  source: PaletteSource | null;
  status: PaletteStatus | null;
  enrichedOnly: boolean;
}

export const NO_FILTERS: PaletteFilters = { source: null, status: null, enrichedOnly: false };

export const SOURCE_CHIPS: readonly { value: PaletteSource; label: string }[] = [
  { value: "manual", label: "Manual" },
  { value: "youtube", label: "YouTube" },
  { value: "x", label: "X" },
  { value: "instagram", label: "Instagram" },
  { value: "web", label: "Web" },
  { value: "file", label: "File" },
];

export const STATUS_CHIPS: readonly { value: PaletteStatus; label: string }[] = [
  { value: "inbox", label: "Inbox" },
  { value: "ready", label: "Ready" },
  { value: "archived", label: "Archived" },
];

// ---- Search results ----

export interface SearchResultItem {
  captureId: string;
  title: string;
  subtitle: string;
  snippet: string | null;
  hit: SearchHit | null;
  /** The record as the search found it, so the capture can stay open outside the loaded lists. */
  capture: Capture;
}

export function searchResultItems(
  answer: CaptureSearchResult,
  projects: readonly { id: string; name: string }[],
  enrichedOnly: boolean,
): SearchResultItem[] {
  const hits = answer.search?.hits ?? {};
  return answer.captures
    .filter((capture) => !enrichedOnly || (capture.autoTags?.length ?? 0) > 0)
    .map((capture) => {
      const hit = Object.hasOwn(hits, capture.id) ? (hits[capture.id] ?? null) : null;
      const snippet = hit === null ? null : (hit.snippet ?? "").trim() || matchedOnDescription(hit.matchedOn);
      return {
        captureId: capture.id,
        title: capture.title || "Untitled capture",
        subtitle: `${projectNameFor(projects, capture.projectId)} · ${formatDateTime(capture.createdAt)}`,
        snippet,
        hit,
        capture,
      };
    });
}
