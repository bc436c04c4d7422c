// The data provider's operations: stable identities over the current write hooks, reading the
// latest records through a reference. Failures become the messages and toasts the screens show.
import { useQueryClient } from "@tanstack/react-query";
import { useMemo, type Dispatch, type MutableRefObject, type SetStateAction } from "react";
import { toast } from "sonner";
import { apiResolveContent, apiSaveLinkPreview } from "./api-client";
import { archivedLocally, archiveFailedText, restoredAfterFailure } from "./capture-archive";
import { planCapture, type CaptureInput } from "./capture-creation";
import type { HalviMutations } from "./data-context";
import {
  useCreateCapture,
  useCreateProject,
  useCreateWorkspace,
  useDeleteCapture,
  useDeleteProject,
  useDeleteWorkspace,
  useUpdateCapture,
  useUpdateProject,
  useUpdateWorkspace,
} from "./data-hooks";
import type { PreviewStore } from "./preview-store";
import { queryKeys } from "./query-cache";
import type { Capture, LinkPreview, Workspace } from "./records";
import { useLatest } from "./use-latest";

export const STORAGE_FULL_TOAST = "Storage full — delete captures to free up space.";
const DELETE_FAILED_TEXT = "Failed to delete capture";

function errorText(error: unknown): string {
  return error instanceof Error ? error.message : typeof error === "string" ? error : "";
}

/** The fields of a new capture that background enrichment reads. */
export interface EnrichmentCapture {
  id: string;
  title: string;
  url: string | null;
  notes: string;
  tags: string[];
  category: Capture["category"];
  autoSummary: string | null;
}

export interface DataMutationsInput {
  activeWorkspaceId: string;
  /** The active workspace once the workspaces list is read: captures wait for it. */
  settledWorkspaceId: () => Promise<string>;
  projectId: string | null;
  captures: Capture[];
  inboxCaptures: Capture[];
  setCaptures: Dispatch<SetStateAction<Capture[]>>;
  setSelectedWorkspaceId: (id: string) => void;
  setCaptureError: Dispatch<SetStateAction<string | null>>;
  setProjectError: Dispatch<SetStateAction<string | null>>;
  previewStore: PreviewStore;
  capturePreviewByUrlRef: MutableRefObject<Map<string, LinkPreview>>;
  capturePreviewResolvedRef: MutableRefObject<Set<string>>;
  enrichCaptureInBackground?: (capture: EnrichmentCapture) => void;
}

