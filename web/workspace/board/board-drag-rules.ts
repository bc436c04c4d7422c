// The board's drag rules as plain functions: where on a card a drop merges, what the dragged things
// are called aloud, how a group's members are reordered and where a dragged column lands.
import type { Capture } from "../../foundation/records";
import type { GroupMeta } from "../../foundation/app-store";

export type DropZone = "merge" | "edge";
export type ClosestEdge = "top" | "bottom";

const MIN_MERGE_HEIGHT = 60;
const MIN_EDGE_BAND = 14;
const EDGE_BAND_SHARE = 0.22;
const MERGE_HYSTERESIS = 10;

/**
 * Whether a pointer `offset` px below the top of a card `height` px high merges with it. Short cards
 * only take edge drops; once merging, the pointer must go 10 px further out to leave the middle.
 */
export function dropZoneFor(height: number, offset: number, lastZone: DropZone | undefined): DropZone {
  if (height < MIN_MERGE_HEIGHT) return "edge";
  const band = Math.max(MIN_EDGE_BAND, EDGE_BAND_SHARE * height);
  const hysteresis = lastZone === "merge" ? MERGE_HYSTERESIS : 0;
  return offset > band - hysteresis && offset < height - band + hysteresis ? "merge" : "edge";
}

/** The nearer of the card's top and bottom edges; a tie goes to the top. */
export function closestEdgeOf(pointerY: number, top: number, height: number): ClosestEdge {
  return pointerY - top <= top + height - pointerY ? "top" : "bottom";
}

const LABEL_LENGTH = 50;

export function groupLabel(groupId: string, meta: Record<string, GroupMeta>): string {
  const title = meta[groupId]?.title?.trim();
  return title ? `group ${title}` : "group";
}

export function captureLabel(captureId: string, captures: readonly Capture[]): string {
  const title = captures.find((capture) => capture.id === captureId)?.title.trim() ?? "";
  if (!title) return "card";
  return title.length > LABEL_LENGTH ? `${title.slice(0, LABEL_LENGTH)}...` : title;
}

export const columnLabel = (index: number, names: readonly string[]) => `column ${names[index]?.trim() || index + 1}`;

/**
 * The group's members with the dragged one put in at the index the target had; null when nothing
 * would change (the target is the group itself, or either is not a member).
 */
export function reorderedWithinGroup(memberIds: readonly string[], draggedId: string, targetId: string): string[] | null {
  const targetIndex = memberIds.indexOf(targetId);
  if (targetIndex === -1 || !memberIds.includes(draggedId) || draggedId === targetId) return null;
  const next = memberIds.filter((id) => id !== draggedId);
  next.splice(targetIndex, 0, draggedId);
  return next.every((id, index) => id === memberIds[index]) ? null : next;
}

/** The gap the drop indicator marks while column `dragged` is over column `target` (−1: none). */
export function columnGapFor(dragged: number, target: number | null): number {
  if (target === null || target === dragged) return -1;
  return target > dragged ? target + 1 : target;
}

/** Where column `dragged` goes when dropped on column `target`: right after it or right before it. */
export function columnDropIndex(dragged: number, target: number): number {
  const to = target > dragged ? target + 1 : target;
  return dragged < to ? to - 1 : to;
}
