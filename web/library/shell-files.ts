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
