// The screens AppLayout places, each loaded on first use. A screen that exists replaces its
// placeholder here and nowhere else.
import { lazy } from "react";
import { lazyScreen } from "./lazy-screen";

const placeholders = () => import("./placeholder-screens");

export const SidebarFrame = lazyScreen(() => import("../workspace/sidebar/sidebar"));
export const InboxPanel = lazyScreen(() => import("../workspace/inbox/inbox-panel"));
export const MainContent = lazyScreen(() => import("../workspace/main/main-content"));
// The main content's first view unless the address names another.
const boardScreen = () => import("../workspace/main/main-content").then((module) => module.BoardScreen.preload());

/**
 * Starts loading the screens the first frame shows while the readiness gate still waits, all at
 * once, so the frame need not fetch them one after another once it renders, and renders them
 * without suspending once they are there. A failed load shows when its screen renders.
 */
export const preloadScreens = (): void => {
  for (const load of [placeholders, SidebarFrame.preload, InboxPanel.preload, MainContent.preload, boardScreen]) {
    load().catch(() => {});
  }
};

export const CommandPalette = lazy(() => import("../workspace/palette/command-palette"));
export const AskDialog = lazy(() => import("../assistant/ask-halvi-dialog"));
export const SettingsPanel = lazy(() => import("../settings/settings-panel"));
export const ProjectPicker = lazy(() => import("../workspace/sidebar/move-to-project-picker"));
