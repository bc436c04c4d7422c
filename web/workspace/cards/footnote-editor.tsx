// "Your note": a short footnote under a card, edited in place and saved a second after typing stops.
import { useCallback, useEffect, useLayoutEffect, useRef, useState, type KeyboardEvent } from "react";
import { useHalviMutations } from "../../foundation/data-provider";
import type { Capture } from "../../foundation/records";
import { useLatest } from "../../foundation/use-latest";

export const FOOTNOTE_SAVE_DELAY_MS = 1000;
const ANIMATION_MS = 180;

export interface FootnoteEditorProps {
  capture: Pick<Capture, "id" | "footnote">;
  /** A change starts editing. */
  editSignal: number;
  onOpenChange?: (open: boolean) => void;
}

/** Saves the footnote 1 s after the last change, at once on demand, and on unmount; never the same text twice. */
function useFootnoteAutosave(captureId: string, savedText: string) {
  const { updateCaptureFields } = useHalviMutations();
  const timer = useRef<ReturnType<typeof setTimeout> | null>(null);
  const pendingText = useRef<string | null>(null);
  const lastSaved = useRef(savedText);
  const latest = useLatest({ captureId, updateCaptureFields });

  useEffect(() => {
    if (pendingText.current === null) lastSaved.current = savedText;
  }, [savedText]);

  const flush = useCallback(() => {
    if (timer.current !== null) clearTimeout(timer.current);
    timer.current = null;
    const text = pendingText.current;
    pendingText.current = null;
    if (text === null || text === lastSaved.current) return;
    lastSaved.current = text;
    void latest.current.updateCaptureFields(latest.current.captureId, { footnote: text });
  }, [latest]);

  const schedule = useCallback(
    (text: string) => {
      pendingText.current = text;
      if (timer.current !== null) clearTimeout(timer.current);
      timer.current = setTimeout(flush, FOOTNOTE_SAVE_DELAY_MS);
    },
    [flush],
  );

  const saveNow = useCallback(
    (text: string) => {
      pendingText.current = text;
      flush();
    },
    [flush],
  );

  // Typing not yet saved goes out when the card goes away.
  useEffect(() => flush, [flush]);
  return { schedule, saveNow };
}

