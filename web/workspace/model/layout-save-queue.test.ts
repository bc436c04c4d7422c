import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import type { BoardLayoutSave } from "../../foundation/api-client";
import { createLayoutSaveQueue } from "./layout-save-queue";

beforeEach(() => {
  vi.spyOn(console, "error").mockImplementation(() => {});
});
afterEach(() => {
  vi.restoreAllMocks();
});

/**
 * A data server whose answers come whenever the test says, in any order. A layout is stored when
 * its request is answered, so with two requests in flight the one answered last wins.
 */
function slowServer() {
  const stored = new Map<string, string[]>();
  const open: { layout: BoardLayoutSave; answer: (error?: Error) => void }[] = [];
  const send = (layout: BoardLayoutSave) =>
    new Promise<void>((resolve, reject) => {
      open.push({
        layout,
        answer: (error) => {
          if (error) return reject(error);
          stored.set(`${layout.workspaceId}|${layout.projectId ?? ""}`, layout.columnNames);
          resolve();
        },
      });
    });
  /** Answers the open request at `index` (0 is the oldest) and lets the queue react. */
  const answer = async (index: number, error?: Error) => {
    const [request] = open.splice(index, 1);
    request!.answer(error);
    await new Promise((settled) => setTimeout(settled, 0));
  };
  const sentNames = () => open.map((request) => request.layout.columnNames.join(","));
  return { send, open, answer, stored, sentNames };
}

const layout = (projectId: string | null, ...columnNames: string[]): BoardLayoutSave => ({
  workspaceId: "ws",
  projectId,
  columnCount: 4,
  columnNames,
});

describe("layout save queue", () => {
  it("keeps the newest layout of a board even when the server answers out of order", async () => {
    const server = slowServer();
    const saves = createLayoutSaveQueue(server.send);
    saves.save(layout("p", "A"));
    saves.save(layout("p", "A", "B"));
    saves.save(layout("p", "A", "B", "C"));
    // Only the first is on its way; of the two that came meanwhile only the newest waits.
    expect(server.sentNames()).toEqual(["A"]);
    await server.answer(0);
    expect(server.sentNames()).toEqual(["A,B,C"]);
    // A change while the newest is on its way follows it, however late the answers come.
    saves.save(layout("p", "D"));
    await server.answer(0);
    expect(server.sentNames()).toEqual(["D"]);
    await server.answer(0);
    await saves.idle();
    expect(server.stored.get("ws|p")).toEqual(["D"]);
    expect(server.open).toHaveLength(0);
  });

  it("sends the waiting layout after a failed save, and logs the failure", async () => {
    const server = slowServer();
    const saves = createLayoutSaveQueue(server.send);
    saves.save(layout(null, "old"));
    saves.save(layout(null, "new"));
    await server.answer(0, new TypeError("Failed to fetch"));
    expect(console.error).toHaveBeenCalledWith("Failed to persist board layout:", expect.any(TypeError));
    expect(server.sentNames()).toEqual(["new"]);
    await server.answer(0);
    await saves.idle();
    expect(server.stored.get("ws|")).toEqual(["new"]);
  });

  it("lets the boards of different scopes save side by side", async () => {
    const server = slowServer();
    const saves = createLayoutSaveQueue(server.send);
    saves.save(layout("p", "project"));
    saves.save(layout(null, "all"));
    expect(server.sentNames()).toEqual(["project", "all"]);
    await server.answer(1);
    await server.answer(0);
    expect([...server.stored]).toEqual([
      ["ws|", ["all"]],
      ["ws|p", ["project"]],
    ]);
  });
});
