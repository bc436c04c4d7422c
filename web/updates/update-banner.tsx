// The sidebar footer's notice that an installed update waits for a restart.
import { Download, X } from "lucide-react";
import { useState } from "react";
import { restartApp } from "../library/shell-vault";

export function UpdateBanner({ version, onDismiss }: { version: string; onDismiss: () => void }) {
  const [restarting, setRestarting] = useState(false);
  const restart = async () => {
    setRestarting(true);
    try {
      await restartApp();
    } catch {
      setRestarting(false);
    }
  };
  return (
    <div
      data-update-banner=""
      className="group relative flex items-center gap-1.5 rounded-md border border-hv-accent/40 bg-hv-accent/10 px-2 py-1.5 text-xs"
    >
      <Download aria-hidden className="h-3.5 w-3.5 shrink-0 text-hv-accent" />
      <span className="text-hv-fg">{`v${version} ready`}</span>
      <button
        type="button"
        disabled={restarting}
        className="text-hv-accent underline-offset-2 hover:underline disabled:opacity-60"
        onClick={() => void restart()}
      >
        {restarting ? "Restarting…" : "Restart to update"}
      </button>
      <button
        type="button"
        aria-label="Dismiss update notification"
        className="absolute right-1 top-1/2 -translate-y-1/2 rounded p-0.5 text-hv-muted opacity-0 hover:text-hv-fg focus-visible:opacity-100 group-hover:opacity-100"
        onClick={onDismiss}
      >
        <X aria-hidden className="h-3 w-3" />
      </button>
    </div>
  );
}
