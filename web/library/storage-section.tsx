// The settings' Storage section: what happens to the originals of dropped files, and where the
// library folder lies, with the move to a new location and the restart that puts it in force.
import { Folder, FolderOpen, Link2 } from "lucide-react";
import { useEffect } from "react";
import { toast } from "sonner";
import { create } from "zustand";
import { useShallow } from "zustand/react/shallow";
import { useAppStore } from "../foundation/app-store";
import { Heading2 } from "../foundation/headings";
import type { FileDropAction } from "../foundation/records";
import { openLibraryFile } from "./shell-files";
import { changeVault, getVaultPath, pickVaultFolder, restartApp } from "./shell-vault";

interface StorageState {
  libraryPath: string | null;
  moving: boolean;
  restartRequired: boolean;
  error: string | null;
}

// Kept for the page's life rather than the section's, so a pending restart is still offered after
// the panel was closed and opened again.
export const useStorageState = create<StorageState>(() => ({
  libraryPath: null,
  moving: false,
  restartRequired: false,
  error: null,
}));

const messageOf = (error: unknown): string => (error instanceof Error ? error.message : String(error));

async function showLibraryPath(): Promise<void> {
  useStorageState.setState({ libraryPath: await getVaultPath() });
}

/** Asks for a folder, moves the library into it, and offers the restart once it moved. */
export async function chooseLibraryLocation(): Promise<void> {
  useStorageState.setState({ error: null });
  try {
    const chosen = await pickVaultFolder();
    if (chosen === null) return;
    useStorageState.setState({ moving: true });
    const moved = await changeVault(chosen);
    await showLibraryPath();
    useStorageState.setState({ moving: false, ...(moved ? { restartRequired: true } : {}) });
  } catch (error) {
    useStorageState.setState({ moving: false, error: messageOf(error) });
  }
}

const DROP_CHOICES: { value: FileDropAction; label: string; note: string }[] = [
  { value: "move", label: "Move to library", note: "Original is moved" },
  { value: "copy", label: "Copy to library", note: "Original stays" },
];

function FileDropChoices() {
  const [fileDropAction, setFileDropAction] = useAppStore(
    useShallow((state) => [state.fileDropAction, state.setFileDropAction] as const),
  );
  return (
    <div role="radiogroup" aria-label="File drop action" className="grid grid-cols-2 gap-2">
      {DROP_CHOICES.map((choice) => {
        const checked = choice.value === fileDropAction;
        return (
          <button
            key={choice.value}
            type="button"
            role="radio"
            aria-checked={checked}
            className={`flex flex-col items-start rounded-md border px-3 py-2 text-left ${
              checked ? "border-hv-accent bg-hv-accent/10" : "border-hv-border hover:bg-hv-surface"
            }`}
            onClick={() => setFileDropAction(choice.value)}
          >
            <span className="text-sm font-medium text-hv-fg">{choice.label}</span>
            <span className="text-xs text-hv-muted">{choice.note}</span>
          </button>
        );
      })}
    </div>
  );
}

function openLibraryFolder(): void {
  openLibraryFile("").catch((error: unknown) => toast.error(messageOf(error)));
}

/** `open`: the hosting panel is shown; each opening reads the library folder again. */
export function StorageSection({ open = true }: { open?: boolean }) {
  const { libraryPath, moving, restartRequired, error } = useStorageState();

  useEffect(() => {
    if (open) showLibraryPath().catch(() => undefined);
  }, [open]);

  return (
    <section aria-label="Storage" className="flex flex-col gap-4">
      <header>
        <Heading2>Storage</Heading2>
        <p className="text-sm text-hv-muted">Manage files and storage location</p>
      </header>

      <div className="flex flex-col gap-2">
        <p className="text-xs font-medium uppercase tracking-wide text-hv-muted">File import</p>
        <p className="text-sm text-hv-fg">When you drop a file into Halvi</p>
        <FileDropChoices />
      </div>

      <hr className="border-hv-border" />

      <div className="flex flex-col gap-2">
        <p className="text-xs font-medium uppercase tracking-wide text-hv-muted">Storage location</p>
        <p className="text-sm text-hv-fg">
          Your files are stored inside an <em>Halvi</em> folder in the location you choose.
        </p>
        <button
          type="button"
          data-library-path
          disabled={libraryPath === null}
          data-tooltip={libraryPath ?? undefined}
          className="flex w-full items-center gap-2 rounded-md border border-hv-border px-3 py-2 text-left text-sm text-hv-fg enabled:hover:bg-hv-surface disabled:opacity-60"
          onClick={openLibraryFolder}
        >
          <Folder aria-hidden className="h-4 w-4 shrink-0 text-hv-muted" />
          <span className="min-w-0 flex-1 truncate">{libraryPath ?? "Loading..."}</span>
          {libraryPath !== null ? <Link2 aria-hidden className="h-4 w-4 shrink-0 text-hv-muted" /> : null}
        </button>
        {restartRequired ? (
          <div className="flex items-center gap-3">
            <button
              type="button"
              className="rounded-md bg-hv-accent px-3 py-1.5 text-sm text-white"
              onClick={() => restartApp().catch((failure: unknown) => useStorageState.setState({ error: messageOf(failure) }))}
            >
              Restart now
            </button>
            <span className="text-xs text-hv-muted">Restart required to use new location</span>
          </div>
        ) : (
          <button
            type="button"
            disabled={moving}
            className="flex items-center gap-2 self-start rounded-md border border-hv-border px-3 py-1.5 text-sm text-hv-fg enabled:hover:bg-hv-surface disabled:opacity-60"
            onClick={() => void chooseLibraryLocation()}
          >
            {moving ? (
              <>
                <span aria-hidden className="h-3.5 w-3.5 animate-spin rounded-full border-2 border-hv-border border-t-hv-fg" />
                Moving files...
              </>
            ) : (
              <>
                <FolderOpen aria-hidden className="h-4 w-4 text-hv-muted" />
                Choose location...
              </>
            )}
          </button>
        )}
        {error !== null ? (
          <p role="alert" className="text-sm text-hv-error">
            {error}
          </p>
        ) : null}
      </div>
    </section>
  );
}
