// Pictures with a video behind them, the full-window player, and the players and chip of a
// capture's own files.
import { useEffect, useRef, useState, type KeyboardEvent, type MouseEvent } from "react";
import { createPortal } from "react-dom";
import { useCoversEmbeddedPage } from "../../detail/covering-dialogs";
import { openExternal } from "../../foundation/shell-utils";
import { fileExtensionLabel, formatFileSize } from "../model/capture-source";
import { displayMediaUrl, isXVideo, videoProxyUrl, youtubeEmbedUrl } from "./media-urls";

type PlayerKind = "video" | "audio";

/** The full-window player: closes on its button, the backdrop, Escape or an error of the media. */
export function MediaOverlay({ src, kind, onClose }: { src: string; kind: PlayerKind; onClose: () => void }) {
  const mediaRef = useRef<HTMLVideoElement & HTMLAudioElement>(null);
  useCoversEmbeddedPage();
  const close = () => {
    const media = mediaRef.current;
    // Emptied and reloaded, so the element lets go of the stream at once.
    if (media) {
      media.pause();
      media.removeAttribute("src");
      media.load();
    }
    onClose();
  };
  const latestClose = useRef(close);
  latestClose.current = close;
  useEffect(() => {
    const onKey = (event: globalThis.KeyboardEvent) => {
      if (event.key !== "Escape") return;
      event.stopPropagation();
      latestClose.current();
    };
    window.addEventListener("keydown", onKey, true);
    return () => window.removeEventListener("keydown", onKey, true);
  }, []);
  const label = kind === "video" ? "Video player" : "Audio player";
  return createPortal(
    <div
      role="dialog"
      aria-label={label}
      className="hv-media-overlay fixed inset-0 z-[60] flex items-center justify-center bg-black/80"
      onClick={(event) => {
        if (event.target === event.currentTarget) close();
      }}
    >
      {kind === "video" ? (
        <video ref={mediaRef} src={src} controls autoPlay playsInline className="max-h-[85vh] max-w-[90vw]" onError={close} />
      ) : (
        <audio ref={mediaRef} src={src} controls autoPlay className="min-w-[320px]" onError={close} />
      )}
      <button
        type="button"
        aria-label={kind === "video" ? "Close video" : "Close audio"}
        className="absolute right-5 top-5 h-9 w-9 rounded-full bg-white/15 text-lg text-white hover:bg-white/25"
        onClick={close}
      >
        ×
      </button>
    </div>,
    document.body,
  );
}

const activate = (run: () => void) => ({
  onClick: (event: MouseEvent) => {
    event.stopPropagation();
    event.preventDefault();
    run();
  },
  onKeyDown: (event: KeyboardEvent) => {
    if (event.key !== "Enter" && event.key !== " ") return;
    event.stopPropagation();
    event.preventDefault();
    run();
  },
});

function PlayButton({ label, run }: { label: string; run: () => void }) {
  return (
    <button
      type="button"
      aria-label={label}
      className="hv-media-play absolute left-1/2 top-1/2 flex h-12 w-12 -translate-x-1/2 -translate-y-1/2 items-center justify-center rounded-full bg-black/55 text-white"
      {...activate(run)}
    >
      ▶
    </button>
  );
}

export interface MediaImageProps {
  imageUrl: string;
  videoUrl?: string | null;
  captureUrl?: string | null;
  alt: string;
  className?: string;
  onLoadError?: () => void;
  onLoadShape?: (shape: "square" | "wide") => void;
  eager?: boolean;
}

export function MediaImage({ imageUrl, videoUrl = null, captureUrl = null, alt, className, onLoadError, onLoadShape, eager = false }: MediaImageProps) {
  const [loaded, setLoaded] = useState(false);
  const [failed, setFailed] = useState(false);
  const [playing, setPlaying] = useState(false);
  const embed = youtubeEmbedUrl(videoUrl);
  if (failed) return null;
  if (playing && embed) {
    return (
      <iframe
        src={embed}
        title={alt}
        className="aspect-video min-h-[140px] w-full"
        referrerPolicy="strict-origin-when-cross-origin"
        allow="accelerometer; autoplay; clipboard-write; encrypted-media; gyroscope; picture-in-picture"
        allowFullScreen
      />
    );
  }
  const xVideo = isXVideo(videoUrl);
  const play = () => {
    if (xVideo && captureUrl) void openExternal(captureUrl);
    else if (videoUrl && (embed || !/youtube\.com|youtu\.be/i.test(videoUrl))) setPlaying(true);
    else if (captureUrl) void openExternal(captureUrl);
  };
  return (
    <div className="relative">
      <img
        src={displayMediaUrl(imageUrl) ?? imageUrl}
        alt={alt}
        loading={eager ? "eager" : "lazy"}
        decoding="async"
        draggable={false}
        className={className ?? "block h-full w-full object-cover"}
        style={{ opacity: loaded ? 1 : 0 }}
        onLoad={(event) => {
          setLoaded(true);
          const image = event.currentTarget;
          if (image.naturalWidth && image.naturalHeight) onLoadShape?.(image.naturalHeight >= image.naturalWidth ? "square" : "wide");
        }}
        onError={() => {
          setFailed(true);
          onLoadError?.();
        }}
      />
      {videoUrl ? <PlayButton label={xVideo ? "Open video in browser" : "Play video"} run={play} /> : null}
      {playing && videoUrl && !embed ? <MediaOverlay src={videoProxyUrl(videoUrl)} kind="video" onClose={() => setPlaying(false)} /> : null}
    </div>
  );
}

/** A capture's own video or audio file, opened in the full-window player. */
export function FileMediaPlayer({ fileUrl, mimeType }: { fileUrl: string; mimeType: string | null }) {
  const [open, setOpen] = useState(false);
  const kind: PlayerKind = (mimeType ?? "").startsWith("audio/") ? "audio" : "video";
  return (
    <div className="hv-file-player relative mx-3 mt-3 overflow-hidden rounded-[10px] bg-black/5" data-file-player={kind}>
      {kind === "video" ? (
        <video src={`${fileUrl}#t=0.1`} preload="metadata" muted playsInline className="block max-h-[500px] w-full object-contain" />
      ) : (
        <div className="flex min-h-[80px] items-center justify-center text-2xl text-hv-muted" aria-hidden>
          ♪
        </div>
      )}
      <PlayButton label={kind === "video" ? "Play video" : "Play audio"} run={() => setOpen(true)} />
      {open ? <MediaOverlay src={fileUrl} kind={kind} onClose={() => setOpen(false)} /> : null}
    </div>
  );
}

export function FileChip({ fileName, fileSize, mimeType }: { fileName: string | null; fileSize: number | null; mimeType: string | null }) {
  const extension = fileExtensionLabel(fileName);
  const size = fileSize !== null ? formatFileSize(fileSize) : "";
  return (
    <div className="hv-file-chip mx-3 mt-3 flex items-center gap-2.5 rounded-lg border border-hv-border-subtle px-3 py-2" data-file-chip>
      <span aria-hidden className="text-lg text-hv-muted">
        {mimeType === "application/pdf" ? "📕" : "📄"}
      </span>
      <div className="min-w-0">
        <p className="truncate text-xs font-medium text-hv-fg">{fileName || "Untitled file"}</p>
        <p className="text-[11px] text-hv-muted">{[extension, size].filter(Boolean).join(" · ")}</p>
      </div>
    </div>
  );
}
