// The local model's state for the AI settings: ready, checking, a progress bar while it downloads,
// or the download's failure.
import { useShallow } from "zustand/react/shallow";
import { useAppStore } from "../foundation/app-store";

const MEGABYTE = 1_000_000;

function megabytes(bytes: number): string {
  return `${Math.floor(bytes / MEGABYTE).toLocaleString("en-US")} MB`;
}

export function ModelDownloadStatus() {
  const { status, percent, downloaded, total, error } = useAppStore(
    useShallow((s) => ({
      status: s.llmDownloadStatus,
      percent: s.llmDownloadPercent,
      downloaded: s.llmDownloadedBytes,
      total: s.llmTotalBytes,
      error: s.llmDownloadError,
    })),
  );
  if (status === "idle") return null;
  return (
    <div className="flex flex-col gap-1.5 text-[13px] text-hv-fg-secondary" data-testid="model-download" data-status={status}>
      {status === "checking" && <p>Checking the local model...</p>}
      {status === "complete" && <p>Local model ready</p>}
      {status === "downloading" && (
        <>
          <p>
            Downloading the local model: {percent}% ({megabytes(downloaded)} of {megabytes(total)})
          </p>
          <progress max={100} value={percent} aria-label="Local model download" className="h-1.5 w-full accent-hv-accent" />
        </>
      )}
      {status === "error" && (
        <p role="alert" className="text-hv-error">
          The local model could not be downloaded: {error}. Halvi tries again at the next start.
        </p>
      )}
    </div>
  );
}
