// The screens AppLayout places, each loaded on first use. A screen that exists replaces its
// placeholder here and nowhere else.
import { lazy } from "react";

const placeholders = () => import("./placeholder-screens");

/** Starts loading the screens while the readiness gate still waits, so the frame need not. */
export const preloadScreens = (): void => void placeholders();

export const SidebarFrame = lazy(() => import("../workspace/sidebar/sidebar"));
export const InboxPanel = lazy(() => import("../workspace/inbox/inbox-panel"));
export const MainContent = lazy(() => import("../workspace/main/main-content"));
export const CommandPalette = lazy(() => import("../workspace/palette/command-palette"));
export const AskDialog = lazy(() => import("../assistant/ask-halvi-dialog"));
export const SettingsPanel = lazy(() => import("../settings/settings-panel"));
export const ProjectPicker = lazy(() => import("../workspace/sidebar/move-to-project-picker"));