export function useDataMutations({
  activeWorkspaceId,
  settledWorkspaceId,
  projectId,
  captures,
  inboxCaptures,
  setCaptures,
  setSelectedWorkspaceId,
  setCaptureError,
  setProjectError,
  previewStore,
  capturePreviewByUrlRef,
  capturePreviewResolvedRef,
  enrichCaptureInBackground,
}: DataMutationsInput): HalviMutations {
  const client = useQueryClient();
  const createCapture = useCreateCapture(activeWorkspaceId, projectId);
  const updateCapture = useUpdateCapture(activeWorkspaceId, projectId);
  const removeCapture = useDeleteCapture(activeWorkspaceId, projectId);
  const addWorkspace = useCreateWorkspace();
  const changeWorkspace = useUpdateWorkspace();
  const removeWorkspace = useDeleteWorkspace();
  const addProject = useCreateProject(activeWorkspaceId);
  const changeProject = useUpdateProject(activeWorkspaceId);
  const removeProject = useDeleteProject(activeWorkspaceId);
  const current = useLatest({
    activeWorkspaceId,
    captures,
    inboxCaptures,
    setCaptures,
    createCapture,
    updateCapture,
    removeCapture,
    addWorkspace,
    changeWorkspace,
    removeWorkspace,
    addProject,
    changeProject,
    removeProject,
    enrichCaptureInBackground,
  });

  return useMemo<HalviMutations>(() => {
    const enrichCaptureFromUrl = async (captureId: string, url: string) => {
      try {
        const { preview } = await apiResolveContent(url);
        if (!preview) return;
        const title = preview.title?.trim() ?? "";
        if (title !== "") {
          current.current.updateCapture.mutateAsync({ captureId, data: { title } }).catch(() => undefined);
        }
        apiSaveLinkPreview(captureId, preview).catch(() => undefined);
        capturePreviewByUrlRef.current.set(url, preview);
        capturePreviewResolvedRef.current.add(captureId);
        previewStore.update({ [captureId]: preview });
      } catch (error) {
        console.error("Failed to enrich capture from URL:", error);
      }
    };

    const createCaptureDirectly = async (projectIdForCapture: string | null, input: CaptureInput) => {
      try {
        // A capture made while the page opens waits for its workspace rather than going without one.
        const plan = planCapture(await settledWorkspaceId(), projectIdForCapture, input);
        const capture = await current.current.createCapture.mutateAsync(plan.fields);
        if (plan.link) void enrichCaptureFromUrl(capture.id, plan.link);
        current.current.enrichCaptureInBackground?.({
          id: capture.id,
          title: capture.title,
          url: capture.url,
          notes: capture.notes,
          tags: capture.tags,
          category: capture.category,
          autoSummary: capture.autoSummary,
        });
        return capture;
      } catch (error) {
        const message = errorText(error) || "Failed to create capture";
        console.error("[createCapture]", error);
        setCaptureError(message);
        toast.error(message.toLowerCase().includes("storage limit exceeded") ? STORAGE_FULL_TOAST : message);
        return null;
      }
    };

    return {
      enrichCaptureFromUrl,
      createCaptureDirectly,
      deleteCapture: async (captureId) => {
        try {
          await current.current.removeCapture.mutateAsync(captureId);
        } catch {
          setCaptureError(DELETE_FAILED_TEXT);
          toast.error(DELETE_FAILED_TEXT);
        }
      },
      updateCaptureFields: (captureId, fields) =>
        current.current.updateCapture.mutateAsync({ captureId, data: fields }).catch(() => null),
      archiveCaptures: async (captureIds) => {
        const ids = new Set(captureIds);
        const { captures: list, inboxCaptures, setCaptures: write, updateCapture } = current.current;
        if (ids.size === 0) return [];
        const saved = [...list, ...inboxCaptures].filter((capture) => ids.has(capture.id));
        write((records) => archivedLocally(records, ids));
        const answers = await Promise.allSettled(
          [...ids].map((captureId) => updateCapture.mutateAsync({ captureId, data: { status: "archived" } })),
        );
        const failed = [...ids].filter((_id, index) => answers[index]!.status === "rejected");
        if (failed.length > 0) {
          const back = new Set(failed);
          current.current.setCaptures((records) => restoredAfterFailure(records, saved.filter((c) => back.has(c.id))));
          toast.error(archiveFailedText(failed.length));
        }
        return failed;
      },
      invalidateCaptureCounts: () => {
        const workspaceId = current.current.activeWorkspaceId;
        void client.invalidateQueries({ queryKey: queryKeys.captureCounts(workspaceId), exact: true });
        // The inbox's number is its list's length: it is read again with the counts.
        void client.invalidateQueries({ queryKey: queryKeys.inboxCaptures(workspaceId), exact: true });
      },
      createWorkspace: async (name) => {
        try {
          const workspace = await current.current.addWorkspace.mutateAsync(name);
          setSelectedWorkspaceId(workspace.id);
          return workspace;
        } catch (error) {
          console.error("Failed to create workspace:", error);
          return null;
        }
      },
      updateWorkspace: async (id, fields) => {
        try {
          await current.current.changeWorkspace.mutateAsync({ workspaceId: id, data: fields });
        } catch (error) {
          console.error("Failed to update workspace:", error);
        }
      },
      deleteWorkspace: async (id) => {
        const wasActive = current.current.activeWorkspaceId === id;
        try {
          await current.current.removeWorkspace.mutateAsync(id);
          if (wasActive) {
            const remaining = client.getQueryData<Workspace[]>(queryKeys.workspaces()) ?? [];
            setSelectedWorkspaceId(remaining.find((w) => w.id !== id)?.id ?? "");
          }
        } catch (error) {
          console.error("Failed to delete workspace:", error);
        }
      },
      createProject: async (name) => {
        try {
          return await current.current.addProject.mutateAsync(name);
        } catch {
          setProjectError("Could not create project.");
          return null;
        }
      },
      updateProject: async (id, fields) => {
        try {
          await current.current.changeProject.mutateAsync({ projectId: id, data: fields });
        } catch (error) {
          console.error("Failed to update project:", error);
        }
      },
      deleteProject: async (id) => {
        try {
          await current.current.removeProject.mutateAsync(id);
        } catch (error) {
          console.error("Failed to delete project:", error);
        }
      },
    };
    // The setters are stable; everything else is read through `current`.
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [client, previewStore, settledWorkspaceId]);
}
