// The board's operations as plain functions: each takes the board as it is now and the user's
// input, and answers where items go (placements) and what changes in the records. The provider
// applies the answer to the cache, queues the positions and sends the requests.
import type { Capture, CaptureStatus, Group } from "../../foundation/records";
import { planColumnRemoval, planColumnReorder, type ColumnRemoval, type ColumnReorder } from "./board-columns";
import {
  buildBoardSlots,
  clampColumn,
  columnPositions,
  GROUP_DROP_PREFIX,
  groupDropId,
  isLocalId,
  type BoardItem,
  type SlotPosition,
} from "./board-items";
import { keyAfter, keyForSlot, keyOf, rekeyColumn } from "./order-keys";

export type SlotEdge = "before" | "after";
export type SlotPlacement = "top" | "bottom";

/** An item's new column and order key, by drop id (`group:` in front for a group). */
export interface Placement {
  dropId: string;
  column: number;
  fi: string;
}

/** The board as an operation reads it: its columns of items and the scope's groups by id. */
export interface BoardSlots {
  slots: readonly (readonly BoardItem[])[];
  groupsById: ReadonlyMap<string, Group>;
  columnCount: number;
}

function positionsOf(view: BoardSlots, column: number): SlotPosition[] {
  return columnPositions(view.slots[column] ?? [], view.groupsById);
}

export function bareId(dropId: string): string {
  return dropId.startsWith(GROUP_DROP_PREFIX) ? dropId.slice(GROUP_DROP_PREFIX.length) : dropId;
}

/** The key for index `at` of `column` (without `exceptId`), with the placements a re-key needs. */
export function slotKey(view: BoardSlots, column: number, at: number | "end", exceptId?: string): { key: string; placements: Placement[] } {
  const list = positionsOf(view, column).filter((position) => position.dropId !== exceptId);
  const { key, rekeyed } = keyForSlot(
    list.map((position) => position.key),
    at === "end" ? list.length : at,
  );
  const placements: Placement[] = [...rekeyed].map(([index, fi]) => ({ dropId: list[index]!.dropId, column, fi }));
  return { key, placements };
}

/**
 * Moving an item to a column, before or after a target or at its end. Nothing for an item still
 * being made (its id means nothing to the data server) or one already where the drop puts it.
 */
export function moveToSlot(view: BoardSlots, dropId: string, columnIndex: number, target?: string | null, edge?: SlotEdge | null): Placement[] {
  if (isLocalId(bareId(dropId))) return [];
  const column = clampColumn(columnIndex, view.columnCount);
  const all = positionsOf(view, column);
  const itemIndex = all.findIndex((position) => position.dropId === dropId);
  if (target && edge) {
    const targetIndex = all.findIndex((position) => position.dropId === target);
    if (itemIndex !== -1 && targetIndex !== -1) {
      if (target === dropId) return [];
      if (edge === "after" && itemIndex === targetIndex + 1) return [];
      if (edge === "before" && itemIndex === targetIndex - 1) return [];
    }
  }
  const remaining = all.filter((position) => position.dropId !== dropId);
  let at = remaining.length;
  if (target && edge) {
    const k = remaining.findIndex((position) => position.dropId === target);
    at = k !== -1 ? (edge === "after" ? k + 1 : k) : edge === "before" ? 0 : remaining.length;
  }
  const { key, placements } = slotKey(view, column, at, dropId);
  return [...placements, { dropId, column, fi: key }];
}

/** A capture at the top or the bottom of a column. */
export function addToColumn(view: BoardSlots, captureId: string, columnIndex: number, placement: SlotPlacement): Placement[] {
  const column = clampColumn(columnIndex, view.columnCount);
  const { key, placements } = slotKey(view, column, placement === "top" ? 0 : "end", captureId);
  return [...placements, { dropId: captureId, column, fi: key }];
}

/** Where an inbox capture goes on the project's board: the top of the column. */
export function inboxToBoard(view: BoardSlots, captureId: string, columnIndex: number): { placements: Placement[]; column: number; fi: string } {
  const column = clampColumn(columnIndex, view.columnCount);
  const { key, placements } = slotKey(view, column, 0, captureId);
  return { placements, column, fi: key };
}

