// The settings' About section: the running version, the manual check and install, and the restart
// once an update waits.
import { Check, Loader2, RefreshCw, RotateCw } from "lucide-react";
import { useEffect } from "react";
import { create } from "zustand";
import { isDesktopShell } from "../foundation/use-shell-browser";
import { SectionHeader } from "../settings/section-header";
import { checkForUpdate, getAppVersion, installUpdate, restartApp } from "../library/shell-vault";

export type UpdateStatus = "idle" | "checking" | "available" | "up-to-date" | "installing" | "installed" | "error";

interface AboutState {
  status: UpdateStatus;
  version: string | null;
  error: string | null;
  runningVersion: string | null;
}

// For the page's life: the panel unmounts its sections while closed, the update state must not reset.
export const useAboutState = create<AboutState>(() => ({ status: "idle", version: null, error: null, runningVersion: null }));

const messageOf = (error: unknown): string => (error instanceof Error ? error.message : String(error));

export async function runUpdateCheck(): Promise<void> {
  useAboutState.setState({ status: "checking", error: null });
  try {
    const result = await checkForUpdate();
    if (result === null) useAboutState.setState({ status: "idle" });
    else if (result.available && result.latest) useAboutState.setState({ status: "available", version: result.latest });
    else useAboutState.setState({ status: "up-to-date" });
  } catch (error) {
    useAboutState.setState({ status: "error", error: messageOf(error) });
  }
}

export async function runUpdateInstall(): Promise<void> {
  useAboutState.setState({ status: "installing", error: null });
  try {
    const version = await installUpdate();
    useAboutState.setState({ status: "installed", version });
  } catch (error) {
    useAboutState.setState({ status: "error", error: messageOf(error) });
  }
}

function UpdateControl({ status, version }: { status: UpdateStatus; version: string | null }) {
  switch (status) {
    case "installed":
      return (
        <span className="flex items-center gap-1.5 text-sm text-hv-accent">
          <Check aria-hidden className="h-4 w-4" />
          {`v${version} ready — restart to apply`}
        </span>
      );
    case "available":
      return (
        <button type="button" className="rounded-md bg-hv-accent px-3 py-1.5 text-sm text-white" onClick={() => void runUpdateInstall()}>
          {`Install v${version}`}
        </button>
      );
    case "checking":
    case "installing":
      return (
        <span className="flex items-center gap-1.5 text-sm text-hv-muted">
          <Loader2 aria-hidden className="h-4 w-4 animate-spin" />
          {status === "checking" ? "Checking..." : "Installing..."}
        </span>
      );
    case "up-to-date":
      return (
        <span className="flex items-center gap-1.5 text-sm text-hv-muted">
          <Check aria-hidden className="h-4 w-4" />
          Up to date
        </span>
      );
    case "idle":
    case "error":
      return (
        <button
          type="button"
          className="flex items-center gap-1.5 rounded-md border border-hv-border px-3 py-1.5 text-sm text-hv-fg hover:bg-hv-surface"
          onClick={() => void runUpdateCheck()}
        >
          <RefreshCw aria-hidden className="h-4 w-4" />
          Check for updates
        </button>
      );
  }
}

export function AboutSection({ open, pendingUpdateVersion }: { open: boolean; pendingUpdateVersion: string | null }) {
  const { status, version, error, runningVersion } = useAboutState();

  useEffect(() => {
    if (!open || !isDesktopShell()) return;
    getAppVersion().then(
      (running) => useAboutState.setState({ runningVersion: running }),
      () => {},
    );
  }, [open]);

  useEffect(() => {
    if (pendingUpdateVersion !== null) useAboutState.setState({ status: "installed", version: pendingUpdateVersion });
  }, [pendingUpdateVersion]);

  return (
    <section aria-label="About" data-settings-slot="about">
      <SectionHeader title="About" line="Version and updates" />
      <div className="flex items-center justify-between gap-3 rounded-md border border-hv-border px-3 py-2">
        <span data-app-version="" className="text-sm font-medium text-hv-fg">
          {`Halvi ${runningVersion ? `v${runningVersion}` : ""}`}
        </span>
        <UpdateControl status={status} version={version} />
      </div>
      {status === "installed" ? (
        <button
          type="button"
          className="mt-3 flex items-center gap-1.5 rounded-md bg-hv-accent px-3 py-1.5 text-sm text-white"
          onClick={() => void restartApp().catch(() => {})}
        >
          <RotateCw aria-hidden className="h-4 w-4" />
          Restart now
        </button>
      ) : null}
      {status === "error" && error ? <p className="mt-3 text-sm text-hv-error">{error}</p> : null}
    </section>
  );
}
