// The page of the quick-capture window: a link, a note or files, handed to the main window, with the
// window kept open for the next one until Escape hides it.
import { ArrowRight, FileUp, Inbox, Link2 } from "lucide-react";
import { useCallback, useEffect, useMemo, useRef, useState, type KeyboardEvent } from "react";
import { apiCreateCapture } from "../foundation/api-client";
import { ensureApiOrigin } from "../foundation/api-origin";
import { planCapture } from "../foundation/capture-creation";
import { invoke, invokePlugin, listen } from "../foundation/shell-bridge";
import { useLatest } from "../foundation/use-latest";
import { takeDroppedFiles } from "../library/shell-files";
import { QUICK_CAPTURE_RECEIVED, QUICK_CAPTURE_RETURNED } from "../foundation/quick-capture-events";
import { captureFiles } from "./file-captures";
import { createReceipts, emitSubmission, returnedSubmission, submissionFor } from "./handover";

const QUICK_CAPTURE_SHOW = "quick-capture-show";
const MAIN_WINDOW = "main";

const WINDOW_WIDTH = 420;
const DRAG_REGION_ATTRIBUTE = "data-halvi-drag-region";
export const SHORTCUT_HINT = "Ctrl+Shift+Space";

interface Notice {
  tone: "saved" | "error";
  text: string;
}

const ignore = () => undefined;

function errorText(error: unknown): string {
  return error instanceof Error ? error.message : String(error);
}

// The page shows only its card: the window around it is transparent.
function useTransparentPage() {
  useEffect(() => {
    const root = document.documentElement.style;
    const body = document.body.style;
    const [rootBefore, bodyBefore] = [root.background, body.background];
    root.background = "transparent";
    body.background = "transparent";
    return () => {
      root.background = rootBefore;
      body.background = bodyBefore;
    };
  }, []);
}

