// Column layout saves of one board go to the data server one after another. Two PUTs in flight at
// once may arrive out of order and leave the older layout stored; so while one is on its way, only
// the newest layout waits, and it is sent once the first has settled. Boards do not wait for each
// other. A failed save is logged and not tried again: the next change sends the whole layout anyway.
import type { BoardLayoutSave } from "../../foundation/api-client";

export type LayoutSaver = (layout: BoardLayoutSave) => Promise<void>;

export interface LayoutSaveQueue {
  save(layout: BoardLayoutSave): void;
  /** Resolves once no save is on its way or waiting. */
  idle(): Promise<void>;
}

const boardKey = (layout: BoardLayoutSave) => `${layout.workspaceId}|${layout.projectId ?? ""}`;

export function createLayoutSaveQueue(send: LayoutSaver): LayoutSaveQueue {
  const inFlight = new Map<string, Promise<void>>();
  const waiting = new Map<string, BoardLayoutSave>();

  const start = (key: string, layout: BoardLayoutSave) => {
    const sent: Promise<void> = send(layout)
      .catch((error: unknown) => console.error("Failed to persist board layout:", error))
      .finally(() => {
        inFlight.delete(key);
        const next = waiting.get(key);
        if (next === undefined) return;
        waiting.delete(key);
        start(key, next);
      });
    inFlight.set(key, sent);
  };

  return {
    save(layout) {
      const key = boardKey(layout);
      if (inFlight.has(key)) waiting.set(key, layout);
      else start(key, layout);
    },
    async idle() {
      while (inFlight.size > 0) await Promise.all([...inFlight.values()]);
    },
  };
}
