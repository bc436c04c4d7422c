// The capture bar above the capture list: a note typed here becomes a capture of the chosen project,
// on the board's hovered column when there is a board, in the inbox otherwise.
import { useEffect, useLayoutEffect, useRef, useState, type FormEvent, type KeyboardEvent, type ReactNode, type RefObject } from "react";
import { toast } from "sonner";
import { useShallow } from "zustand/react/shallow";
import { useAppStore } from "../../foundation/app-store";
import { useHalviEntity, useHalviMutations } from "../../foundation/data-provider";
import { useNavigationData, useNavigationFilter, useNavigationView } from "../../foundation/navigation-provider";
import { PAGE_EVENTS } from "../../foundation/page-events";
import { useBoardActions, useBoardRefs } from "../model/board-provider";
import { dropColumn } from "./intake-rules";

export const SUCCESS_MESSAGE_MS = 2000;
export const EMPTY_NOTE_TEXT = "Type a note to capture.";
const MIN_HEIGHT = 40;
const MAX_HEIGHT = 128;

export interface CaptureBarProps {
  inputRef?: RefObject<HTMLElement | null>;
  trailing?: ReactNode;
}

export function CaptureBar({ inputRef, trailing }: CaptureBarProps) {
  const [text, setText] = useState("");
  const [running, setRunning] = useState(false);
  const [success, setSuccess] = useState<string | null>(null);
  const runningRef = useRef(false);
  // The text as last typed or cleared: an Enter that comes before the cleared bar re-renders must
  // not save the note a second time from the previous render's state.
  const textRef = useRef("");
  const ownRef = useRef<HTMLTextAreaElement | null>(null);

  const { projects } = useHalviEntity();
  const { createCaptureDirectly } = useHalviMutations();
  const { captureProjectId, isBoardAvailable } = useNavigationData();
  const { setCaptureProjectIdOverride } = useNavigationFilter();
  const { captureViewMode, feedLayout, setFeedLayout } = useNavigationView();
  const { addCaptureToSlotColumn, addBoardSlot } = useBoardActions();
  const { hoveredColumnIndexRef } = useBoardRefs();
  const { isMinimapVisible, setMinimapVisible } = useAppStore(
    useShallow((state) => ({ isMinimapVisible: state.isMinimapVisible, setMinimapVisible: state.setMinimapVisible })),
  );

  const setField = (element: HTMLTextAreaElement | null) => {
    ownRef.current = element;
    if (inputRef) (inputRef as { current: HTMLElement | null }).current = element;
  };

  // One line at rest, growing with its content up to a few lines. An empty field is one line
  // without measuring: reading its height lays the page out at once, inside the render's task,
  // which at start-up forces the whole frame's first layout before the frame is ready to be drawn.
  useLayoutEffect(() => {
    const field = ownRef.current;
    if (!field) return;
    field.style.height = `${MIN_HEIGHT}px`;
    if (text === "") return;
    field.style.height = `${Math.min(MAX_HEIGHT, Math.max(MIN_HEIGHT, field.scrollHeight))}px`;
  }, [text]);

  useEffect(() => {
    const focus = () => ownRef.current?.focus();
    window.addEventListener(PAGE_EVENTS.focusCapture, focus);
    return () => window.removeEventListener(PAGE_EVENTS.focusCapture, focus);
  }, []);

  useEffect(() => {
    if (success === null) return;
    const timer = setTimeout(() => setSuccess(null), SUCCESS_MESSAGE_MS);
    return () => clearTimeout(timer);
  }, [success]);

  const submit = async () => {
    if (runningRef.current) return;
    setSuccess(null);
    const note = textRef.current.trim();
    if (note === "") {
      toast.error(EMPTY_NOTE_TEXT);
      return;
    }
    runningRef.current = true;
    setRunning(true);
    try {
      const onBoard = isBoardAvailable;
      const created = await createCaptureDirectly(captureProjectId || null, { text: note, status: onBoard ? "ready" : "inbox" });
      if (!created) return;
      textRef.current = "";
      setText("");
      setSuccess(onBoard ? "Saved." : "Saved to library.");
      if (onBoard) addCaptureToSlotColumn(created.id, dropColumn(hoveredColumnIndexRef.current));
    } finally {
      runningRef.current = false;
      setRunning(false);
    }
  };

  const onSubmit = (event: FormEvent) => {
    event.preventDefault();
    void submit();
  };

  const onKeyDown = (event: KeyboardEvent<HTMLTextAreaElement>) => {
    if (event.key !== "Enter" || event.shiftKey || event.metaKey || event.ctrlKey || event.nativeEvent.isComposing) return;
    event.preventDefault();
    void submit();
  };

  return (
    <form className="hv-capture-bar" data-capture-form onSubmit={onSubmit}>
      <textarea
        ref={setField}
        className="hv-capture-input"
        rows={1}
        placeholder={"Type a note...  /"}
        aria-label="Capture note"
        value={text}
        onChange={(event) => {
          textRef.current = event.target.value;
          setText(event.target.value);
        }}
        onKeyDown={onKeyDown}
      />
      <select
        className="hv-capture-project"
        aria-label="Select project"
        value={captureProjectId}
        onChange={(event) => setCaptureProjectIdOverride(event.target.value)}
      >
        <option value="">No project</option>
        {projects.map((project) => (
          <option key={project.id} value={project.id}>
            {project.name}
          </option>
        ))}
      </select>
      <button type="submit" className="hv-capture-submit" disabled={running} data-capture-submit={running ? "running" : success ? "saved" : "idle"}>
        {running ? (
          <span className="hv-card-spinner-small" role="status" aria-label="Saving" />
        ) : success ? (
          <>
            <CheckIcon /> Saved
          </>
        ) : (
          "Save"
        )}
      </button>
      {success ? (
        <span className="hv-capture-message" role="status">
          {success}
        </span>
      ) : null}
      {captureViewMode === "feed" ? (
        <button type="button" className="hv-capture-tool" onClick={() => setFeedLayout(feedLayout === "stream" ? "timeline" : "stream")}>
          {feedLayout === "stream" ? "Switch to timeline view" : "Switch to stream view"}
        </button>
      ) : null}
      {captureViewMode === "board" && isBoardAvailable ? (
        <>
          <button type="button" className="hv-capture-tool" onClick={addBoardSlot}>
            Column
          </button>
          <button type="button" className="hv-capture-tool" onClick={() => setMinimapVisible(!isMinimapVisible)}>
            {isMinimapVisible ? "Hide minimap" : "Show minimap"}
          </button>
        </>
      ) : null}
      {trailing}
    </form>
  );
}

function CheckIcon() {
  return (
    <svg className="h-3.5 w-3.5" viewBox="0 0 24 24" fill="none" stroke="currentColor" strokeWidth="2.5" aria-hidden="true">
      <path d="M5 12l5 5L20 7" strokeLinecap="round" strokeLinejoin="round" />
    </svg>
  );
}
