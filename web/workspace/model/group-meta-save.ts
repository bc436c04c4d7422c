// Group titles and notes, as edited on the board or in the group viewer (the store's group meta
// map), go to the data server 800 ms after the last change. Only groups whose entry changed are
// looked at, whatever board they belong to; an edit waiting goes out at once when the board's
// scope or workspace changes and when the board unmounts, and the saved values are written into
// the group's record, so each edit is sent once and none is lost.
import { useEffect, useState, type Dispatch, type SetStateAction } from "react";
import { apiUpdateGroup } from "../../foundation/api-client";
import { useAppStore, type GroupMeta } from "../../foundation/app-store";
import type { Group } from "../../foundation/records";
import { useLatest } from "../../foundation/use-latest";
import { isLocalId } from "./board-items";

export const GROUP_META_SAVE_DELAY_MS = 800;

export interface GroupMetaSaver {
  /** Called with the map before and after a change. */
  changed(before: Readonly<Record<string, GroupMeta>>, after: Readonly<Record<string, GroupMeta>>): void;
  /** Sends what waits now. */
  flush(): void;
}

export interface GroupMetaSaverOptions {
  /** The workspace's groups as the page has them now. */
  groups: () => readonly Group[];
  setGroups: Dispatch<SetStateAction<Group[]>>;
  send: (groupId: string, meta: GroupMeta) => Promise<unknown>;
  delayMs?: number;
}

const sameMeta = (a: GroupMeta, b: Pick<Group, "title" | "notes">) => a.title === b.title && a.notes === b.notes;

export function createGroupMetaSaver({ groups, setGroups, send, delayMs = GROUP_META_SAVE_DELAY_MS }: GroupMetaSaverOptions): GroupMetaSaver {
  const waiting = new Map<string, GroupMeta>();
  const sending = new Map<string, GroupMeta>();
  let timer: ReturnType<typeof setTimeout> | null = null;
  const groupById = (id: string) => groups().find((group) => group.id === id);

  const clearTimer = () => {
    if (timer !== null) clearTimeout(timer);
    timer = null;
  };

  const flush = () => {
    clearTimer();
    const batch = [...waiting];
    waiting.clear();
    for (const [id, meta] of batch) {
      const group = groupById(id);
      if (group && sameMeta(meta, group)) continue;
      const onItsWay = sending.get(id);
      if (onItsWay && sameMeta(meta, onItsWay)) continue;
      sending.set(id, meta);
      send(id, meta)
        .then(
          () => setGroups((list) => list.map((g) => (g.id === id ? { ...g, title: meta.title, notes: meta.notes } : g))),
          (error: unknown) => console.error("Failed to persist board layout:", error),
        )
        .finally(() => {
          if (sending.get(id) === meta) sending.delete(id);
        });
    }
  };

  return {
    changed(before, after) {
      let any = false;
      for (const [id, meta] of Object.entries(after)) {
        const old = before[id];
        if (old && sameMeta(meta, old)) continue;
        // A group still being made has no record on the data server to change.
        if (isLocalId(id)) continue;
        const group = groupById(id);
        if (!group) continue;
        if (sameMeta(meta, group)) waiting.delete(id);
        else {
          waiting.set(id, meta);
          any = true;
        }
      }
      if (any) {
        clearTimer();
        timer = setTimeout(flush, delayMs);
      }
    },
    flush,
  };
}

/** Saves the store's group meta map for the board's provider; `scopeKey` names its scope and workspace. */
export function useGroupMetaSave(serverGroups: readonly Group[], setServerGroups: Dispatch<SetStateAction<Group[]>>, scopeKey: string): void {
  const current = useLatest({ serverGroups, setServerGroups });
  const [saver] = useState(() =>
    createGroupMetaSaver({
      groups: () => current.current.serverGroups,
      setGroups: (update) => current.current.setServerGroups(update),
      send: (groupId, meta) => apiUpdateGroup(groupId, { title: meta.title, notes: meta.notes }),
    }),
  );
  useEffect(
    () =>
      useAppStore.subscribe((state, previous) => {
        if (state.groupMetaMap !== previous.groupMetaMap) saver.changed(previous.groupMetaMap, state.groupMetaMap);
      }),
    [saver],
  );
  // Before the next scope's records take over, and on unmount.
  useEffect(() => () => saver.flush(), [saver, scopeKey]);
}
