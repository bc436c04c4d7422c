// The page's model hook: every window's root route asks the shell whether the local model is
// there and, when it is not, starts (or joins) its download and follows its progress in the store's
// local-model slice. A failed download is tried again at the next page load, resuming where it stopped.
import { useEffect } from "react";
import { useAppStore } from "../foundation/app-store";
import { safeUnlisten } from "../foundation/safe-unlisten";
import { invoke, isDesktopShell, listen, type UnlistenFn } from "../foundation/shell-bridge";

// Stands in for the total until the first progress event tells the real one.
export const EXPECTED_MODEL_BYTES = 1_920_000_000;

export interface LlmModelStatus {
  downloaded: boolean;
  path: string;
  size_bytes: number;
}

export interface DownloadProgress {
  downloaded: number;
  total: number;
  percent: number;
  status: "downloading" | "complete";
}

function errorText(error: unknown): string {
  if (typeof error === "string") return error;
  if (error instanceof Error) return error.message;
  return String(error);
}

// Runs the check and the download once; the returned function stops listening early (page gone).
export function followLocalModel(): () => void {
  const store = useAppStore.getState;
  let unlisten: UnlistenFn | null = null;
  let gone = false;
  const stopListening = () => {
    safeUnlisten(unlisten);
    unlisten = null;
  };
  const markComplete = () => {
    store().setLlmModelReady(true);
    store().setLlmDownloadStatus("complete");
  };

  void (async () => {
    store().setLlmDownloadStatus("checking");
    let status: LlmModelStatus;
    try {
      status = await invoke<LlmModelStatus>("get_llm_model_status");
    } catch {
      store().setLlmDownloadStatus("idle");
      return;
    }
    if (gone) return;
    if (status.downloaded) {
      markComplete();
      return;
    }
    store().setLlmDownloadStatus("downloading");
    store().setLlmDownloadProgress(0, EXPECTED_MODEL_BYTES, 0);
    try {
      const listening = await listen<DownloadProgress>("llm-download-progress", ({ payload }) => {
        store().setLlmDownloadProgress(payload.downloaded, payload.total, payload.percent);
        if (payload.status === "complete") markComplete();
      });
      if (gone) {
        safeUnlisten(listening);
        return;
      }
      unlisten = listening;
      await invoke<string>("download_llm_model");
      if (!gone) markComplete();
    } catch (error) {
      if (!gone) store().setLlmDownloadError(errorText(error));
    } finally {
      stopListening();
    }
  })();

  return () => {
    gone = true;
    stopListening();
  };
}

// Once per page load, inside the desktop shell only.
export function useLocalModelStatus(): void {
  useEffect(() => {
    if (!isDesktopShell()) return;
    return followLocalModel();
  }, []);
}