export function FootnoteEditor({ capture, editSignal, onOpenChange }: FootnoteEditorProps) {
  const [editing, setEditing] = useState(false);
  const [text, setText] = useState(capture.footnote);
  const textBeforeEditing = useRef(capture.footnote);
  const { schedule, saveNow } = useFootnoteAutosave(capture.id, capture.footnote);
  const stripRef = useRef<HTMLDivElement | null>(null);
  const areaRef = useRef<HTMLTextAreaElement | null>(null);
  const open = editing || capture.footnote.trim() !== "";
  const [rendered, setRendered] = useState(open);
  const [height, setHeight] = useState<number | "auto">(open ? "auto" : 0);

  useEffect(() => {
    if (!editing) setText(capture.footnote);
  }, [capture.footnote, editing]);

  const onOpenChangeRef = useLatest(onOpenChange);
  useEffect(() => {
    onOpenChangeRef.current?.(open);
  }, [open, onOpenChangeRef]);
  useEffect(() => () => onOpenChangeRef.current?.(false), [onOpenChangeRef]);

  const firstSignal = useRef(editSignal);
  useEffect(() => {
    if (editSignal === firstSignal.current) return;
    textBeforeEditing.current = capture.footnote;
    setEditing(true);
    // The footnote of the capture at this moment; later changes arrive through the effect above.
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [editSignal]);

  // Opening grows the strip from 0 to its content; closing shrinks it and then removes it.
  useLayoutEffect(() => {
    if (open) {
      setRendered(true);
      return;
    }
    const strip = stripRef.current;
    if (strip) setHeight(strip.scrollHeight);
    const frame = requestAnimationFrame(() => setHeight(0));
    const timer = setTimeout(() => setRendered(false), ANIMATION_MS);
    return () => {
      cancelAnimationFrame(frame);
      clearTimeout(timer);
    };
  }, [open]);
  useLayoutEffect(() => {
    if (!open || !rendered) return;
    const strip = stripRef.current;
    if (!strip) return;
    const inner = strip.firstElementChild as HTMLElement | null;
    setHeight(inner?.offsetHeight ?? "auto");
    const observer = new ResizeObserver(() => setHeight(inner?.offsetHeight ?? "auto"));
    if (inner) observer.observe(inner);
    return () => observer.disconnect();
  }, [open, rendered]);

  // The text area grows with its text and takes the focus in the next frame.
  useLayoutEffect(() => {
    const area = areaRef.current;
    if (!area) return;
    area.style.height = "auto";
    area.style.height = `${area.scrollHeight}px`;
  }, [text, editing]);
  useEffect(() => {
    if (!editing) return;
    const frame = requestAnimationFrame(() => {
      const area = areaRef.current;
      if (!area) return;
      area.focus();
      area.setSelectionRange(area.value.length, area.value.length);
    });
    return () => cancelAnimationFrame(frame);
  }, [editing]);

  const finish = useCallback(
    (finalText: string) => {
      setEditing(false);
      saveNow(finalText);
    },
    [saveNow],
  );

  // A press outside the strip while editing ends it and saves; the press goes no further.
  const latestText = useLatest(text);
  useEffect(() => {
    if (!editing) return;
    const onPress = (event: MouseEvent) => {
      if (stripRef.current?.contains(event.target as Node)) return;
      event.stopPropagation();
      event.preventDefault();
      finish(latestText.current);
    };
    window.addEventListener("mousedown", onPress, true);
    return () => window.removeEventListener("mousedown", onPress, true);
  }, [editing, finish, latestText]);

  const change = (next: string) => {
    setText(next);
    schedule(next);
  };

  const onKeyDown = (event: KeyboardEvent<HTMLTextAreaElement>) => {
    event.stopPropagation();
    if (event.key === "Escape") {
      event.preventDefault();
      // Back to the text from before editing; saved only when that differs from what was saved.
      setText(textBeforeEditing.current);
      finish(textBeforeEditing.current);
      return;
    }
    if (event.key !== "Enter") return;
    if (event.ctrlKey || event.metaKey) {
      event.preventDefault();
      const area = event.currentTarget;
      const next = `${area.value.slice(0, area.selectionStart)}\n${area.value.slice(area.selectionEnd)}`;
      const caret = area.selectionStart + 1;
      change(next);
      requestAnimationFrame(() => area.setSelectionRange(caret, caret));
      return;
    }
    if (event.shiftKey) return;
    event.preventDefault();
    finish(event.currentTarget.value);
  };

  if (!rendered) return null;
  return (
    <div
      ref={stripRef}
      className="hv-footnote overflow-hidden transition-[height,opacity] ease-out"
      style={{ height, opacity: open ? 1 : 0, transitionDuration: `${ANIMATION_MS}ms` }}
      data-footnote-editing={editing || undefined}
      onClick={(event) => event.stopPropagation()}
    >
      <div className="border-t border-hv-border-subtle px-3 py-2" style={{ background: "var(--footnote-bg-glass)" }}>
        <p className="mb-1 flex items-center gap-1 text-[10px] font-medium uppercase tracking-wide text-hv-muted">
          <span aria-hidden>✎</span>Your note
        </p>
        {editing ? (
          <textarea
            ref={areaRef}
            rows={1}
            value={text}
            placeholder="Add a note..."
            aria-label="Your note"
            className="w-full resize-none bg-transparent text-xs text-hv-fg outline-none placeholder:text-hv-subtle"
            onChange={(event) => change(event.target.value)}
            onKeyDown={onKeyDown}
          />
        ) : (
          <p
            className="hv-selectable cursor-text whitespace-pre-wrap text-xs text-hv-fg"
            onClick={() => {
              textBeforeEditing.current = capture.footnote;
              setEditing(true);
            }}
          >
            {text}
          </p>
        )}
      </div>
    </div>
  );
}
