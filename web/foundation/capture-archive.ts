// Archiving as the page does it: the cards leave at once, and a capture whose request fails comes
// back as it was, unless something has changed it since.
import type { Capture } from "./records";

export function archivedLocally(list: readonly Capture[], ids: ReadonlySet<string>): Capture[] {
  return list.map((capture) => (ids.has(capture.id) && capture.status !== "archived" ? { ...capture, status: "archived" } : capture));
}

/** `list` with the records saved before the archive put back where the capture is still archived. */
export function restoredAfterFailure(list: readonly Capture[], saved: readonly Capture[]): Capture[] {
  const byId = new Map(saved.map((capture) => [capture.id, capture] as const));
  return list.map((capture) => {
    const before = byId.get(capture.id);
    return before && capture.status === "archived" ? before : capture;
  });
}

export function archiveFailedText(count: number): string {
  return count === 1 ? "Failed to archive capture" : `Failed to archive ${count} captures`;
}