/** `list` with `capture` added at its top when it is not there yet. */
export function withCapture(list: readonly Capture[], capture: Capture | undefined): readonly Capture[] {
  return !capture || list.some((c) => c.id === capture.id) ? list : [capture, ...list];
}

/** The capture ready on the project's board at that place. */
export function readyOnBoard(list: readonly Capture[], captureId: string, projectId: string, column: number, fi: string): Capture[] {
  const status: CaptureStatus = "ready";
  return list.map((capture) => (capture.id === captureId ? { ...capture, status, projectId, boardColumn: column, fi } : capture));
}

export interface GroupRemoval {
  placements: Placement[];
  /** The group has two members: taking one out leaves none to group. */
  dissolves: boolean;
  others: string[];
  /** Where the group's other members go when the answer shows the group is gone. */
  placeOthers: (ids: readonly string[]) => Placement[];
  groups: (list: readonly Group[]) => Group[];
}

/** A capture taken out of its group lands right below it; a group of two dissolves in place. */
export function removalFromGroup(view: BoardSlots, group: Group, captureId: string, foundColumn: number): GroupRemoval {
  const column = group.boardColumn ?? (foundColumn === -1 ? 0 : foundColumn);
  const groupKey = keyOf(group.fi);
  const groupDrop = groupDropId(group.id);
  // Between the group's key and the next card's, re-keying the column if the two leave no room.
  const groupIndex = positionsOf(view, column).findIndex((position) => position.dropId === groupDrop);
  const below = slotKey(view, column, groupIndex === -1 ? "end" : groupIndex + 1, captureId);
  const capturePlace = { column, fi: groupIndex === -1 ? safeKeyAfter(groupKey, below.key) : below.key };
  const keyOfGroup = below.placements.find((placement) => placement.dropId === groupDrop)?.fi ?? groupKey;
  const dissolves = group.captureIds.length <= 2;
  const others = group.captureIds.filter((id) => id !== captureId);
  const placeOthers = (ids: readonly string[]) => ids.map((id): Placement => ({ dropId: id, column, fi: keyOfGroup }));
  return {
    placements: [
      ...(groupIndex === -1 ? [] : below.placements),
      { dropId: captureId, ...capturePlace },
      ...(dissolves ? placeOthers(others) : []),
    ],
    dissolves,
    others,
    placeOthers,
    groups: (list) =>
      dissolves ? list.filter((g) => g.id !== group.id) : list.map((g) => (g.id === group.id ? { ...g, captureIds: others } : g)),
  };
}

function safeKeyAfter(key: string, fallback: string): string {
  try {
    return keyAfter(key);
  } catch {
    return fallback;
  }
}

/** The records column operations read: every loaded capture and the scope's groups. */
export interface BoardRecords {
  captures: readonly Capture[];
  groups: readonly Group[];
}

export interface ColumnLayout {
  count: number;
  names: readonly (string | undefined)[];
  collapsed: readonly number[];
}

/** Every loaded capture and scope group whose (clamped) column moves, keeping its key. */
export function remapColumns(records: BoardRecords, count: number, newIndexOf: readonly number[], skip: ReadonlySet<string> = new Set()): Placement[] {
  const placements: Placement[] = [];
  for (const capture of records.captures) {
    if (capture.boardColumn === null || capture.boardColumn === undefined || skip.has(capture.id)) continue;
    const next = newIndexOf[clampColumn(capture.boardColumn, count)]!;
    if (next !== capture.boardColumn) placements.push({ dropId: capture.id, column: next, fi: keyOf(capture.fi) });
  }
  for (const group of records.groups) {
    if (group.boardColumn === null || group.boardColumn === undefined || skip.has(groupDropId(group.id))) continue;
    const next = newIndexOf[clampColumn(group.boardColumn, count)]!;
    if (next !== group.boardColumn) placements.push({ dropId: groupDropId(group.id), column: next, fi: keyOf(group.fi) });
  }
  return placements;
}

export function columnReorder(records: BoardRecords, layout: ColumnLayout, from: number, to: number): { plan: ColumnReorder; placements: Placement[] } {
  const plan = planColumnReorder(from, to, layout.count, layout.names, layout.collapsed);
  return { plan, placements: remapColumns(records, layout.count, plan.newIndexOf) };
}