export function QuickCapturePage() {
  const [text, setText] = useState("");
  const [busy, setBusy] = useState(false);
  const [dragOver, setDragOver] = useState(false);
  const [notice, setNotice] = useState<Notice | null>(null);
  const dragDepth = useRef(0);
  const wrapperRef = useRef<HTMLDivElement>(null);
  const inputRef = useRef<HTMLInputElement>(null);
  const fileInputRef = useRef<HTMLInputElement>(null);
  const receipts = useMemo(() => createReceipts(), []);
  const focusInput = useCallback(() => inputRef.current?.focus(), []);

  useTransparentPage();

  useEffect(() => {
    // Once: the window fits the card as first laid out.
    const frame = requestAnimationFrame(() => {
      const height = wrapperRef.current?.scrollHeight ?? 0;
      if (height > 0) invokePlugin("window", "set_size", { value: { width: WINDOW_WIDTH, height } }).catch(ignore);
    });
    return () => cancelAnimationFrame(frame);
  }, []);

  useEffect(() => {
    invoke("show_quick_capture").then(focusInput, ignore);
  }, [focusInput]);

  // Without the main window's receipt, or handed back by it unsaved, the text would be lost, so the
  // page saves it itself; when that fails too the text comes back, unless something new was typed meanwhile.
  const saveUntaken = useCallback(async (submission: { url: string } | { text: string }, typed: string, why: string) => {
    try {
      await ensureApiOrigin();
      await apiCreateCapture(planCapture("", null, { ...submission, status: "inbox" }).fields);
      setNotice({ tone: "saved", text: `Saved to your inbox. ${why}` });
    } catch (error) {
      setNotice({ tone: "error", text: `Not saved: ${errorText(error)}` });
      setText((current) => (current === "" ? typed : current));
    }
  }, []);

  useEffect(() => {
    const removers = [
      listen(QUICK_CAPTURE_SHOW, () => {
        setText("");
        setBusy(false);
        setDragOver(false);
        setNotice(null);
        dragDepth.current = 0;
        focusInput();
      }),
      listen(QUICK_CAPTURE_RECEIVED, (event) => {
        if (event.windowLabel === MAIN_WINDOW) receipts.received(event.payload);
      }),
      listen(QUICK_CAPTURE_RETURNED, (event) => {
        const submission = event.windowLabel === MAIN_WINDOW ? returnedSubmission(event.payload) : null;
        if (!submission) return;
        void saveUntaken(submission, "url" in submission ? submission.url : submission.text, "The main window could not save it.");
      }),
    ];
    return () => removers.forEach((remover) => void remover.then((unlisten) => unlisten(), ignore));
  }, [receipts, focusInput, saveUntaken]);

  useEffect(() => {
    const onKey = (event: globalThis.KeyboardEvent) => {
      if (event.key !== "Escape") return;
      // Handled here, or WebKitGTK hands the key back to the window once the page has answered; by
      // then the window is hidden, the key goes nowhere, and the view passes on the next key it gets
      // (the first after the window is shown again) without giving it to the page.
      event.preventDefault();
      invoke("close_quick_capture").catch(ignore);
    };
    const noContextMenu = (event: Event) => event.preventDefault();
    document.addEventListener("keydown", onKey);
    document.addEventListener("contextmenu", noContextMenu);
    return () => {
      document.removeEventListener("keydown", onKey);
      document.removeEventListener("contextmenu", noContextMenu);
    };
  }, []);

  const submitText = () => {
    const submission = submissionFor(text);
    if (!submission) return;
    setBusy(true);
    setNotice(null);
    const taken = receipts.wait(submission);
    emitSubmission(submission).catch(ignore);
    const typed = text;
    setText("");
    setBusy(false);
    focusInput();
    void taken.then((wasTaken) => (wasTaken ? undefined : saveUntaken(submission, typed, "The main window did not answer.")));
  };

  const takeFiles = async (files: readonly (File | string)[]) => {
    if (files.length === 0) return;
    setBusy(true);
    setNotice(null);
    try {
      const captures = await captureFiles(files);
      emitSubmission({ captures }).catch(ignore);
      focusInput();
    } catch (error) {
      console.error("[quick-capture] file drop failed:", error);
    } finally {
      setBusy(false);
    }
  };

  const onInputKey = (event: KeyboardEvent<HTMLInputElement>) => {
    if (event.key !== "Enter" || event.shiftKey) return;
    event.preventDefault();
    submitText();
  };

  // Files dropped anywhere on the window are captured, not only on the drop zone, which shows the
  // drag; a drag of text alone is left to the field.
  const latestTakeFiles = useLatest(takeFiles);
  useEffect(() => {
    const carriesFiles = (event: globalThis.DragEvent) => {
      const types = event.dataTransfer?.types ?? [];
      return types.includes("Files") || types.includes("text/uri-list");
    };
    const onDragEnter = (event: globalThis.DragEvent) => {
      if (!carriesFiles(event)) return;
      event.preventDefault();
      dragDepth.current += 1;
      if (dragDepth.current === 1) setDragOver(true);
    };
    const onDragLeave = (event: globalThis.DragEvent) => {
      if (!carriesFiles(event)) return;
      dragDepth.current = Math.max(0, dragDepth.current - 1);
      if (dragDepth.current === 0) setDragOver(false);
    };
    const onDragOver = (event: globalThis.DragEvent) => {
      if (carriesFiles(event)) event.preventDefault();
    };
    const onDrop = (event: globalThis.DragEvent) => {
      if (!carriesFiles(event)) return;
      event.preventDefault();
      dragDepth.current = 0;
      setDragOver(false);
      const files = Array.from(event.dataTransfer?.files ?? []);
      const take = latestTakeFiles.current;
      // WebKitGTK gives the page another application's files without the files; the shell kept their paths.
      if (files.length > 0) void take(files);
      else void takeDroppedFiles().then(take);
    };
    const listeners = { dragenter: onDragEnter, dragleave: onDragLeave, dragover: onDragOver, drop: onDrop } as const;
    for (const [name, listener] of Object.entries(listeners)) document.addEventListener(name, listener as EventListener);
    return () => {
      for (const [name, listener] of Object.entries(listeners)) document.removeEventListener(name, listener as EventListener);
    };
  }, [latestTakeFiles]);

  const canSave = !busy && text.trim() !== "";
  return (
    <div ref={wrapperRef} className="bg-transparent p-2" data-testid="quick-capture">
      <section aria-label="Quick capture">
        <div className="overflow-hidden rounded-2xl border border-hv-border bg-hv-surface-raised text-hv-fg shadow-lg">
          {/* The header moves the window, as a title bar would; the bridge answers presses on the marked element itself. */}
          <div className="flex cursor-grab select-none items-center gap-2 px-4 pt-3 pb-2 *:pointer-events-none" {...{ [DRAG_REGION_ATTRIBUTE]: "" }}>
            <Inbox size={16} className="text-hv-muted" aria-hidden />
            <span className="text-sm font-semibold">Quick Capture</span>
            <kbd className="ml-auto rounded border border-hv-border px-1.5 text-[11px] text-hv-muted">{SHORTCUT_HINT}</kbd>
          </div>
          <div className="mx-4 flex items-center gap-2 rounded-lg border border-hv-border bg-hv-surface px-3 py-2">
            <Link2 size={16} className="shrink-0 text-hv-muted" aria-hidden />
            <input
              ref={inputRef}
              type="text"
              className="w-full bg-transparent text-sm outline-none placeholder:text-hv-subtle"
              placeholder="Paste a URL, type a note..."
              aria-label="Link or note"
              value={text}
              onChange={(event) => setText(event.target.value)}
              onKeyDown={onInputKey}
            />
          </div>
          <button
            type="button"
            className={`mx-4 mt-3 flex w-[calc(100%-2rem)] flex-col items-center gap-1.5 rounded-lg border border-dashed px-3 py-4 text-sm ${
              dragOver ? "border-hv-accent bg-hv-accent-subtle text-hv-fg" : "border-hv-border text-hv-muted"
            }`}
            onClick={() => fileInputRef.current?.click()}
            data-testid="quick-capture-drop-zone"
          >
            <FileUp size={dragOver ? 24 : 20} aria-hidden />
            <span>{dragOver ? "Drop to capture" : "Drop files or click to browse"}</span>
            {!dragOver && (
              <span className="flex gap-1.5 text-[11px]">
                {["Images", "PDFs", "Documents"].map((tag) => (
                  <span key={tag} className="rounded-full border border-hv-border px-2">
                    {tag}
                  </span>
                ))}
              </span>
            )}
          </button>
          <input
            ref={fileInputRef}
            type="file"
            multiple
            hidden
            data-testid="quick-capture-file-input"
            onChange={(event) => {
              const files = Array.from(event.target.files ?? []);
              event.target.value = "";
              void takeFiles(files);
            }}
          />
          <p
            className={`mx-4 mt-2 min-h-4 text-[11px] ${notice?.tone === "error" ? "text-hv-error" : "text-hv-muted"}`}
            role="status"
            data-testid="quick-capture-notice"
          >
            {notice?.text ?? ""}
          </p>
          <div className="flex items-center gap-2 px-4 pt-1 pb-3">
            <span className="text-[11px] text-hv-muted">
              <kbd className="rounded border border-hv-border px-1">Esc</kbd> to dismiss
            </span>
            <button
              type="button"
              className="ml-auto flex items-center gap-1.5 rounded-lg bg-hv-accent px-3 py-1.5 text-sm font-medium text-white disabled:opacity-50"
              disabled={!canSave}
              onClick={submitText}
            >
              Save to Inbox
              <ArrowRight size={14} aria-hidden />
            </button>
          </div>
        </div>
      </section>
    </div>
  );
}
