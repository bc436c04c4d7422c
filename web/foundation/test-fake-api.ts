// A small in-memory stand-in for the data server's record routes, served by the stub server, for
// provider tests that need to steer answers (delays, failures, search diagnostics) the real server
// cannot be made to give on demand.
import type { Capture, CaptureSearchResult, Project, Workspace } from "./records";
import { makeCapture, makeWorkspace } from "./test-records";
import type { StubAnswer, StubHandler, StubRequest } from "./test-stub-server";

export interface FakeApiState {
  workspaces: Workspace[];
  projects: Record<string, Project[]>;
  /** Captures per workspace, newest first. */
  captures: Record<string, Capture[]>;
  pageSize?: number;
  /** The answer to a search; by default the workspace's captures whose title holds the text. */
  search?: (params: URLSearchParams) => CaptureSearchResult;
  /** Holds back or replaces the answer to a request before the fake answers it. */
  before?: (request: StubRequest, url: URL) => Promise<StubAnswer | void> | StubAnswer | void;
}

function defaultSearch(state: FakeApiState, params: URLSearchParams): CaptureSearchResult {
  const text = (params.get("query") ?? "").toLowerCase();
  const list = (state.captures[params.get("workspaceId") ?? ""] ?? []).filter((c) => c.title.toLowerCase().includes(text));
  return { captures: list, search: { mode: "fts", totalReturned: list.length, hits: {} } };
}

export function fakeApi(state: FakeApiState): StubHandler {
  let created = 0;
  return async (request) => {
    const url = new URL(request.url, "http://stub");
    const early = await state.before?.(request, url);
    if (early) return early;
    const params = url.searchParams;
    const workspaceId = params.get("workspaceId") ?? "";
    const path = url.pathname;
    if (request.method === "GET" && path === "/api/workspaces") return { status: 200, json: { workspaces: state.workspaces } };
    if (request.method === "POST" && path === "/api/workspaces") {
      const workspace = makeWorkspace(`w-new-${state.workspaces.length + 1}`, JSON.parse(request.body) as Partial<Workspace>);
      state.workspaces = [...state.workspaces, workspace];
      return { status: 201, json: { workspace } };
    }
    const workspacePath = /^\/api\/workspaces\/([^/]+)$/.exec(path);
    if (request.method === "DELETE" && workspacePath) {
      state.workspaces = state.workspaces.filter((w) => w.id !== decodeURIComponent(workspacePath[1]!));
      return { status: 204 };
    }
    if (request.method === "GET" && path === "/api/projects") return { status: 200, json: { projects: state.projects[workspaceId] ?? [] } };
    if (request.method === "GET" && path === "/api/groups") return { status: 200, json: { groups: [] } };
    if (request.method === "GET" && path === "/api/captures/counts") {
      return { status: 200, json: { total: (state.captures[workspaceId] ?? []).length, byProject: {} } };
    }
    if (request.method === "GET" && path === "/api/captures") {
      if (params.has("query")) return { status: 200, json: (state.search ?? ((p) => defaultSearch(state, p)))(params) };
      const projectId = params.get("projectId");
      const all = (state.captures[workspaceId] ?? []).filter((c) => !projectId || c.projectId === projectId);
      const start = Number(params.get("cursor") ?? "0");
      const size = state.pageSize ?? 100;
      const next = start + size < all.length ? String(start + size) : null;
      return { status: 200, json: { captures: all.slice(start, start + size), nextCursor: next } };
    }
    if (request.method === "POST" && path === "/api/captures") {
      created += 1;
      return { status: 201, json: { capture: makeCapture(`new-${created}`) } };
    }
    const patch = /^\/api\/captures\/([^/]+)$/.exec(path);
    if (request.method === "PATCH" && patch) {
      const body = JSON.parse(request.body) as Partial<Capture>;
      return { status: 200, json: { capture: makeCapture(decodeURIComponent(patch[1]!), body) } };
    }
    if (request.method === "PUT" && path.endsWith("/link-preview")) return { status: 204 };
    return { status: 404, json: { error: `no fake route for ${request.method} ${path}` } };
  };
}

/** The fields of a multipart body the stub server recorded; a file shows as "<file NAME>". */
export function multipartFields(request: StubRequest): Record<string, string> {
  const boundary = /boundary=([^;]+)/.exec(String(request.headers["content-type"]))?.[1]?.replace(/^"|"$/g, "");
  if (!boundary) throw new Error("not a multipart body");
  const fields: Record<string, string> = {};
  for (const part of request.body.split(`--${boundary}`).slice(1, -1)) {
    const [head = "", ...rest] = part.replace(/^\r\n/, "").split("\r\n\r\n");
    const name = /name="([^"]*)"/.exec(head)?.[1] ?? "";
    const file = /filename="([^"]*)"/.exec(head)?.[1];
    fields[name] = file !== undefined ? `<file ${file}>` : rest.join("\r\n\r\n").replace(/\r\n$/, "");
  }
  return fields;
}
