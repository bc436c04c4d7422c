// Image search: the switch the data server keeps, and while it is on, the indexing status polled
// every few seconds and the two maintenance buttons.
import { AlertTriangle, CheckCircle2, Loader2 } from "lucide-react";
import { useCallback, useEffect, useRef, useState } from "react";
import { isDesktopShell } from "../foundation/use-shell-browser";
import { SectionHeader } from "./section-header";
import {
  apiClearModelCache,
  apiGetImageSearch,
  apiGetImageSearchStatus,
  apiReprocessAllImages,
  apiSetImageSearch,
  type ImageSearchStatus,
} from "./settings-api";

const STATUS_POLL_MS = 3_000;
const CLEAR_MESSAGE_MS = 4_000;
const REPROCESS_MESSAGE_MS = 6_000;

const images = (count: number) => (count === 1 ? "image" : "images");
const Spinner = () => <Loader2 aria-hidden className="h-4 w-4 animate-spin" />;

export function ImageSearchSection() {
  return (
    <section aria-label="Image Search">
      <SectionHeader title="Image Search" line="Find images by describing what's in them" />
      {isDesktopShell() ? <ImageSearchSettings /> : <p className="text-sm text-hv-muted">Image search is only available in the desktop app.</p>}
    </section>
  );
}

export function ImageSearchSettings() {
  const [loading, setLoading] = useState(true);
  // A failed read leaves the switch on, the data server's own default.
  const [enabled, setEnabled] = useState(true);
  const [saving, setSaving] = useState(false);
  const [status, setStatus] = useState<ImageSearchStatus | null | undefined>(undefined);

  useEffect(() => {
    let shown = true;
    apiGetImageSearch()
      .then((settings) => shown && setEnabled(settings.enabled !== false), () => undefined)
      .finally(() => shown && setLoading(false));
    return () => {
      shown = false;
    };
  }, []);

  const refreshStatus = useCallback(() => {
    apiGetImageSearchStatus().then(setStatus, () => setStatus(null));
  }, []);

  useEffect(() => {
    if (loading || !enabled) return;
    let shown = true;
    const read = () => apiGetImageSearchStatus().then((answer) => shown && setStatus(answer), () => shown && setStatus(null));
    void read();
    const timer = setInterval(read, STATUS_POLL_MS);
    return () => {
      shown = false;
      clearInterval(timer);
      setStatus(undefined);
    };
  }, [loading, enabled]);

  if (loading) {
    return (
      <p className="flex items-center gap-2 text-sm text-hv-muted" role="status">
        <Spinner /> Loading...
      </p>
    );
  }

  const toggle = () => {
    const next = !enabled;
    // The switch keeps its new position even when the save fails.
    setEnabled(next);
    setSaving(true);
    apiSetImageSearch(next)
      .catch(() => undefined)
      .finally(() => setSaving(false));
  };

  return (
    <div className="flex flex-col gap-4">
      <div className="flex items-center gap-3">
        <div className="flex-1">
          <p className="text-sm font-medium text-hv-fg">Image search</p>
          <p className="text-xs text-hv-muted">
            Find screenshots and photos by describing what&apos;s in them. Downloads a ~400 MB AI model to your device.
          </p>
        </div>
        <button
          type="button"
          role="switch"
          aria-checked={enabled}
          aria-label="Image search"
          disabled={saving}
          onClick={toggle}
          className={`relative h-5 w-9 shrink-0 rounded-full transition-colors disabled:opacity-60 ${enabled ? "bg-hv-accent" : "bg-hv-border"}`}
        >
          <span className={`absolute top-0.5 h-4 w-4 rounded-full bg-white transition-[left] ${enabled ? "left-[18px]" : "left-0.5"}`} />
        </button>
      </div>
      {enabled ? (
        <>
          <IndexingStatus status={status} />
          <MaintenanceButtons onReprocessed={refreshStatus} />
        </>
      ) : null}
    </div>
  );
}

