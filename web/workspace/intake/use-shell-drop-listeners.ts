// What the shell hands the main window: files opened with the application (a drop on the launcher,
// a file manager's "Open with", a second launch) and the quick-capture window's submissions.
import { useEffect } from "react";
import { toast } from "sonner";
import { useAppStore } from "../../foundation/app-store";
import { useHalviEntity } from "../../foundation/data-provider";
import { useNavigationData } from "../../foundation/navigation-provider";
import {
  QUICK_CAPTURE_RECEIVED,
  QUICK_CAPTURE_RETURNED,
  QUICK_CAPTURE_SUBMIT,
  QUICK_CAPTURE_WINDOW,
} from "../../foundation/quick-capture-events";
import type { Capture } from "../../foundation/records";
import { safeUnlisten } from "../../foundation/safe-unlisten";
import { invokePlugin, isDesktopShell, listen, type ShellEvent, type UnlistenFn } from "../../foundation/shell-bridge";
import { useLatest } from "../../foundation/use-latest";
import { useBoardActions } from "../model/board-provider";
import { createAll, createdOnly, trashImportedSources } from "./intake-actions";
import { inboxToastText } from "./intake-rules";

export const DOCK_FILES_EVENT = "dock-files-dropped";

const isObject = (value: unknown): value is Record<string, unknown> => typeof value === "object" && value !== null && !Array.isArray(value);

/** The captures of a submission that are records at all; anything else in the list is ignored. */
export function submittedCaptures(payload: unknown): Capture[] {
  const list = isObject(payload) ? payload.captures : undefined;
  if (!Array.isArray(list)) return [];
  return list.filter((entry): entry is Capture => isObject(entry) && typeof entry.id === "string");
}

/** The captures put in front of the loaded list, each once. */
export function withSubmittedFirst(list: readonly Capture[], submitted: readonly Capture[]): Capture[] {
  const ids = new Set(submitted.map((capture) => capture.id));
  return [...submitted, ...list.filter((capture) => !ids.has(capture.id))];
}

const textField = (payload: unknown, name: string): string => {
  const value = isObject(payload) ? payload[name] : undefined;
  return typeof value === "string" ? value : "";
};

/** Installs a shell listener for as long as the caller lives; one set up after the end goes at once. */
function listenWhileMounted<T>(event: string, handler: (event: ShellEvent<T>) => void, onFailure: (error: unknown) => void): () => void {
  let ended = false;
  let unlisten: UnlistenFn | null = null;
  listen<T>(event, handler).then(
    (remove) => {
      if (ended) safeUnlisten(remove);
      else unlisten = remove;
    },
    onFailure,
  );
  return () => {
    ended = true;
    safeUnlisten(unlisten);
  };
}

export function useShellDropListeners() {
  const { setCaptures } = useHalviEntity();
  const { setInboxOpen } = useNavigationData();
  const board = useBoardActions();
  const latest = useLatest({ setCaptures, setInboxOpen, board });

  useEffect(() => {
    if (!isDesktopShell()) return;

    const onOpenedFiles = async ({ payload }: ShellEvent<unknown>) => {
      const paths = Array.isArray(payload) ? payload.filter((path): path is string => typeof path === "string") : [];
      if (paths.length === 0) return;
      const { board: actions, setInboxOpen: openInbox } = latest.current;
      const answers = await createAll(
        actions,
        paths.map((sourceFilePath) => ({ sourceFilePath, status: "inbox" as const })),
        null,
      );
      const count = createdOnly(answers).length;
      if (count === 0) return;
      openInbox(true);
      toast(inboxToastText(count));
      if (useAppStore.getState().fileDropAction === "move") await trashImportedSources(paths, answers);
    };

    const answer = (event: string, payload: unknown) =>
      void invokePlugin("event", "emit_to", { target: QUICK_CAPTURE_WINDOW, event, payload }).catch((error: unknown) =>
        console.warn("[quick-capture] Failed to answer:", error),
      );

    const onQuickCapture = async (event: ShellEvent<unknown>) => {
      // Only the quick-capture window hands captures over; any other page's word is not taken.
      if (event.windowLabel !== QUICK_CAPTURE_WINDOW) return;
      const { board: actions, setInboxOpen: openInbox, setCaptures: writeCaptures } = latest.current;
      const payload = event.payload ?? {};
      // Answered as soon as it is taken: a late answer would have the quick-capture page save it too.
      answer(QUICK_CAPTURE_RECEIVED, event.payload);
      const submitted = submittedCaptures(payload);
      if (submitted.length > 0) {
        writeCaptures((list) => withSubmittedFirst(list, submitted));
        openInbox(true);
        return;
      }
      const text = textField(payload, "text");
      const url = textField(payload, "url");
      if (text !== "" || url !== "") {
        const created = await actions.createCaptureWithAnimation({ text, url: url || undefined, status: "inbox" });
        // Refused by the data server: the quick-capture page still has a way to keep what was typed.
        if (!created) answer(QUICK_CAPTURE_RETURNED, event.payload);
      }
      openInbox(true);
    };

    const stopOpened = listenWhileMounted(DOCK_FILES_EVENT, (event) => void onOpenedFiles(event), (error) =>
      console.warn("[capture-intake] Failed to listen for opened files:", error),
    );
    const stopQuickCapture = listenWhileMounted(QUICK_CAPTURE_SUBMIT, (event) => void onQuickCapture(event), (error) =>
      console.error("[quick-capture] Failed to set up listener:", error),
    );
    return () => {
      stopOpened();
      stopQuickCapture();
    };
  }, [latest]);
}
