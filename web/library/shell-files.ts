// The page's bridge to the shell's file commands: library files shown or opened by their path inside
// the library folder, dropped sources moved to the Trash, and temporary copies of dropped files.
// Outside the desktop shell the library commands answer without asking anything.
import { isDesktopShell, loadInvoke } from "../foundation/use-shell-browser";
import { getVaultPath } from "./shell-vault";

/** Moves the files to the Trash; answers how many went. An empty list never reaches the shell. */
export async function trashFiles(paths: string[]): Promise<number> {
  if (!isDesktopShell() || paths.length === 0) return 0;
  const invoke = await loadInvoke();
  return invoke<number>("trash_files", { paths });
}

/** Shows a library file selected in the file manager. Rejects with the shell's text. */
export async function revealLibraryFile(libraryPath: string): Promise<void> {
  if (!isDesktopShell()) return;
  const invoke = await loadInvoke();
  await invoke("reveal_library_file", { libraryPath });
}

/** Opens a library file with the application the desktop assigns to it; "" opens the library folder. */
export async function openLibraryFile(libraryPath: string): Promise<void> {
  if (!isDesktopShell()) return;
  const invoke = await loadInvoke();
  await invoke("open_library_file", { libraryPath });
}

// Each copy gets a folder of its own that only the user may enter, named so that its removal can
// tell it from any other folder.
const COPY_FOLDER_PREFIX = "halvi-uploads-";
const COPY_FOLDER = /\/halvi-uploads-[0-9a-f-]{36}$/;
// The bytes travel as Base64 text; a few megabytes per message keeps each one small.
const CHUNK_BYTES = 4 * 1024 * 1024;

/** "halvi-upload-", 8 hexadecimal digits, and the text from the name's last full stop on. */
export function tempUploadName(fileName: string, uuid: string = crypto.randomUUID()): string {
  const dot = fileName.lastIndexOf(".");
  return `halvi-upload-${uuid.slice(0, 8)}${dot === -1 ? "" : fileName.slice(dot)}`;
}

function base64(bytes: Uint8Array): string {
  let binary = "";
  for (let start = 0; start < bytes.length; start += 0x8000) {
    binary += String.fromCharCode(...bytes.subarray(start, start + 0x8000));
  }
  return btoa(binary);
}

/** Writes the file's bytes to a new temporary copy and answers its full path. */
export async function writeTempUploadFile(file: File): Promise<string> {
  const invoke = await loadInvoke();
  const temp = (await invoke<string>("plugin:path|resolve_directory", { directory: "temp" })).replace(/\/$/, "");
  const folder = `${temp}/${COPY_FOLDER_PREFIX}${crypto.randomUUID()}`;
  await invoke("plugin:fs|mkdir", { path: folder });
  const path = `${folder}/${tempUploadName(file.name)}`;
  try {
    const rid = await invoke<number>("plugin:fs|open", { path, options: { write: true } });
    try {
      for (let start = 0; start < file.size; start += CHUNK_BYTES) {
        const bytes = new Uint8Array(await file.slice(start, start + CHUNK_BYTES).arrayBuffer());
        await invoke("plugin:fs|write", { rid, data: base64(bytes) });
      }
    } finally {
      await invoke("plugin:resources|close", { rid });
    }
  } catch (error) {
    await removeTempUploadFile(path);
    throw error;
  }
  return path;
}

/** Removes a temporary copy and its folder; never fails. */
export async function removeTempUploadFile(path: string): Promise<void> {
  try {
    const invoke = await loadInvoke();
    await invoke("plugin:fs|remove", { path }).catch(() => undefined);
    const folder = path.slice(0, path.lastIndexOf("/"));
    if (COPY_FOLDER.test(folder)) await invoke("plugin:fs|remove", { path: folder });
  } catch {
    // a copy that cannot be removed stays in the temporary folder, which the system clears
  }
}

/** The library folder's path, or null outside the shell or when the shell cannot say. */
export function libraryFolderPath(): Promise<string | null> {
  return getVaultPath().catch(() => null);
}

/**
 * The local files of the drop the page just saw. Inside the shell a page's drop of files from
 * another application carries neither the files nor their paths; the shell keeps the paths.
 */
export async function takeDroppedFiles(): Promise<string[]> {
  if (!isDesktopShell()) return [];
  try {
    const invoke = await loadInvoke();
    const paths = await invoke<unknown>("take_dropped_files");
    return Array.isArray(paths) ? paths.filter((path): path is string => typeof path === "string" && path.startsWith("/")) : [];
  } catch {
    return [];
  }
}
