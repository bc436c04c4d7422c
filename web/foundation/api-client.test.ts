// @vitest-environment node
import { afterAll, afterEach, beforeAll, describe, expect, it, vi } from "vitest";
import {
  apiCreateProject,
  apiDeleteCapture,
  apiFetchLinkPreviews,
  apiListCaptures,
  apiRemoveCaptureFromGroup,
  apiResolveContent,
  apiSaveBoardPositions,
  apiSearchCaptures,
  apiUpdateCapture,
  apiUpdateGroup,
  ApiError,
  isPrivateNetworkUrl,
} from "./api-client";
import { setApiOrigin } from "./api-origin";
import { makeCapture, makeGroup } from "./test-records";
import { startStubServer, type StubAnswer, type StubServer } from "./test-stub-server";

let stub: StubServer;

beforeAll(async () => {
  stub = await startStubServer();
  setApiOrigin(stub.origin);
});

afterAll(async () => {
  setApiOrigin("");
  await stub.close();
});

afterEach(() => {
  stub.requests.length = 0;
  vi.restoreAllMocks();
});

const group = makeGroup("g1", ["a", "b"]);
const capture = makeCapture("c1", { title: "x" });

interface Case {
  name: string;
  answer: StubAnswer;
  call: () => Promise<unknown>;
  resolves?: unknown;
  rejects?: string;
  /** The `api-client.request-failed` line, when one is due. */
  logLine?: string;
}

const cases: Case[] = [
  {
    name: "429 with Retry-After wins over the body's error",
    answer: { status: 429, headers: { "retry-after": "12" }, json: { error: "Slow down there." } },
    call: () => apiUpdateCapture("c1", { title: "x" }),
    rejects: "Rate limited. Try again in 12s.",
  },
  {
    name: "429 without Retry-After, on an operation that otherwise logs",
    answer: { status: 429, body: "busy" },
    call: () => apiDeleteCapture("c1"),
    rejects: "Too many requests. Please slow down.",
  },
  {
    name: "an error of blanks gives the fallback",
    answer: { status: 400, json: { error: "   " } },
    call: () => apiCreateProject("w1", "P"),
    rejects: "Could not create project.",
  },
  {
    name: "a padded error is trimmed",
    answer: { status: 400, json: { error: "  Project name is required.\n" } },
    call: () => apiCreateProject("w1", ""),
    rejects: "Project name is required.",
  },
  {
    name: "JSON with a charset is parsed",
    answer: { status: 200, headers: { "content-type": "Application/JSON; charset=utf-8" }, json: { capture } },
    call: () => apiUpdateCapture("c1", { title: "x" }),
    resolves: capture,
  },
  {
    name: "a plain-text 200 counts as no payload",
    answer: { status: 200, headers: { "content-type": "text/plain" }, body: '{"capture":{"id":"c1"}}' },
    call: () => apiUpdateCapture("c1", { title: "x" }),
    rejects: "Could not save capture changes.",
  },
  {
    name: "JSON that does not parse counts as no payload",
    answer: { status: 200, headers: { "content-type": "application/json" }, body: "{not json" },
    call: () => apiResolveContent("https://example.com/"),
    rejects: "Source resolution unavailable.",
  },
  {
    name: "a success without the picked key fails",
    answer: { status: 200, json: { project: null } },
    call: () => apiCreateProject("w1", "P"),
    rejects: "Could not create project.",
  },
  {
    name: "a 500 DELETE without a body logs and names the status",
    answer: { status: 500 },
    call: () => apiDeleteCapture("c1"),
    rejects: "Failed to delete capture: 500",
    logLine: "[api-client.request-failed] status=500 url=/api/captures/c1 payload=null",
  },
  {
    name: "a failed void write logs the server's payload and shows its text",
    answer: { status: 400, json: { error: "Bad column." } },
    call: () => apiSaveBoardPositions([]),
    rejects: "Bad column.",
    logLine: '[api-client.request-failed] status=400 url=/api/board-positions payload={"error":"Bad column."}',
  },
  {
    name: "remove-from-group answered 204",
    answer: { status: 204 },
    call: () => apiRemoveCaptureFromGroup("g1", "a"),
    resolves: { group: null },
  },
  {
    name: "remove-from-group answered 200 with the group",
    answer: { status: 200, json: { group } },
    call: () => apiRemoveCaptureFromGroup("g1", "a"),
    resolves: { group },
  },
  {
    name: "remove-from-group failing writes no log line",
    answer: { status: 404, json: { error: "" } },
    call: () => apiRemoveCaptureFromGroup("g1", "a"),
    rejects: "Could not remove capture from group.",
  },
  {
    name: "link previews refused by the server give an empty map",
    answer: { status: 500, json: { error: "Broken." } },
    call: () => apiFetchLinkPreviews(["https://a.example/"]),
    resolves: {},
  },
  {
    name: "link previews still fail on 429",
    answer: { status: 429, headers: { "retry-after": "2" } },
    call: () => apiFetchLinkPreviews(["https://a.example/"]),
    rejects: "Rate limited. Try again in 2s.",
  },
];

describe("request steps against a stub server", () => {
  it.each(cases)("$name", async ({ answer, call, resolves, rejects, logLine }) => {
    stub.handle(() => answer);
    const errors = vi.spyOn(console, "error").mockImplementation(() => undefined);
    const outcome = call();
    if (rejects !== undefined) {
      const error = await outcome.then(
        () => null,
        (reason: unknown) => reason,
      );
      expect(error).toBeInstanceOf(ApiError);
      expect((error as ApiError).message).toBe(rejects);
      expect((error as ApiError).status).toBe(answer.status);
    } else {
      await expect(outcome).resolves.toEqual(resolves);
    }
    expect(errors.mock.calls.map((args) => args.join(" "))).toEqual(logLine ? [logLine] : []);
  });
});

