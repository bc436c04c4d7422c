// The group operations wired to the page: each changes the cached records at once (group-operations
// says how), sends its requests, writes the answers and, when the data server refuses, puts back
// what it changed and says so in a toast. Built once per provider beside the board's other actions.
import type { QueryClient } from "@tanstack/react-query";
import type { MutableRefObject } from "react";
import { toast } from "sonner";
import {
  apiAddCaptureToGroup,
  apiCreateGroup,
  apiDeleteGroup,
  apiListGroups,
  apiRemoveCaptureFromGroup,
  apiReorderGroupCaptures,
  apiUpdateCapture,
} from "../../foundation/api-client";
import { useAppStore } from "../../foundation/app-store";
import { restoredAfterFailure } from "../../foundation/capture-archive";
import { queryKeys } from "../../foundation/query-cache";
import type { Capture, Group } from "../../foundation/records";
import type { BoardNow } from "./board-now";
import type { GroupActions } from "./board-context";
import { groupByCaptureId, groupDropId, isLocalId } from "./board-items";
import { mergeScopeGroups } from "./board-layout-sync";
import { removalFromGroup, type BoardSlots, type GroupRemoval, type Placement } from "./board-operations";
import {
  archivedMembers,
  capturePlace,
  dropTargetOf,
  groupBeingMade,
  isGroupBeingMade,
  membersBack,
  mergedIds,
  reorderedIds,
  replacedGroup,
  restoredGroup,
  savedPlaces,
  ungroupPlacements,
  withMemberIds,
  withoutGroup,
  withPlaces,
  type BoardPlace,
} from "./group-operations";
import { temporaryGroupId } from "./pending-captures";
import type { PositionQueue } from "./position-queue";

const CREATED_GROUP_GLOW_MS = 600;
const FAILED = "[board-group] operation failed:";

export interface GroupWiring {
  client: QueryClient;
  positions: PositionQueue;
  now: () => BoardNow;
  slots: () => BoardSlots;
  /** Sets column and key of captures and groups and queues their positions. */
  applyPlacements: (placements: readonly Placement[]) => void;
  findSlotIndexForItem: (dropId: string) => number;
  recentlyCreatedIdsRef: MutableRefObject<Set<string>>;
}

