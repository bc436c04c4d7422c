// What every road of the intake does once it knows its create requests: create them all at once,
// place each card as its own answer comes, then report and trash once all have answered.
import { toast } from "sonner";
import { libraryFolderPath, trashFiles } from "../../library/shell-files";
import type { Capture } from "../../foundation/records";
import type { SlotPlacement } from "../model/board-provider";
import type { CaptureCreateRequest } from "../model/pending-captures";
import { libraryToastText, trashableSources } from "./intake-rules";

export const LIBRARY_TOAST_MS = 5000;
export const ADD_TO_PROJECT_LABEL = "Add to project...";

export interface IntakeBoard {
  createCaptureWithAnimation: (request: CaptureCreateRequest) => Promise<Capture | null>;
  addCaptureToSlotColumn: (captureId: string, column: number, placement?: SlotPlacement) => void;
}

/**
 * Creates every request concurrently; with `place`, each created card goes to its request's target
 * column as soon as it exists. Answers the created captures (null for a failed one) in request order.
 */
export function createAll(
  board: IntakeBoard,
  requests: readonly CaptureCreateRequest[],
  place: SlotPlacement | null,
): Promise<(Capture | null)[]> {
  return Promise.all(
    requests.map(async (request) => {
      const created = await board.createCaptureWithAnimation(request).catch(() => null);
      if (created && place && request.targetColumn !== undefined && request.targetColumn !== null) {
        board.addCaptureToSlotColumn(created.id, request.targetColumn, place);
      }
      return created;
    }),
  );
}

export const createdOnly = (answers: readonly (Capture | null)[]): Capture[] =>
  answers.filter((capture): capture is Capture => capture !== null);

/** After a drop outside any project: the captures are in the library, and may go to a project. */
export function showLibraryToast(created: readonly Capture[], openProjectPicker: (captureIds: string[]) => void): void {
  if (created.length === 0) return;
  const ids = created.map((capture) => capture.id);
  toast(libraryToastText(created.length), {
    duration: LIBRARY_TOAST_MS,
    action: { label: ADD_TO_PROJECT_LABEL, onClick: () => openProjectPicker(ids) },
  });
}

/** Moves the sources of the created captures to the Trash; a failure only reaches the console. */
export async function trashImportedSources(sources: readonly string[], answers: readonly unknown[]): Promise<void> {
  try {
    const library = await libraryFolderPath();
    const paths = trashableSources(sources, answers, [library]);
    if (paths.length > 0) await trashFiles(paths);
  } catch (error) {
    console.error("[capture-intake] Failed to move imported files to the Trash:", error);
  }
}
