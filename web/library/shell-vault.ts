// The page's bridge to the shell's library folder commands and to the application's restart. Outside
// the desktop shell each answers its fixed value without asking anything.
import { isDesktopShell, loadInvoke } from "../foundation/use-shell-browser";

/** The library folder now in force, or null outside the shell. */
export async function getVaultPath(): Promise<string | null> {
  if (!isDesktopShell()) return null;
  const invoke = await loadInvoke();
  return invoke<string>("get_vault_path");
}

/** The folder the user chose in the native folder picker; null when they cancelled. */
export async function pickVaultFolder(): Promise<string | null> {
  if (!isDesktopShell()) return null;
  const invoke = await loadInvoke();
  return invoke<string | null>("pick_vault_folder");
}

/**
 * Moves the library into a "Halvi" folder at the chosen place and saves the new location: true once
 * moved, false when the chosen folder already holds the library. Rejects with the shell's text.
 */
export async function changeVault(newPath: string): Promise<boolean> {
  if (!isDesktopShell()) return false;
  const invoke = await loadInvoke();
  return invoke<boolean>("change_vault", { newPath });
}

/** Ends the child servers and starts the application anew, so a new library location takes effect. */
export async function restartApp(): Promise<void> {
  if (!isDesktopShell()) return;
  const invoke = await loadInvoke();
  await invoke("plugin:process|restart");
}

/** The running application's version, or null outside the shell. */
export async function getAppVersion(): Promise<string | null> {
  if (!isDesktopShell()) return null;
  const invoke = await loadInvoke();
  return invoke<string>("get_app_version");
}

export interface UpdateCheck {
  current: string;
  latest: string | null;
  available: boolean;
}

/** Asks the update endpoints whether a newer version is published; null outside the shell. */
export async function checkForUpdate(): Promise<UpdateCheck | null> {
  if (!isDesktopShell()) return null;
  const invoke = await loadInvoke();
  const [current, latest, available] = await invoke<[string, string | null, boolean]>("check_for_update");
  return { current, latest, available };
}

/**
 * Downloads and installs the newer version for the next start and answers it. Not tested for the
 * shell: outside it the invocation itself fails, which the caller shows.
 */
export async function installUpdate(): Promise<string> {
  const invoke = await loadInvoke();
  return invoke<string>("install_update");
}
