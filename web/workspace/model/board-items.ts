// Where every capture and group of a board sits: the items of each column in key order, and the
// lookups derived from the same inputs. Pure, so placement is tested (and measured) on its own.
import type { Capture, Group } from "../../foundation/records";
import { compareKeys, keyOf } from "./order-keys";

export type BoardItem = { kind: "capture"; capture: Capture } | { kind: "group"; groupId: string; captures: Capture[] };

export const GROUP_DROP_PREFIX = "group:";

export function groupDropId(groupId: string): string {
  return GROUP_DROP_PREFIX + groupId;
}

export function dropIdOf(item: BoardItem): string {
  return item.kind === "capture" ? item.capture.id : groupDropId(item.groupId);
}

/** Ids made in the page for records the data server has not answered yet; never sent to it. */
export function isLocalId(id: string): boolean {
  return id.startsWith("temp-") || id.startsWith("pending-");
}

export function clampColumn(column: number, count: number): number {
  const last = Math.max(1, count) - 1;
  if (!Number.isFinite(column)) return 0;
  return Math.max(0, Math.min(Math.trunc(column), last));
}

/** Capture id to the board group (two or more ids) that holds it; a later group wins. */
export function groupByCaptureId(groups: readonly Group[]): Map<string, Group> {
  const map = new Map<string, Group>();
  for (const group of groups) {
    if (group.captureIds.length < 2) continue;
    for (const id of group.captureIds) map.set(id, group);
  }
  return map;
}

/** The groups a board shows: all of them on the board of every capture, else its project's. */
export function groupsInScope(groups: Group[], scopeId: string | null): Group[] {
  return scopeId === null ? groups : groups.filter((group) => group.projectId === scopeId);
}

/** The members of each group that shows as one (two members or more). */
export function groupMemberLists(groups: readonly Group[]): string[][] {
  return groups.filter((group) => group.captureIds.length >= 2).map((group) => group.captureIds);
}

/** The id of the group each grouped capture shows in. */
export function groupIdByCaptureId(groups: readonly Group[]): Map<string, string> {
  const map = new Map<string, string>();
  for (const [captureId, group] of groupByCaptureId(groups)) map.set(captureId, group.id);
  return map;
}

/** The captures ordered by their board position. */
export function inBoardPosition(captures: readonly Capture[]): Capture[] {
  return [...captures].sort((a, b) => a.boardPosition - b.boardPosition);
}

/** The column of each slot, by its drop id. */
export function columnIndexByDropId(slotIds: readonly (readonly string[])[]): Map<string, number> {
  const map = new Map<string, number>();
  slotIds.forEach((column, index) => column.forEach((id) => map.set(id, index)));
  return map;
}

interface Placed {
  item: BoardItem;
  key: string;
  order: number;
}

/**
 * `columnCount` lists of board items. Groups come first in list order, then captures in list
 * order, so that a stable sort by key keeps that order among equal keys.
 */
export function buildBoardSlots(captures: readonly Capture[], groups: readonly Group[], columnCount: number): BoardItem[][] {
  const count = Math.max(1, columnCount);
  const columns: Placed[][] = Array.from({ length: count }, () => []);
  const byId = new Map<string, Capture>();
  for (const capture of captures) byId.set(capture.id, capture);
  const membership = groupByCaptureId(groups);
  const placed = new Set<string>();
  let order = 0;

  for (const group of groups) {
    const ids = group.captureIds;
    if (ids.length < 2 || !ids[0]) continue;
    const members: Capture[] = [];
    const seen = new Set<string>();
    for (const id of ids) {
      if (seen.has(id)) continue;
      seen.add(id);
      const capture = byId.get(id);
      if (capture) members.push(capture);
    }
    if (members.length < 2) continue;
    const column = clampColumn(group.boardColumn ?? 0, count);
    columns[column]!.push({ item: { kind: "group", groupId: group.id, captures: members }, key: keyOf(group.fi), order: order++ });
    for (const member of members) placed.add(member.id);
  }

  for (const capture of captures) {
    if (placed.has(capture.id)) continue;
    const fallback = capture.boardColumn === null || capture.boardColumn === undefined ? membership.get(capture.id) : undefined;
    const column = capture.boardColumn ?? fallback?.boardColumn ?? null;
    if (column === null || column === undefined) continue;
    const key = capture.fi ? capture.fi : keyOf(fallback?.fi);
    columns[clampColumn(column, count)]!.push({ item: { kind: "capture", capture }, key, order: order++ });
  }

  return columns.map((column) => {
    column.sort((a, b) => compareKeys(a.key, b.key) || a.order - b.order);
    return column.map((entry) => entry.item);
  });
}

/** One item of a column, as moves see it. */
export interface SlotPosition {
  dropId: string;
  key: string;
}

export function columnPositions(items: readonly BoardItem[], groupsById: ReadonlyMap<string, Group>): SlotPosition[] {
  return items.map((item) =>
    item.kind === "capture"
      ? { dropId: item.capture.id, key: keyOf(item.capture.fi) }
      : { dropId: groupDropId(item.groupId), key: keyOf(groupsById.get(item.groupId)?.fi) },
  );
}

/** The index of the column holding the item, trying a bare id again as a group; −1 when absent. */
export function findSlotIndex(slotIds: readonly (readonly string[])[], dropId: string): number {
  const find = (id: string) => slotIds.findIndex((column) => column.includes(id));
  const index = find(dropId);
  if (index !== -1 || dropId.startsWith(GROUP_DROP_PREFIX)) return index;
  return find(groupDropId(dropId));
}

/** The loaded captures of the selected group in group order, or null when it does not make a group. */
export function selectedGroupCapturesOf(
  selectedGroupId: string | null,
  groups: readonly Group[],
  captures: readonly Capture[],
): Capture[] | null {
  if (!selectedGroupId) return null;
  const group = groups.find((g) => g.id === selectedGroupId) ?? groups.find((g) => g.captureIds[0] === selectedGroupId);
  if (!group || group.captureIds.length < 2) return null;
  const byId = new Map(captures.map((capture) => [capture.id, capture] as const));
  const members = group.captureIds.map((id) => byId.get(id)).filter((capture): capture is Capture => capture !== undefined);
  return members.length < 2 ? null : members;
}
