// The open capture's detail form saves itself 700 ms after the last change. One save per capture
// is on its way at a time; edits made meanwhile go out as one later save of the latest fields.
import { useCallback, useEffect, useMemo, useRef, type Dispatch, type SetStateAction } from "react";
import { useShallow } from "zustand/react/shallow";
import { apiUpdateCapture } from "../foundation/api-client";
import { useAppStore, type DetailSaveState } from "../foundation/app-store";
import type { Capture, CaptureUpdate } from "../foundation/records";
import { useLatest } from "../foundation/use-latest";
import { detailSnapshot, parseDetailForm, type DetailSnapshot } from "../workspace/model/capture-source";

export const DETAIL_AUTOSAVE_MS = 700;

export interface DetailAutosave {
  detailFormRef: { current: HTMLFormElement | null };
  detailSaveState: DetailSaveState;
  detailSaveError: string | null;
  scheduleDetailAutosave: () => void;
  persistDetailChanges: (captureId: string, form: HTMLFormElement, options?: { manual?: boolean }) => void;
  flushPendingAutosave: () => void;
  resetDetailAutosave: () => void;
}

/**
 * The form's fields as saved. A field the form does not hold keeps the capture's value, and an
 * empty project (the select's hidden input before any pick) keeps the capture's project, so a
 * title edit never wipes the notes and never takes the capture out of its project.
 */
export function formSnapshot(form: HTMLFormElement, capture: Capture): DetailSnapshot {
  const own = detailSnapshot(capture);
  const read = parseDetailForm(new FormData(form), own);
  return {
    title: read.title,
    notes: read.notes,
    footnote: read.footnote,
    summary: read.summary,
    projectId: read.projectId === "" || read.projectId === null ? own.projectId : read.projectId,
  };
}

interface SaveLine {
  running: boolean;
  /** The latest fields that arrived while a save was running. */
  next: CaptureUpdate | null;
}

export function useDetailAutosave(open: Capture | null, setCaptures: Dispatch<SetStateAction<Capture[]>>): DetailAutosave {
  const detailFormRef = useRef<HTMLFormElement | null>(null);
  const timer = useRef<ReturnType<typeof setTimeout> | null>(null);
  const lastSaved = useRef<string | null>(null);
  const lines = useRef(new Map<string, SaveLine>());
  const latest = useLatest({ open, setCaptures });
  const { detailSaveState, detailSaveError } = useAppStore(
    useShallow((state) => ({ detailSaveState: state.detailSaveState, detailSaveError: state.detailSaveError })),
  );

  const cancelTimer = useCallback(() => {
    if (timer.current !== null) clearTimeout(timer.current);
    timer.current = null;
  }, []);

  // The status shown belongs to the open capture: a save of one left behind changes nothing there.
  const showFor = useCallback(
    (captureId: string, state: DetailSaveState, error: string | null = null) => {
      if (latest.current.open?.id !== captureId) return;
      useAppStore.setState({ detailSaveState: state, detailSaveError: error });
    },
    [latest],
  );

  const send = useCallback(
    (captureId: string, fields: CaptureUpdate) => {
      const line = lines.current.get(captureId) ?? { running: false, next: null };
      lines.current.set(captureId, line);
      showFor(captureId, "saving");
      if (line.running) {
        line.next = fields;
        return;
      }
      line.running = true;
      apiUpdateCapture(captureId, fields).then(
        () => {
          line.running = false;
          const next = line.next;
          line.next = null;
          if (next) send(captureId, next);
          else showFor(captureId, "saved");
        },
        (error: unknown) => {
          line.running = false;
          const next = line.next;
          line.next = null;
          // The next change (or a submit) tries again, even with the same text.
          if (latest.current.open?.id === captureId) lastSaved.current = null;
          if (next) send(captureId, next);
          else showFor(captureId, "error", error instanceof Error && error.message ? error.message : null);
        },
      );
    },
    [latest, showFor],
  );

  const persistDetailChanges = useCallback(
    (captureId: string, form: HTMLFormElement, { manual = false }: { manual?: boolean } = {}) => {
      const capture = latest.current.open;
      if (!capture || capture.id !== captureId) return;
      const fields = formSnapshot(form, capture);
      const text = JSON.stringify(fields);
      if (!manual && text === lastSaved.current) {
        showFor(captureId, "idle");
        return;
      }
      lastSaved.current = text;
      latest.current.setCaptures((list) => list.map((c) => (c.id === captureId ? { ...c, ...fields } : c)));
      send(captureId, fields);
    },
    [latest, send, showFor],
  );

  const scheduleDetailAutosave = useCallback(() => {
    const capture = latest.current.open;
    const form = detailFormRef.current;
    if (!capture || !form) return;
    cancelTimer();
    useAppStore.setState({ detailSaveState: "typing", detailSaveError: null });
    timer.current = setTimeout(() => {
      timer.current = null;
      persistDetailChanges(capture.id, form);
    }, DETAIL_AUTOSAVE_MS);
  }, [latest, cancelTimer, persistDetailChanges]);

  const flushPendingAutosave = useCallback(() => {
    if (timer.current === null) return;
    cancelTimer();
    const capture = latest.current.open;
    const form = detailFormRef.current;
    if (capture && form) persistDetailChanges(capture.id, form);
  }, [latest, cancelTimer, persistDetailChanges]);

  const resetDetailAutosave = useCallback(() => {
    cancelTimer();
    useAppStore.getState().resetDetailAutosave();
  }, [cancelTimer]);

  // Another capture (or none): what it holds now counts as saved. Navigation has flushed already.
  const openId = open?.id ?? null;
  useEffect(() => {
    cancelTimer();
    const capture = latest.current.open;
    const store = useAppStore.getState();
    store.resetDetailAutosave();
    lastSaved.current = capture ? JSON.stringify(detailSnapshot(capture)) : null;
    if (capture) store.setSourceMode("web");
  }, [openId, latest, cancelTimer]);

  useEffect(() => cancelTimer, [cancelTimer]);

  return useMemo(
    () => ({
      detailFormRef,
      detailSaveState,
      detailSaveError,
      scheduleDetailAutosave,
      persistDetailChanges,
      flushPendingAutosave,
      resetDetailAutosave,
    }),
    [detailSaveState, detailSaveError, scheduleDetailAutosave, persistDetailChanges, flushPendingAutosave, resetDetailAutosave],
  );
}
