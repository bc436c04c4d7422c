// The screens AppLayout places, each loaded on first use. A screen that exists replaces its
// placeholder here and nowhere else.
import { lazy } from "react";

const placeholders = () => import("./placeholder-screens");
const sidebar = () => import("../workspace/sidebar/sidebar");
const inboxPanel = () => import("../workspace/inbox/inbox-panel");
const mainContent = () => import("../workspace/main/main-content");
// The main content's first view unless the address names another.
const boardScreen = () => import("../workspace/board/board-screen");

/**
 * Starts loading the screens the first frame shows while the readiness gate still waits, all at
 * once, so the frame need not fetch them one after another once it renders. A failed load shows
 * when its screen renders.
 */
export const preloadScreens = (): void => {
  for (const load of [placeholders, sidebar, inboxPanel, mainContent, boardScreen]) load().catch(() => {});
};

export const SidebarFrame = lazy(sidebar);
export const InboxPanel = lazy(inboxPanel);
export const MainContent = lazy(mainContent);
export const CommandPalette = lazy(() => import("../workspace/palette/command-palette"));
export const AskDialog = lazy(() => import("../assistant/ask-halvi-dialog"));
export const SettingsPanel = lazy(() => import("../settings/settings-panel"));
export const ProjectPicker = lazy(() => import("../workspace/sidebar/move-to-project-picker"));
