// What the group operations change, as plain functions of the board and the user's input: the
// records to write at once and the places to queue. group-actions sends the requests, applies
// the answers and puts the records back when the data server refuses.
import type { Capture, Group } from "../../foundation/records";
import { GROUP_DROP_PREFIX, groupDropId, isLocalId, columnPositions } from "./board-items";
import type { BoardSlots, Placement } from "./board-operations";
import { compareKeys, keyOf, rekeyColumn } from "./order-keys";

/** A group still being made has this id until the data server answers with the real one. */
export function isGroupBeingMade(groupId: string): boolean {
  return isLocalId(groupId);
}

export interface BoardPlace {
  column: number;
  fi: string;
}

/** A group's column (the one it shows in when it has none of its own, else 0) and its key. */
export function groupPlace(group: Group, foundColumn: number): BoardPlace {
  return { column: group.boardColumn ?? (foundColumn === -1 ? 0 : foundColumn), fi: keyOf(group.fi) };
}

/** Where a plain capture stands, for a group that takes its place. */
export function capturePlace(capture: Capture): BoardPlace {
  return { column: capture.boardColumn ?? 0, fi: keyOf(capture.fi) };
}

/** What a drop landed on: a group (by id, or by a `group:` drop id) or a capture. */
export type DropTarget = { kind: "group"; groupId: string } | { kind: "capture"; captureId: string };

export function dropTargetOf(targetId: string, groupsById: ReadonlyMap<string, Group>): DropTarget {
  if (targetId.startsWith(GROUP_DROP_PREFIX)) return { kind: "group", groupId: targetId.slice(GROUP_DROP_PREFIX.length) };
  return groupsById.has(targetId) ? { kind: "group", groupId: targetId } : { kind: "capture", captureId: targetId };
}

function unique(ids: readonly string[]): string[] {
  return [...new Set(ids)];
}

// ---- Records ----

/** `next` in the place of the group `id`, keeping the view mode chosen on this page. */
export function replacedGroup(list: readonly Group[], id: string, next: Group): Group[] {
  return list.map((group) => (group.id === id ? { ...next, viewMode: group.viewMode } : group));
}

/** The data server's order of groups, which decides between two groups that claim a capture. */
function listOrder(a: Group, b: Group): number {
  return a.sortOrder - b.sortOrder || compareKeys(a.createdAt, b.createdAt) || compareKeys(a.id, b.id);
}

/** The group as it was: in its place when it is still in the list, else back where the list order puts it. */
export function restoredGroup(list: readonly Group[], saved: Group): Group[] {
  if (list.some((group) => group.id === saved.id)) return list.map((group) => (group.id === saved.id ? saved : group));
  const at = list.findIndex((group) => !isLocalId(group.id) && listOrder(group, saved) > 0);
  return at === -1 ? [...list, saved] : [...list.slice(0, at), saved, ...list.slice(at)];
}

export function withoutGroup(list: readonly Group[], groupId: string): Group[] {
  return list.filter((group) => group.id !== groupId);
}

export function withMemberIds(list: readonly Group[], groupId: string, captureIds: readonly string[]): Group[] {
  return list.map((group) => (group.id === groupId ? { ...group, captureIds: [...captureIds] } : group));
}

/**
 * A group's stack after a reorder, as the data server makes it: the listed members first in the
 * given order, then the members left out in their old order; ids that are not members are ignored.
 */
export function reorderedIds(current: readonly string[], wanted: readonly string[]): string[] {
  const members = new Set(current);
  const listed = unique(wanted).filter((id) => members.has(id));
  const placed = new Set(listed);
  return [...listed, ...current.filter((id) => !placed.has(id))];
}

/** The target's stack followed by the merged group's, each capture once. */
export function mergedIds(target: readonly string[], merged: readonly string[]): string[] {
  return unique([...target, ...merged]);
}

export interface NewGroupFields {
  id: string;
  workspaceId: string;
  projectId: string | null;
  captureIds: string[];
  place: BoardPlace;
  now: string;
}

/** The record shown for a group the data server has not answered yet. */
export function groupBeingMade({ id, workspaceId, projectId, captureIds, place, now }: NewGroupFields): Group {
  return {
    id,
    workspaceId,
    projectId,
    title: "",
    notes: "",
    notesFormat: null,
    sortOrder: 0,
    captureIds,
    boardColumn: place.column,
    boardPosition: 0,
    fi: place.fi,
    viewMode: "compact",
    createdAt: now,
    updatedAt: now,
  };
}

/** The places of captures as they were, for a rollback. */
export function savedPlaces(captures: readonly Capture[], ids: readonly string[]): Map<string, Pick<Capture, "boardColumn" | "fi">> {
  const wanted = new Set(ids);
  const places = new Map<string, Pick<Capture, "boardColumn" | "fi">>();
  for (const capture of captures) if (wanted.has(capture.id)) places.set(capture.id, { boardColumn: capture.boardColumn, fi: capture.fi });
  return places;
}

export function withPlaces(list: readonly Capture[], places: ReadonlyMap<string, Pick<Capture, "boardColumn" | "fi">>): Capture[] {
  return list.map((capture) => {
    const place = places.get(capture.id);
    return place ? { ...capture, ...place } : capture;
  });
}

/** The members archived and off the board, as a deleted group leaves them. */
export function archivedMembers(list: readonly Capture[], ids: ReadonlySet<string>): Capture[] {
  return list.map((capture) => (ids.has(capture.id) ? { ...capture, status: "archived", boardColumn: null, fi: null } : capture));
}

/**
 * The member copies to put back when archiving them failed. The group itself is gone, so a member
 * without a place of its own takes the group's, as the data server gave it when the group went.
 */
export function membersBack(saved: readonly Capture[], group: Group, foundColumn: number): Capture[] {
  const place = groupPlace(group, foundColumn);
  return saved.map((capture) => (capture.boardColumn === null ? { ...capture, boardColumn: place.column, fi: place.fi } : capture));
}

// ---- Places ----

/**
 * Ungrouping: the members take the group's place in stack order, the first one the group's key and
 * the others keys between it and the next card's. Where the keys leave no room (equal keys), the
 * column is re-keyed around them, so the stack keeps its order and no key is given twice.
 */
export function ungroupPlacements(view: BoardSlots, group: Group, foundColumn: number): Placement[] {
  const members = unique(group.captureIds);
  if (members.length === 0) return [];
  const { column, fi } = groupPlace(group, foundColumn);
  const groupDrop = groupDropId(group.id);
  const memberSet = new Set(members);
  // Members that show alone (a group with one loaded member) stand at the group's place too.
  const positions = columnPositions(view.slots[column] ?? [], view.groupsById).filter((position) => !memberSet.has(position.dropId));
  const others = positions.filter((position) => position.dropId !== groupDrop);
  let at = positions.findIndex((position) => position.dropId === groupDrop);
  if (at === -1) {
    const after = others.findIndex((position) => compareKeys(position.key, fi) > 0);
    at = after === -1 ? others.length : after;
  }
  const keys = [...others.slice(0, at).map((p) => p.key), ...members.map(() => fi), ...others.slice(at).map((p) => p.key)];
  const rekeyed = rekeyColumn(keys);
  const placements: Placement[] = members.map((id, i) => ({ dropId: id, column, fi: rekeyed.get(at + i) ?? fi }));
  for (const [index, key] of rekeyed) {
    if (index >= at && index < at + members.length) continue;
    const other = index < at ? others[index]! : others[index - members.length]!;
    placements.push({ dropId: other.dropId, column, fi: key });
  }
  return placements;
}
