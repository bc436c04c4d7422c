// What AppLayout offers the screens it places: its handlers, the references it focuses, and the
// open flags of the parts it toggles from the keyboard and the page events.
import { createContext, type RefObject } from "react";
import { useProvided } from "./provided";
import type { ShellBrowser } from "./use-shell-browser";

export interface AppLayoutValue {
  deleteCapture: (captureId: string) => Promise<void>;
  archiveCapture: (captureId: string) => Promise<void>;
  bulkArchiveInboxSelection: () => Promise<void>;
  submitDetailForm: () => void;
  /** Resolves true when the data server took the save. */
  handleGroupAutosave: (captureId: string, form: HTMLFormElement | FormData) => Promise<boolean>;
  openProjectPicker: (captureIds: string[]) => void;

  captureInputRef: RefObject<HTMLElement | null>;
  newProjectInputRef: RefObject<HTMLElement | null>;
  searchInputRef: RefObject<HTMLElement | null>;
  mainSectionRef: RefObject<HTMLElement | null>;

  newProjectOpen: boolean;
  setNewProjectOpen: (open: boolean) => void;
  settingsOpen: boolean;
  setSettingsOpen: (open: boolean) => void;
  /** Opens the settings panel on its Account section (the sidebar's account button). */
  openAccountSettings: () => void;
  searchOpen: boolean;
  setSearchOpen: (open: boolean) => void;
  paletteOpen: boolean;
  setPaletteOpen: (open: boolean) => void;
  /** The capture chosen in the group viewer, whose page the embedded view shows. */
  groupViewerCaptureId: string | null;
  setGroupViewerCaptureId: (captureId: string | null) => void;
  /** The group viewer's image lightbox takes Escape while it is open. */
  setLightboxOpen: (open: boolean) => void;
  /** The embedded web page's placeholder hook, lent to the detail panel and the group viewer. */
  shellBrowser: ShellBrowser;
}

export const AppLayoutContext = createContext<AppLayoutValue | null>(null);

export const useAppLayout = () => useProvided(AppLayoutContext, "useAppLayout", "AppLayout");

/** Focuses a field (or the placeholder standing where it will be) and selects its text. */
export function focusAndSelect(element: HTMLElement | null | undefined, select = false): void {
  if (!element) return;
  element.focus();
  if (select && (element instanceof HTMLInputElement || element instanceof HTMLTextAreaElement)) element.select();
}