// Tests run the development check: an answer that is not the shared record fails, naming its fields.
describe("answers against the wire records", () => {
  it.each([
    {
      name: "a record missing a field and holding an unknown status",
      json: { capture: { ...capture, title: undefined, status: "done" } },
      call: () => apiUpdateCapture("c1", { title: "x" }),
      fields: ["title", "status"],
    },
    {
      name: "one bad record in a list",
      json: { captures: [capture, { ...capture, tags: "a,b" }], nextCursor: null },
      call: () => apiListCaptures({ workspaceId: "w1" }),
      fields: ["captures.1.tags"],
    },
    {
      name: "a search answer of an unknown mode",
      json: { captures: [capture], search: { mode: "magic", totalReturned: 1, hits: {} } },
      call: () => apiSearchCaptures({ query: "x" }),
      fields: ["search.mode"],
    },
    {
      name: "a group whose members are not ids",
      json: { group: { ...group, captureIds: [1, 2] } },
      call: () => apiRemoveCaptureFromGroup("g1", "a"),
      fields: ["captureIds.0", "captureIds.1"],
    },
  ])("$name fails with the fields that differ", async ({ json, call, fields }) => {
    stub.handle(() => ({ status: 200, json }));
    const error = await call().then(
      () => null,
      (reason: unknown) => reason as Error,
    );
    expect(error?.message).toMatch(/^The answer to \/api\/\S+ is not a \w+ record\./);
    const named = [...(error?.message ?? "").matchAll(/(?:\. |; )([\w.]+):/g)].map((match) => match[1]);
    expect(named).toEqual(fields);
  });
});

describe("what goes on the wire", () => {
  it("builds query strings from the named parameters only", async () => {
    stub.handle(() => ({ status: 200, json: { captures: [], nextCursor: null } }));
    await apiListCaptures({ workspaceId: "w1" });
    await apiListCaptures({ workspaceId: "w 1", cursor: "djF8eA==", limit: 100, projectId: "p1" });
    stub.handle(() => ({ status: 200, json: { captures: [] } }));
    const found = await apiSearchCaptures({ query: "a&b c", workspaceId: "w1", excludeArchived: false, projectId: "" });
    await apiSearchCaptures({ query: "x", status: "ready", source: "web", excludeArchived: true, limit: 20 });
    expect(found).toEqual({ captures: [], search: null });
    expect(stub.requests.map((r) => r.url)).toEqual([
      "/api/captures?workspaceId=w1",
      "/api/captures?workspaceId=w%201&cursor=djF8eA%3D%3D&limit=100&projectId=p1",
      "/api/captures?query=a%26b%20c&workspaceId=w1",
      "/api/captures?query=x&limit=20&status=ready&source=web&excludeArchived=1",
    ]);
  });

  it("sends JSON with its content type and keeps hostile ids inside their path segment", async () => {
    stub.handle(() => ({ status: 200, json: { group } }));
    await apiUpdateGroup("../workspaces/w1?x=1", { title: "T" });
    const [seen] = stub.requests;
    expect(seen?.method).toBe("PATCH");
    expect(seen?.url).toBe("/api/groups/..%2Fworkspaces%2Fw1%3Fx%3D1");
    expect(seen?.headers["content-type"]).toBe("application/json");
    expect(JSON.parse(seen?.body ?? "")).toEqual({ title: "T" });
  });

  it("fails in each operation's own words when no server answers, and passes aborts through unchanged", async () => {
    const closed = await startStubServer();
    await closed.close();
    setApiOrigin(closed.origin);
    vi.spyOn(console, "warn").mockImplementation(() => {});
    try {
      const cases: [() => Promise<unknown>, string][] = [
        [() => apiListCaptures({ workspaceId: "w1" }), "Failed to fetch captures."],
        [() => apiUpdateCapture("c1", { title: "T" }), "Could not save capture changes."],
        [() => apiDeleteCapture("c1"), "Failed to delete capture"],
        [() => apiSearchCaptures({ query: "q", workspaceId: "w1" }), "Search failed."],
      ];
      for (const [run, text] of cases) {
        await expect(run()).rejects.toMatchObject({ name: "ApiError", message: text, status: 0 });
      }
    } finally {
      setApiOrigin(stub.origin);
    }
    let release = () => {};
    stub.handle(() => ({ status: 200, json: { captures: [] }, delay: new Promise<void>((r) => (release = r)) }));
    const controller = new AbortController();
    const pending = apiListCaptures({ workspaceId: "w1" }, controller.signal);
    controller.abort();
    await expect(pending).rejects.toMatchObject({ name: "AbortError" });
    release();
  });
});

describe("isPrivateNetworkUrl", () => {
  it.each([
    ["http://192.168.1.4/a.png", true],
    ["https://printer.local/x", true],
    ["http://LOCALHOST:3000/", true],
    ["http://[::1]/", true],
    ["http://127.0.0.1/", true],
    ["http://10.2.3.4/", true],
    ["http://172.16.0.1/", true],
    ["http://172.31.255.255/", true],
    ["http://169.254.169.254/latest", true],
    ["http://0.0.0.0/", true],
    ["http://[fd12::1]/", true],
    ["http://[fe80::1]/", true],
    ["ftp://example.com/file", true],
    ["not a url", true],
    ["http://172.32.0.1/", false],
    ["http://172.15.0.1/", false],
    ["https://images.example.com/a.jpg", false],
  ])("%s is %s", (url, expected) => {
    expect(isPrivateNetworkUrl(url)).toBe(expected);
  });
});
