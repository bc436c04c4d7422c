// The main window's keyboard and mouse shortcuts as action records: each names itself, tests its
// key, says when it applies and performs through the layout's commands. The palette and menus can
// list the same records instead of copying their logic.
import { isEditableTarget, isInsideEditor, isTextEntryTarget } from "./editable-target";

export type ViewType = "board" | "capture" | "group" | "archive";

/** What the shortcuts read of the layout at the moment of the key press. */
export interface ShortcutState {
  paletteOpen: boolean;
  view: ViewType;
  inboxOpen: boolean;
  inboxSelectionSize: number;
  hasOpenCapture: boolean;
}

/** What the shortcuts do; the layout binds these to navigation, the store and its own state. */
export interface LayoutCommands {
  askHalvi(): void;
  togglePalette(): void;
  closePalette(): void;
  openSearch(): void;
  selectAllInbox(): void;
  clearInboxSelection(): void;
  clearOpenCapture(): void;
  archiveInboxSelection(): void;
  focusCaptureBar(): void;
  closePanel(): void;
  navigateBack(): void;
  navigateForward(): void;
  navigatePrev(): void;
  navigateNext(): void;
}

export interface ActionContext {
  state: ShortcutState;
  commands: LayoutCommands;
  target: EventTarget | null;
}

export interface LayoutAction<E extends Event = KeyboardEvent> {
  name: string;
  label: string;
  /** How the key is written in menus and the palette; "Mod" is Cmd on macOS and Ctrl elsewhere. */
  keys: string;
  test(event: E): boolean;
  predicate(context: ActionContext): boolean;
  perform(context: ActionContext): void;
}

const mod = (event: KeyboardEvent) => event.metaKey || event.ctrlKey;
const key = (event: KeyboardEvent, wanted: string) => event.key.toLowerCase() === wanted;

// One step back: the capture view closes its panel (which also restores the focus on its card).
function back({ state, commands }: ActionContext): void {
  if (state.view === "capture") commands.closePanel();
  else commands.navigateBack();
}

// In table order; the first record whose key and condition both hold runs, so one press does one thing.
export const keyboardActions: LayoutAction[] = [
  {
    name: "askHalvi",
    label: "Ask Halvi",
    keys: "Mod+Alt+K",
    // With Alt held some layouts report another character, so the physical key counts too.
    test: (event) => mod(event) && event.altKey && (key(event, "k") || event.code === "KeyK"),
    predicate: ({ target }) => !isInsideEditor(target),
    perform: ({ commands }) => commands.askHalvi(),
  },
  {
    name: "togglePalette",
    label: "Command palette",
    keys: "Mod+K",
    test: (event) => mod(event) && !event.altKey && key(event, "k"),
    predicate: ({ target }) => !isInsideEditor(target),
    perform: ({ commands }) => commands.togglePalette(),
  },
  {
    name: "closePalette",
    label: "Close the palette",
    keys: "Escape",
    test: (event) => event.key === "Escape",
    predicate: ({ state }) => state.paletteOpen,
    perform: ({ commands }) => commands.closePalette(),
  },
  {
    // Before the general Escape below: both would close the open capture, and two steps back would
    // leave the page somewhere the user never asked for.
    name: "inboxEscape",
    label: "Clear the inbox selection",
    keys: "Escape",
    test: (event) => event.key === "Escape",
    predicate: ({ state }) =>
      state.inboxOpen &&
      !state.paletteOpen &&
      (state.inboxSelectionSize > 0 || (state.view !== "capture" && state.hasOpenCapture)),
    perform: ({ state, commands }) => {
      if (state.inboxSelectionSize > 0) commands.clearInboxSelection();
      commands.clearOpenCapture();
    },
  },
  {
    // The capture view's Escape belongs to the detail overlay, which animates its closing. An open
    // image lightbox takes Escape before it gets here, so the lightbox needs no rule of its own.
    name: "escapeBack",
    label: "Back",
    keys: "Escape",
    test: (event) => event.key === "Escape",
    predicate: ({ state }) => state.view !== "board" && state.view !== "capture" && !state.paletteOpen,
    perform: back,
  },
  {
    name: "openSearch",
    label: "Search",
    keys: "Mod+F",
    test: (event) => mod(event) && !event.altKey && key(event, "f"),
    predicate: ({ target }) => !isInsideEditor(target),
    perform: ({ commands }) => commands.openSearch(),
  },
  {
    name: "selectAllInbox",
    label: "Select every inbox capture",
    keys: "Mod+A",
    test: (event) => mod(event) && !event.altKey && key(event, "a"),
    predicate: ({ state, target }) => state.inboxOpen && !state.paletteOpen && !isEditableTarget(target),
    perform: ({ commands }) => commands.selectAllInbox(),
  },
  {
    name: "archiveInboxSelection",
    label: "Archive the selection",
    keys: "Delete",
    test: (event) => event.key === "Delete" || event.key === "Backspace",
    predicate: ({ state, target }) =>
      state.inboxOpen && !state.paletteOpen && state.inboxSelectionSize > 0 && !isEditableTarget(target),
    perform: ({ commands }) => commands.archiveInboxSelection(),
  },
  {
    name: "focusCaptureBar",
    label: "Capture",
    keys: "/",
    test: (event) => event.key === "/" && !event.metaKey && !event.ctrlKey && !event.altKey,
    predicate: ({ state, target }) => !state.paletteOpen && !isEditableTarget(target),
    perform: ({ commands }) => commands.focusCaptureBar(),
  },
  {
    name: "back",
    label: "Back",
    keys: "Mod+[",
    test: (event) => mod(event) && event.key === "[",
    predicate: ({ state }) => state.view !== "board",
    perform: back,
  },
  {
    name: "forward",
    label: "Forward",
    keys: "Mod+]",
    test: (event) => mod(event) && event.key === "]",
    predicate: () => true,
    perform: ({ commands }) => commands.navigateForward(),
  },
  {
    name: "previousCapture",
    label: "Previous capture",
    keys: "ArrowLeft",
    test: (event) => event.key === "ArrowLeft" && !event.metaKey && !event.ctrlKey && !event.altKey,
    predicate: ({ state, target }) => state.view === "capture" && !isTextEntryTarget(target),
    perform: ({ commands }) => commands.navigatePrev(),
  },
  {
    name: "nextCapture",
    label: "Next capture",
    keys: "ArrowRight",
    test: (event) => event.key === "ArrowRight" && !event.metaKey && !event.ctrlKey && !event.altKey,
    predicate: ({ state, target }) => state.view === "capture" && !isTextEntryTarget(target),
    perform: ({ commands }) => commands.navigateNext(),
  },
];

export const mouseActions: LayoutAction<MouseEvent>[] = [
  {
    name: "mouseBack",
    label: "Back",
    keys: "Mouse back",
    test: (event) => event.button === 3,
    predicate: () => true,
    perform: back,
  },
  {
    name: "mouseForward",
    label: "Forward",
    keys: "Mouse forward",
    test: (event) => event.button === 4,
    predicate: () => true,
    perform: ({ commands }) => commands.navigateForward(),
  },
];

/** Runs the first record that matches the event; its default is prevented. Returns it, or null. */
export function runShortcut<E extends Event>(
  actions: readonly LayoutAction<E>[],
  event: E,
  state: ShortcutState,
  commands: LayoutCommands,
): LayoutAction<E> | null {
  const context: ActionContext = { state, commands, target: event.target };
  for (const action of actions) {
    if (!action.test(event) || !action.predicate(context)) continue;
    event.preventDefault();
    action.perform(context);
    return action;
  }
  return null;
}