/**
 * Removing a column: its cards go after the last card of the receiving column (re-keyed first
 * when its keys leave no room after the last), and every other card keeps its key.
 */
export function columnRemoval(records: BoardRecords, layout: ColumnLayout, index: number): { plan: ColumnRemoval; placements: Placement[] } {
  const n = layout.count;
  const plan = planColumnRemoval(index, n, layout.names, layout.collapsed);
  // Every loaded card counts here, also those a filter hides, so none is left in a column that
  // no longer exists.
  const slots = buildBoardSlots(records.captures, records.groups, n);
  const groupsById = new Map(records.groups.map((group) => [group.id, group] as const));
  const receivingList = columnPositions(slots[plan.receiving]!, groupsById);
  const moving = columnPositions(slots[index]!, groupsById);
  const target = plan.newIndexOf[index]!;
  const receivingKeys = receivingList.map((position) => position.key);
  const placements: Placement[] = [];
  let last: string | null = receivingKeys.length > 0 ? receivingKeys[receivingKeys.length - 1]! : null;
  try {
    if (last !== null) keyAfter(last);
  } catch {
    const rekeyed = rekeyColumn(receivingKeys);
    for (const [i, fi] of rekeyed) placements.push({ dropId: receivingList[i]!.dropId, column: target, fi });
    const repaired = receivingKeys.map((key, i) => rekeyed.get(i) ?? key);
    last = repaired[repaired.length - 1] ?? null;
  }
  const handled = new Set<string>(placements.map((placement) => placement.dropId));
  for (const position of moving) {
    last = keyAfter(last);
    placements.push({ dropId: position.dropId, column: target, fi: last });
    handled.add(position.dropId);
  }
  // Cards of the removed column that do not show as items (a group with one loaded member) still
  // go with it.
  placements.push(...remapColumns(records, n, plan.newIndexOf, handled));
  return { plan, placements };
}

/** Placements split by kind: captures by id, and groups of the scope by group id. */
export function placementsByKind(
  placements: readonly Placement[],
  groupsById: ReadonlyMap<string, Group>,
): { captures: Map<string, Placement>; groups: Map<string, Placement> } {
  const captures = new Map<string, Placement>();
  const groups = new Map<string, Placement>();
  for (const placement of placements) {
    if (placement.dropId.startsWith(GROUP_DROP_PREFIX)) {
      const groupId = placement.dropId.slice(GROUP_DROP_PREFIX.length);
      if (groupsById.has(groupId)) groups.set(groupId, placement);
    } else captures.set(placement.dropId, placement);
  }
  return { captures, groups };
}

/** The records of `list` with the column and order key of their placements, the others as they are. */
export function placed<T extends { id: string; boardColumn: number | null; fi: string | null }>(
  list: readonly T[],
  placements: ReadonlyMap<string, Placement>,
): T[] {
  return list.map((item) => {
    const placement = placements.get(item.id);
    return placement ? { ...item, boardColumn: placement.column, fi: placement.fi } : item;
  });
}

/** Whether a record can move to the project: known to the data server and not already there. */
export function movesToProject(record: { id: string; projectId: string | null } | undefined, projectId: string): boolean {
  return record !== undefined && record.projectId !== projectId && !isLocalId(record.id);
}

/** The captures with those ids in the project; with `place`, also at column 0 with key "a0". */
export function capturesInProject(list: readonly Capture[], ids: ReadonlySet<string>, projectId: string, place: boolean): Capture[] {
  return list.map((c) => (ids.has(c.id) ? { ...c, projectId, ...(place ? { boardColumn: 0, fi: "a0" } : {}) } : c));
}

/** The group in the project at column 0 with key "a0". */
export function groupInProject(list: readonly Group[], groupId: string, projectId: string): Group[] {
  return list.map((g) => (g.id === groupId ? { ...g, projectId, boardColumn: 0, fi: "a0" } : g));
}

export function movedToProjectText(projectName: string, captureCount: number): string {
  return captureCount === 1 ? `Moved to ${projectName}` : `Moved ${captureCount} captures to ${projectName}`;
}
