// The board's routes (layouts, groups, positions) in memory, in front of the record fake of the
// foundation tests, for board tests that steer answers the real data server cannot be made to give.
import type { BoardLayout, Group, PositionAssignment } from "../../foundation/records";
import { fakeApi, type FakeApiState } from "../../foundation/test-fake-api";
export { makeGroup } from "../../foundation/test-records";
import type { StubAnswer, StubHandler, StubRequest } from "../../foundation/test-stub-server";

export interface BoardApiState extends FakeApiState {
  /** Layouts by `<workspaceId>|<projectId or empty>`. */
  layouts: Record<string, Pick<BoardLayout, "columnCount" | "columnNames">>;
  groups: Group[];
  /** Every position batch the fake accepted, in order. */
  savedPositions: PositionAssignment[][];
}

const time = "2025-01-01T00:00:00.000Z";

export function boardApi(state: BoardApiState): StubHandler {
  // The record fake reads the same state, without `before`: that runs once, here.
  const records = fakeApi(Object.create(state, { before: { value: undefined } }) as FakeApiState);
  return async (request: StubRequest): Promise<StubAnswer> => {
    const url = new URL(request.url, "http://stub");
    const early = await state.before?.(request, url);
    if (early) return early;
    const params = url.searchParams;
    const scope = `${params.get("workspaceId") ?? ""}|${params.get("projectId") ?? ""}`;
    const path = url.pathname;
    if (request.method === "GET" && path === "/api/board-layout") {
      const layout = state.layouts[scope] ?? { columnCount: 4, columnNames: [] };
      return { status: 200, json: { layout: { workspaceId: params.get("workspaceId"), projectId: params.get("projectId"), updatedAt: time, ...layout } } };
    }
    if (request.method === "PUT" && path === "/api/board-layout") {
      const body = JSON.parse(request.body) as BoardLayout;
      state.layouts[`${body.workspaceId}|${body.projectId ?? ""}`] = { columnCount: body.columnCount, columnNames: body.columnNames };
      return { status: 204 };
    }
    if (request.method === "GET" && path === "/api/groups") {
      const projectId = params.get("projectId");
      return { status: 200, json: { groups: state.groups.filter((g) => !projectId || g.projectId === projectId) } };
    }
    if (request.method === "PUT" && path === "/api/board-positions") {
      state.savedPositions.push((JSON.parse(request.body) as { assignments: PositionAssignment[] }).assignments);
      return { status: 204 };
    }
    const members = /^\/api\/groups\/([^/]+)\/captures$/.exec(path);
    if (request.method === "DELETE" && members) {
      const id = decodeURIComponent(members[1]!);
      const found = state.groups.find((g) => g.id === id);
      if (!found) return { status: 404, json: { error: "Group not found." } };
      found.captureIds = found.captureIds.filter((captureId) => captureId !== params.get("captureId"));
      if (found.captureIds.length >= 2) return { status: 200, json: { group: found } };
      state.groups = state.groups.filter((g) => g.id !== id);
      return { status: 204 };
    }
    const group = /^\/api\/groups\/([^/]+)$/.exec(path);
    if (request.method === "PATCH" && group) {
      const id = decodeURIComponent(group[1]!);
      const found = state.groups.find((g) => g.id === id);
      if (!found) return { status: 404, json: { error: "Group not found." } };
      Object.assign(found, JSON.parse(request.body));
      return { status: 200, json: { group: found } };
    }
    return records(request);
  };
}
