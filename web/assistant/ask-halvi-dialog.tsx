// The Ask dialog: a question answered by the local language model from the user's captures, with
// the captures it drew on, each opening in the detail view. The answer is the model's plain text,
// shown with its line breaks and never as markup.
import { Link2, Loader2, Send, Sparkles, X } from "lucide-react";
import { useCallback, useEffect, useRef, useState } from "react";
import { useHalviEntity } from "../foundation/data-provider";
import { useNavigationActions } from "../foundation/navigation-provider";
import type { Capture } from "../foundation/records";
import { useFocusTrap } from "../foundation/use-focus-trap";
import { useLatest } from "../foundation/use-latest";
import { projectNameFor } from "../workspace/model/capture-source";
import { NO_PROVIDER_TEXT } from "./ai-section";
import { askFromCaptures } from "./ask-from-captures";

export const FOCUS_DELAY_MS = 50;
export const INITIAL_ASK_DELAY_MS = 100;

type Phase = "idle" | "searching" | "streaming" | "done" | "no-llm" | "error";

interface AskState {
  answer: string;
  phase: Phase;
  error: string | null;
  sources: Capture[];
}

const START: AskState = { answer: "", phase: "idle", error: null, sources: [] };

export interface AskHalviDialogProps {
  open: boolean;
  onClose: () => void;
  initialQuestion?: string | null;
}

