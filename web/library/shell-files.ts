// The page's bridge to the shell's library file commands.
import { invoke, isDesktopShell } from "../foundation/shell-bridge";

export class LibraryCommandMissing extends Error {}

/** Shows a library file in the system's file manager. Outside the shell there is nothing to show. */
export async function revealLibraryFile(libraryPath: string): Promise<void> {
  if (!isDesktopShell()) return;
  try {
    await invoke<null>("reveal_library_file", { libraryPath });
  } catch (error) {
    const message = String(error);
    if (message.startsWith("Command reveal_library_file not found")) throw new LibraryCommandMissing(message);
    throw error instanceof Error ? error : new Error(message);
  }
}

/** Moves files to the Trash; answers how many were moved. Outside the shell nothing is touched. */
export async function trashFiles(paths: string[]): Promise<number> {
  if (!isDesktopShell() || paths.length === 0) return 0;
  return invoke<number>("trash_files", { paths });
}

/** The library folder's path, or null outside the shell or when the shell cannot say. */
export async function libraryFolderPath(): Promise<string | null> {
  if (!isDesktopShell()) return null;
  try {
    return await invoke<string>("get_vault_path");
  } catch {
    return null;
  }
}

/**
 * The local files of the drop the page just saw. Inside the shell a page's drop of files from
 * another application carries neither the files nor their paths; the shell keeps the paths.
 */
export async function takeDroppedFiles(): Promise<string[]> {
  if (!isDesktopShell()) return [];
  try {
    const paths = await invoke<unknown>("take_dropped_files");
    return Array.isArray(paths) ? paths.filter((path): path is string => typeof path === "string" && path.startsWith("/")) : [];
  } catch {
    return [];
  }
}