function IndexingStatus({ status }: { status: ImageSearchStatus | null | undefined }) {
  const diagnostics = status?.diagnostics ?? null;
  let body;
  if (status === undefined) {
    body = (
      <p className="flex items-center gap-2 text-hv-muted">
        <Spinner /> Loading status...
      </p>
    );
  } else if (!diagnostics) {
    body = <p className="text-hv-muted">Status unavailable.</p>;
  } else {
    const download = status?.download ?? null;
    const icon =
      diagnostics.laneStatus === "ready" ? (
        <CheckCircle2 aria-hidden className="h-4 w-4 text-hv-success" />
      ) : diagnostics.laneStatus === "unavailable" ? (
        <AlertTriangle aria-hidden className="h-4 w-4 text-hv-warning" />
      ) : (
        <Spinner />
      );
    body = (
      <>
        <p className="flex items-center gap-2 text-hv-fg" data-indexed-line>
          {icon}
          {diagnostics.indexedAssets} of {diagnostics.totalAssets} {images(diagnostics.totalAssets)} indexed
        </p>
        {diagnostics.pendingAssets > 0 ? <p className="text-hv-muted">{diagnostics.pendingAssets} pending...</p> : null}
        {diagnostics.failedAssets > 0 ? (
          <p className="text-hv-muted">
            {diagnostics.failedAssets} {images(diagnostics.failedAssets)} failed
          </p>
        ) : null}
        {diagnostics.sampleMissingCaptures.slice(0, 3).map((missing) => (
          <p key={missing.captureId} className="truncate text-xs text-hv-muted">
            {missing.title || "Untitled"} — {missing.reason}
          </p>
        ))}
        {diagnostics.laneStatus === "warming" ? <ModelWarming download={download} /> : null}
        {diagnostics.laneStatus === "unavailable" ? <p className="text-hv-muted">Model unavailable on this device.</p> : null}
      </>
    );
  }
  return (
    <div className="flex flex-col gap-1 text-sm">
      <p className="text-xs font-medium uppercase tracking-wide text-hv-muted">Indexing status</p>
      {body}
    </div>
  );
}

function ModelWarming({ download }: { download: ImageSearchStatus["download"] }) {
  if (download?.status !== "downloading") return <p className="text-hv-muted">Model loading...</p>;
  const progress = download.progress ?? 0;
  const file = download.file ? ` (${download.file.split("/").pop()})` : "";
  return (
    <div className="flex flex-col gap-1">
      <p className="flex justify-between text-hv-muted">
        <span>Downloading model{file}...</span>
        <span>{progress}%</span>
      </p>
      <div className="h-1.5 overflow-hidden rounded bg-hv-border">
        <div className="h-full bg-hv-accent" style={{ width: `${progress}%` }} />
      </div>
    </div>
  );
}

/** A button whose message stays a few seconds after its request ended. */
function useTimedMessage(lifetimeMs: number) {
  const [message, setMessage] = useState<string | null>(null);
  const timer = useRef<ReturnType<typeof setTimeout>>(undefined);
  useEffect(() => () => clearTimeout(timer.current), []);
  const show = (text: string) => {
    setMessage(text);
    clearTimeout(timer.current);
    timer.current = setTimeout(() => setMessage(null), lifetimeMs);
  };
  return [message, show] as const;
}

function MaintenanceButtons({ onReprocessed }: { onReprocessed: () => void }) {
  const [clearing, setClearing] = useState(false);
  const [reprocessing, setReprocessing] = useState(false);
  const [clearMessage, showClearMessage] = useTimedMessage(CLEAR_MESSAGE_MS);
  const [reprocessMessage, showReprocessMessage] = useTimedMessage(REPROCESS_MESSAGE_MS);

  const clearCache = () => {
    setClearing(true);
    apiClearModelCache()
      .then(
        (answer) => showClearMessage((answer.cleared ?? 0) > 0 ? "Model cache cleared." : "Cache was already empty."),
        () => showClearMessage("Could not clear cache."),
      )
      .finally(() => setClearing(false));
  };
  const reprocessAll = () => {
    setReprocessing(true);
    apiReprocessAllImages()
      .then(
        () => {
          showReprocessMessage("Re-processing queued. This may take a few minutes.");
          onReprocessed();
        },
        () => showReprocessMessage("Could not start re-processing."),
      )
      .finally(() => setReprocessing(false));
  };

  const button = "flex items-center gap-2 rounded-md border border-hv-border px-3 py-1.5 text-sm text-hv-fg enabled:hover:bg-hv-surface disabled:opacity-60";
  return (
    <div className="flex flex-col gap-2">
      <div className="flex gap-2">
        <button type="button" className={button} disabled={clearing} onClick={clearCache}>
          {clearing ? <Spinner /> : null} Clear model cache
        </button>
        <button type="button" className={button} disabled={reprocessing} onClick={reprocessAll}>
          {reprocessing ? <Spinner /> : null} Re-process all images
        </button>
      </div>
      {clearMessage ? <p className="text-xs text-hv-muted" role="status">{clearMessage}</p> : null}
      {reprocessMessage ? <p className="text-xs text-hv-muted" role="status">{reprocessMessage}</p> : null}
    </div>
  );
}