export function AskHalviDialog({ open, onClose, initialQuestion }: AskHalviDialogProps) {
  const { activeWorkspaceId, projects, captures } = useHalviEntity();
  const { openCapture } = useNavigationActions();
  const [question, setQuestion] = useState("");
  const [state, setState] = useState<AskState>(START);
  const request = useRef<AbortController | null>(null);
  const inputRef = useRef<HTMLInputElement | null>(null);
  const resultRef = useRef<HTMLDivElement | null>(null);
  const trapRef = useFocusTrap<HTMLDivElement>(open);
  const latest = useLatest({ question, activeWorkspaceId, captures, onClose });

  const abortRunning = useCallback(() => {
    request.current?.abort();
    request.current = null;
  }, []);

  const ask = useCallback(
    async (text?: string) => {
      const asked = (text ?? latest.current.question).trim();
      if (asked === "") return;
      abortRunning();
      const controller = new AbortController();
      request.current = controller;
      setState({ ...START, phase: "searching" });
      try {
        const result = await askFromCaptures(asked, {
          signal: controller.signal,
          workspaceId: latest.current.activeWorkspaceId || undefined,
          onToken: (piece) => {
            if (!controller.signal.aborted) setState((now) => ({ ...now, phase: "streaming", answer: now.answer + piece }));
          },
        });
        if (controller.signal.aborted) return;
        if (result === null) {
          setState((now) => ({ ...now, phase: "no-llm" }));
          return;
        }
        const used = new Set(result.sourceIds);
        const sources = latest.current.captures.filter((capture) => used.has(capture.id));
        setState((now) => ({ ...now, phase: "done", sources }));
      } catch (error) {
        if (controller.signal.aborted) return;
        const message = error instanceof Error && error.message ? error.message : "Something went wrong";
        setState((now) => ({ ...now, phase: "error", error: message }));
      }
    },
    [abortRunning, latest],
  );

  const close = useCallback(() => {
    abortRunning();
    latest.current.onClose();
  }, [abortRunning, latest]);

  // Every opening starts afresh; an initial question is asked once per opening.
  useEffect(() => {
    if (!open) return;
    setQuestion(initialQuestion ?? "");
    setState(START);
    const focus = setTimeout(() => inputRef.current?.focus(), FOCUS_DELAY_MS);
    const initial = initialQuestion ? setTimeout(() => void ask(initialQuestion), INITIAL_ASK_DELAY_MS) : undefined;
    return () => {
      clearTimeout(focus);
      clearTimeout(initial);
    };
    // Only a new opening starts over; a changed initial question while open does not.
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [open]);

  // Escape anywhere in the window closes, before any other shortcut sees it.
  useEffect(() => {
    if (!open) return;
    const onKeyDown = (event: KeyboardEvent) => {
      if (event.key !== "Escape") return;
      event.preventDefault();
      event.stopPropagation();
      close();
    };
    window.addEventListener("keydown", onKeyDown, true);
    return () => window.removeEventListener("keydown", onKeyDown, true);
  }, [open, close]);

  useEffect(() => abortRunning, [abortRunning]);

  useEffect(() => {
    const area = resultRef.current;
    if (area) area.scrollTop = area.scrollHeight;
  }, [state.answer]);

  if (!open) return null;

  const busy = state.phase === "searching" || state.phase === "streaming";
  const openSource = (captureId: string) => {
    close();
    setTimeout(() => openCapture(captureId), 0);
  };

  return (
    <div
      className="fixed inset-0 z-[100] flex items-start justify-center bg-hv-overlay px-4 pt-[8vh]"
      data-testid="ask-halvi-backdrop"
      onMouseDown={(event) => {
        if (event.target === event.currentTarget) close();
      }}
    >
      <div
        ref={trapRef}
        role="dialog"
        aria-modal="true"
        aria-labelledby="ask-halvi-title"
        className="flex w-full max-w-[672px] flex-col overflow-hidden rounded-xl border border-hv-border bg-hv-surface-raised text-hv-fg shadow-2xl"
      >
        <header className="flex items-center gap-2 border-b border-hv-border px-4 py-3">
          <Sparkles className="size-4 text-hv-accent" aria-hidden />
          <h2 id="ask-halvi-title" className="flex-1 text-sm font-semibold">
            Ask Halvi
          </h2>
          <button type="button" aria-label="Close dialog" className="rounded p-1 text-hv-muted hover:bg-hv-surface hover:text-hv-fg" onClick={close}>
            <X className="size-4" aria-hidden />
          </button>
        </header>

        <div className="flex items-center gap-2 px-4 py-3">
          <input
            ref={inputRef}
            type="text"
            value={question}
            disabled={busy}
            placeholder="Ask a question about your captures..."
            className="min-w-0 flex-1 rounded-md border border-hv-border bg-hv-bg px-3 py-2 text-sm outline-none focus:border-hv-accent"
            onChange={(event) => setQuestion(event.target.value)}
            onKeyDown={(event) => {
              if (event.key === "Enter" && !event.shiftKey && !event.nativeEvent.isComposing) {
                event.preventDefault();
                void ask();
              }
            }}
          />
          <button
            type="button"
            aria-label="Send question"
            disabled={busy || question.trim() === ""}
            className="rounded-md bg-hv-accent p-2 text-hv-accent-fg disabled:opacity-50"
            onClick={() => void ask()}
          >
            {busy ? <Loader2 className="size-4 animate-spin" aria-hidden /> : <Send className="size-4" aria-hidden />}
          </button>
        </div>

        {state.phase !== "idle" ? (
          <div ref={resultRef} className="max-h-[50vh] overflow-y-auto border-t border-hv-border px-4 py-3 text-sm" data-ask-phase={state.phase}>
            <AskResultArea state={state} projects={projects} onOpenSource={openSource} />
          </div>
        ) : null}

        <footer className="flex items-center gap-3 border-t border-hv-border px-4 py-2 text-xs text-hv-muted">
          <span>
            <kbd className="rounded border border-hv-border px-1">↵</kbd> ask
          </span>
          <span>
            <kbd className="rounded border border-hv-border px-1">esc</kbd> close
          </span>
          <span className="ml-auto">Answers from your saved captures</span>
        </footer>
      </div>
    </div>
  );
}

function AskResultArea({
  state,
  projects,
  onOpenSource,
}: {
  state: AskState;
  projects: Parameters<typeof projectNameFor>[0];
  onOpenSource: (captureId: string) => void;
}) {
  const { phase, answer, error, sources } = state;
  if (phase === "searching") {
    return (
      <p className="flex items-center gap-2 text-hv-muted">
        <Loader2 className="size-4 animate-spin" aria-hidden /> Searching your captures...
      </p>
    );
  }
  if (phase === "no-llm") {
    return (
      <div>
        <p className="font-medium">Local AI model not available</p>
        <p className="mt-1 text-xs text-hv-muted">{NO_PROVIDER_TEXT}</p>
      </div>
    );
  }
  if (phase === "error") {
    return (
      <div role="alert">
        <p className="font-medium text-hv-error">Something went wrong</p>
        {error ? <p className="mt-1 text-xs text-hv-muted">{error}</p> : null}
      </div>
    );
  }
  return (
    <>
      {answer !== "" ? (
        <p className="whitespace-pre-wrap break-words" data-testid="ask-halvi-answer">
          {answer}
          {phase === "streaming" ? <span className="ml-0.5 inline-block animate-pulse">▍</span> : null}
        </p>
      ) : null}
      {phase === "done" && sources.length > 0 ? (
        <section className="mt-3">
          <h3 className="mb-1 text-xs font-semibold uppercase text-hv-muted">Sources</h3>
          <ul className="flex flex-col gap-1">
            {sources.map((capture) => (
              <li key={capture.id}>
                <button
                  type="button"
                  className="flex w-full items-start gap-2 rounded-md px-2 py-1.5 text-left hover:bg-hv-surface"
                  onClick={() => onOpenSource(capture.id)}
                >
                  <Link2 className="mt-0.5 size-3.5 shrink-0 text-hv-muted" aria-hidden />
                  <span className="min-w-0">
                    <span className="block truncate">{capture.title || "Untitled"}</span>
                    <span className="block text-xs text-hv-muted">{projectNameFor(projects, capture.projectId)}</span>
                  </span>
                </button>
              </li>
            ))}
          </ul>
        </section>
      ) : null}
    </>
  );
}

export default AskHalviDialog;