export function createGroupActions(wiring: GroupWiring): GroupActions {
  const { client, positions, now: read, slots, applyPlacements, findSlotIndexForItem } = wiring;
  const columnOf = (groupId: string) => findSlotIndexForItem(groupDropId(groupId));
  const writeGroups = (update: (list: Group[]) => Group[]) => read().setServerGroups(update);
  const writeCaptures = (update: (list: Capture[]) => Capture[]) => read().setCaptures(update);
  /** A group the operations may touch: one of the scope's that the data server knows. */
  const knownGroup = (groupId: string): Group | undefined =>
    isGroupBeingMade(groupId) ? undefined : read().serverGroupById.get(groupId);

  // When the records can no longer be put back from what was saved (part of a change went
  // through), the scope's groups are asked for again instead.
  const refreshScopeGroups = async () => {
    const { activeWorkspaceId, boardScopeId } = read();
    try {
      const groups = await apiListGroups(activeWorkspaceId, boardScopeId);
      writeGroups((list) => mergeScopeGroups(list, groups, boardScopeId));
    } catch (error) {
      console.error(FAILED, error);
    }
  };

  /** Sends a removal and writes the answer: a dissolved group leaves its others at its place. */
  const sendRemoval = async (group: Group, captureId: string, removal: GroupRemoval) => {
    const { group: answer } = await apiRemoveCaptureFromGroup(group.id, captureId);
    if (!answer || answer.captureIds.length < 2) {
      const rest = (answer?.captureIds ?? group.captureIds).filter((id) => id !== captureId);
      applyPlacements(removal.placeOthers(rest));
      writeGroups((list) => withoutGroup(list, group.id));
    } else {
      writeGroups((list) => replacedGroup(list, group.id, answer));
    }
  };

  /**
   * Shows a new group at a place at once under a temporary id, which no request ever names. Answers
   * `settle`, which swaps in the created group (at that place, which it saves), and `discard`.
   */
  const showGroupBeingMade = (projectId: string, captureIds: string[], place: BoardPlace) => {
    const { activeWorkspaceId: workspaceId } = read();
    const id = temporaryGroupId();
    writeGroups((list) => [...list, groupBeingMade({ id, workspaceId, projectId, captureIds, place, now: new Date().toISOString() })]);
    const glowing = wiring.recentlyCreatedIdsRef.current;
    glowing.add(id);
    setTimeout(() => glowing.delete(id), CREATED_GROUP_GLOW_MS);
    return {
      create: () => apiCreateGroup({ workspaceId, projectId, captureIds }),
      settle: (created: Group) => {
        const real = { ...created, boardColumn: place.column, fi: place.fi };
        // The card comes anew under the real id, and keeps the entry the temporary one began.
        glowing.add(real.id);
        setTimeout(() => glowing.delete(real.id), CREATED_GROUP_GLOW_MS);
        writeGroups((list) => (list.some((g) => g.id === id) ? list.map((g) => (g.id === id ? real : g)) : [...list, real]));
        positions.queue("group", real.id, place.column, place.fi);
      },
      discard: () => writeGroups((list) => withoutGroup(list, id)),
    };
  };

  /** The project a new group on this board belongs to: the board's, else the target capture's. */
  const newGroupProject = (target: Capture): string | null => {
    const { activeWorkspaceId, boardScopeId } = read();
    if (activeWorkspaceId === "") return null;
    return boardScopeId ?? target.projectId ?? null;
  };

  // ---- A capture dropped on a capture or a group ----

  /**
   * The capture leaves its group at once; answers the request, which resolves to whether it went
   * through, and where the capture lands (right below the group) should its new group fail.
   */
  const leaveGroup = (group: Group, captureId: string) => {
    const removal = removalFromGroup(slots(), group, captureId, columnOf(group.id));
    applyPlacements(removal.placements.filter((placement) => placement.dropId !== captureId));
    writeGroups(removal.groups);
    const landing = removal.placements.filter((placement) => placement.dropId === captureId);
    const send = async () => {
      try {
        await sendRemoval(group, captureId, removal);
        return true;
      } catch (error) {
        console.error(FAILED, error);
        writeGroups((list) => restoredGroup(list, group));
        return false;
      }
    };
    return { landing, send };
  };

  const joinGroup = (group: Group, captureId: string) => {
    writeGroups((list) =>
      list.map((g) => (g.id === group.id && !g.captureIds.includes(captureId) ? { ...g, captureIds: [...g.captureIds, captureId] } : g)),
    );
    return async () => {
      try {
        const answer = await apiAddCaptureToGroup(group.id, captureId);
        writeGroups((list) => replacedGroup(list, group.id, answer));
        return true;
      } catch {
        writeGroups((list) => list.map((g) => (g.id === group.id ? { ...g, captureIds: g.captureIds.filter((id) => id !== captureId) } : g)));
        toast.error("Failed to add to group");
        return false;
      }
    };
  };

  const groupWithCapture = (target: Capture, captureId: string, projectId: string) => {
    const saved = savedPlaces(read().captures, [target.id, captureId]);
    const made = showGroupBeingMade(projectId, [target.id, captureId], capturePlace(target));
    return async () => {
      try {
        made.settle(await made.create());
        return true;
      } catch {
        made.discard();
        writeCaptures((list) => withPlaces(list, saved));
        for (const id of saved.keys()) positions.cancel("capture", id);
        toast.error("Failed to create group");
        return false;
      }
    };
  };

  const groupBoardCaptureIntoGroup: GroupActions["groupBoardCaptureIntoGroup"] = async (captureId, targetId) => {
    if (!captureId || !targetId || captureId === targetId || isLocalId(captureId)) return;
    const state = read();
    const membership = groupByCaptureId(state.scopedGroups);
    const target = dropTargetOf(targetId, state.serverGroupById);
    const from = membership.get(captureId);
    const into = target.kind === "group" ? state.serverGroupById.get(target.groupId) : membership.get(target.captureId);
    if (from && into && from.id === into.id) return;
    // Nothing is half done: a group still being made, or a target the page does not know, stops it all.
    if ((from && isGroupBeingMade(from.id)) || (into && isGroupBeingMade(into.id))) return;
    if (target.kind === "group" && !into) return;
    let join: () => Promise<boolean>;
    let leave: ReturnType<typeof leaveGroup> | null = null;
    if (into) {
      if (from) leave = leaveGroup(from, captureId);
      join = joinGroup(into, captureId);
    } else {
      const capture = target.kind === "capture" ? state.captures.find((c) => c.id === target.captureId) : undefined;
      if (!capture || isLocalId(capture.id)) return;
      const projectId = newGroupProject(capture);
      if (projectId === null) return;
      if (from) leave = leaveGroup(from, captureId);
      join = groupWithCapture(capture, captureId, projectId);
    }
    // One after the other, so that the data server sees the capture leave before it joins.
    const left = leave ? await leave.send() : true;
    const joined = await join();
    if (leave && left && !joined) applyPlacements(leave.landing);
    // Joining takes a capture out of its old group on the data server too; the restored old group
    // is no longer true.
    if (leave && !left && joined) await refreshScopeGroups();
  };

  // ---- A group dropped on a capture or a group ----

  const mergeIntoGroup = async (group: Group, into: Group) => {
    writeGroups((list) => withMemberIds(withoutGroup(list, group.id), into.id, mergedIds(into.captureIds, group.captureIds)));
    let added = 0;
    try {
      // In stack order, one at a time: the data server appends each, so the order stays the page's.
      let answer: Group | null = null;
      for (const captureId of group.captureIds) {
        if (into.captureIds.includes(captureId)) continue;
        answer = await apiAddCaptureToGroup(into.id, captureId);
        added += 1;
      }
      if (answer) {
        const latest = answer;
        writeGroups((list) => replacedGroup(list, into.id, latest));
      }
      await apiDeleteGroup(group.id);
    } catch (error) {
      console.error(FAILED, error);
      if (added === 0) writeGroups((list) => restoredGroup(restoredGroup(list, into), group));
      else await refreshScopeGroups();
      toast.error("Failed to merge groups");
    }
  };

  const mergeIntoCapture = async (group: Group, target: Capture) => {
    const projectId = newGroupProject(target);
    if (projectId === null) return;
    writeGroups((list) => withoutGroup(list, group.id));
    const made = showGroupBeingMade(projectId, mergedIds([target.id], group.captureIds), capturePlace(target));
    try {
      made.settle(await made.create());
    } catch {
      made.discard();
      writeGroups((list) => restoredGroup(list, group));
      toast.error("Failed to merge groups");
      return;
    }
    try {
      await apiDeleteGroup(group.id);
    } catch (error) {
      console.error(FAILED, error);
    }
  };

  const mergeBoardGroupIntoTarget: GroupActions["mergeBoardGroupIntoTarget"] = async (groupId, targetId) => {
    const group = knownGroup(groupId);
    if (!group || !targetId) return;
    const state = read();
    const target = dropTargetOf(targetId, state.serverGroupById);
    if (target.kind === "group") {
      const into = knownGroup(target.groupId);
      if (into && into.id !== group.id) await mergeIntoGroup(group, into);
      return;
    }
    if (group.captureIds.includes(target.captureId) || isLocalId(target.captureId)) return;
    const into = groupByCaptureId(state.scopedGroups).get(target.captureId);
    if (into) {
      if (into.id !== group.id && !isGroupBeingMade(into.id)) await mergeIntoGroup(group, into);
      return;
    }
    const capture = state.captures.find((c) => c.id === target.captureId);
    if (capture) await mergeIntoCapture(group, capture);
  };

  // ---- Menu operations ----

  const removeFromGroup: GroupActions["removeFromGroup"] = async (groupId, captureId) => {
    const group = knownGroup(groupId);
    if (!group || !group.captureIds.includes(captureId)) return;
    const removal = removalFromGroup(slots(), group, captureId, columnOf(groupId));
    applyPlacements(removal.placements);
    writeGroups(removal.groups);
    try {
      await sendRemoval(group, captureId, removal);
    } catch {
      const touched = [captureId, ...(removal.dissolves ? removal.others : [])];
      writeCaptures((list) =>
        list.map((capture) => (touched.includes(capture.id) ? { ...capture, boardColumn: null, fi: null } : capture)),
      );
      writeGroups((list) => restoredGroup(list, group));
      for (const id of touched) positions.cancel("capture", id);
      toast.error("Failed to remove from group");
    }
  };

  const ungroupAll: GroupActions["ungroupAll"] = async (groupId) => {
    const group = knownGroup(groupId);
    if (!group) return;
    const saved = savedPlaces(read().captures, group.captureIds);
    applyPlacements(ungroupPlacements(slots(), group, columnOf(groupId)));
    writeGroups((list) => withoutGroup(list, groupId));
    try {
      await apiDeleteGroup(groupId);
    } catch {
      writeGroups((list) => restoredGroup(list, group));
      writeCaptures((list) => withPlaces(list, saved));
      for (const id of group.captureIds) positions.cancel("capture", id);
      toast.error("Failed to ungroup items");
    }
  };

  const deleteGroup: GroupActions["deleteGroup"] = async (groupId) => {
    const group = knownGroup(groupId);
    if (!group) return;
    const { captures, activeWorkspaceId } = read();
    const ids = new Set(group.captureIds);
    const saved = captures.filter((capture) => ids.has(capture.id));
    const foundColumn = columnOf(groupId);
    writeCaptures((list) => archivedMembers(list, ids));
    writeGroups((list) => withoutGroup(list, groupId));
    try {
      await apiDeleteGroup(groupId);
    } catch {
      writeGroups((list) => restoredGroup(list, group));
      writeCaptures((list) => restoredAfterFailure(list, saved));
      toast.error("Failed to delete group");
      return;
    }
    const memberIds = [...ids];
    const answers = await Promise.allSettled(memberIds.map((id) => apiUpdateCapture(id, { status: "archived" })));
    const failed = new Set(memberIds.filter((_id, index) => answers[index]!.status === "rejected"));
    if (failed.size > 0) {
      // The group is gone for good; only the members that are still not archived come back.
      const back = membersBack(saved.filter((capture) => failed.has(capture.id)), group, foundColumn);
      writeCaptures((list) => restoredAfterFailure(list, back));
      toast.error("Failed to delete group");
    }
    void client.invalidateQueries({ queryKey: queryKeys.captureCounts(activeWorkspaceId), exact: true });
  };

  const reorderGroupCaptures: GroupActions["reorderGroupCaptures"] = async (groupId, captureIds) => {
    const group = read().serverGroupById.get(groupId);
    if (!group) {
      console.warn("[reorderGroupCaptures] group not found in serverGroupById:", groupId);
      return;
    }
    if (isGroupBeingMade(groupId)) return;
    writeGroups((list) => withMemberIds(list, groupId, reorderedIds(group.captureIds, captureIds)));
    try {
      await apiReorderGroupCaptures(groupId, captureIds);
    } catch (error) {
      console.error("[reorderGroupCaptures] API failed, rolling back:", error);
      writeGroups((list) => withMemberIds(list, groupId, group.captureIds));
    }
  };

  // An entry the map does not hold yet starts from the group's record, so editing the notes alone
  // never sends an empty title.
  const updateGroupMeta: GroupActions["updateGroupMeta"] = (groupId, partial) => {
    const store = useAppStore.getState();
    const group = read().serverGroupById.get(groupId);
    const old = store.groupMetaMap[groupId];
    store.updateGroupMeta(groupId, { title: old?.title ?? group?.title ?? "", notes: old?.notes ?? group?.notes ?? "", ...partial });
  };

  return {
    groupBoardCaptureIntoGroup,
    mergeBoardGroupIntoTarget,
    removeFromGroup,
    ungroupAll,
    deleteGroup,
    reorderGroupCaptures,
    updateGroupMeta,
  };
}
