// Opening a link in the user's browser (or mail program) rather than inside the application.
import { isDesktopShell, loadInvoke } from "./use-shell-browser";
import { logger } from "./logger";

// The same pattern the shell's open command checks, so a refusal is known before asking.
const SHELL_OPEN_PATTERN = /^(?:(?:mailto:\w+)|(?:tel:[+\d][\d() -]+)|(?:https?:\/\/\w+)).+$/;

export function isOpenableUrl(url: string): boolean {
  return SHELL_OPEN_PATTERN.test(url);
}

/**
 * Resolves true when the URL was handed on. Inside the shell only the shell opens links: a window
 * opened by the page would be another window of the application, with a file: or script URL in it.
 */
export async function openExternal(url: string): Promise<boolean> {
  if (!isOpenableUrl(url)) {
    logger.warn("open-external", { refused: url });
    return false;
  }
  if (!isDesktopShell()) {
    window.open(url, "_blank", "noreferrer");
    return true;
  }
  try {
    const invoke = await loadInvoke();
    await invoke("plugin:shell|open", { path: url });
    return true;
  } catch (error) {
    logger.warn("open-external", { url, error: String(error) });
    return false;
  }
}
