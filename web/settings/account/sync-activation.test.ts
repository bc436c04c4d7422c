// Sync activation, the restored session and signing out, against a stub data server and a stub
// cloud service on 127.0.0.1.
import { afterAll, afterEach, beforeAll, describe, expect, test, vi } from "vitest";
import { setApiOrigin } from "../../foundation/api-origin";
import { useAppStore } from "../../foundation/app-store";
import { ACTIVE_WORKSPACE_KEY } from "../../foundation/data-provider";
import { startStubServer, type StubAnswer, type StubServer } from "../../foundation/test-stub-server";
import { ACTIVE_PROJECT_KEY, activateSync, fetchSyncSession, signOut } from "./sync-activation";

let dataServer: StubServer;
let cloud: StubServer;
const initialState = useAppStore.getState();

beforeAll(async () => {
  dataServer = await startStubServer();
  cloud = await startStubServer();
  vi.stubEnv("VITE_HALVI_CLOUD_ORIGIN", cloud.origin);
});

afterAll(async () => {
  vi.unstubAllEnvs();
  await dataServer.close();
  await cloud.close();
});

afterEach(() => {
  useAppStore.setState(initialState, true);
  window.localStorage.clear();
});

const session = { token: "secret-token", userId: "u1", userName: "Ada Lovelace", email: "ada@example.com" };
const fast = { tries: 3, intervalMs: 1 };

function serveData(statusAnswers: StubAnswer[], activateAnswer: StubAnswer = { status: 202, json: { state: "syncing", error: null } }) {
  setApiOrigin(dataServer.session());
  let polls = 0;
  dataServer.handle((request) => {
    if (request.method === "POST" && request.url === "/api/sync/activate") return activateAnswer;
    if (request.method === "GET" && request.url === "/api/sync/activate") {
      return statusAnswers[Math.min(polls++, statusAnswers.length - 1)]!;
    }
    return { status: 404 };
  });
}

const syncSlice = () => {
  const { syncState, syncError, isInitialSync, lastSyncAt, isSignedIn, authUserName } = useAppStore.getState();
  return { syncState, syncError, isInitialSync, synced: lastSyncAt !== null, isSignedIn, authUserName };
};

describe("activateSync", () => {
  const state = (value: string, error: string | null = null): StubAnswer => ({ status: 200, json: { state: value, error } });
  const cases: { name: string; status: StubAnswer[]; activate?: StubAnswer; end: Partial<ReturnType<typeof syncSlice>>; keysGone: boolean }[] = [
    {
      name: "a poll that reaches idle after a failed try and a syncing one",
      status: [{ status: 500, body: "busy" }, state("syncing"), state("idle")],
      end: { syncState: "idle", syncError: null, isInitialSync: false, synced: true },
      keysGone: true,
    },
    {
      name: "a poll that reports an error",
      status: [state("error", "Quota exceeded")],
      end: { syncState: "error", syncError: "Quota exceeded", isInitialSync: false, synced: false },
      keysGone: true,
    },
    {
      name: "a server that never leaves syncing",
      status: [state("syncing")],
      end: { syncState: "syncing", isInitialSync: false, synced: false },
      keysGone: true,
    },
    {
      name: "an activation the server refuses",
      status: [state("idle")],
      activate: { status: 400, json: { error: "Sign-in details are missing." } },
      end: { syncState: "error", syncError: "Sign-in details are missing.", isInitialSync: false, synced: false },
      keysGone: false,
    },
    {
      name: "an activation answered without JSON",
      status: [state("idle")],
      activate: { status: 502, body: "Bad gateway" },
      end: { syncState: "error", syncError: "Sync activation failed", isInitialSync: false, synced: false },
      keysGone: false,
    },
  ];
  test.each(cases)("$name", async ({ status, activate, end, keysGone }) => {
    serveData(status, activate);
    window.localStorage.setItem(ACTIVE_WORKSPACE_KEY, "w1");
    window.localStorage.setItem(ACTIVE_PROJECT_KEY, "p1");
    const running = activateSync(session, fast);
    expect(syncSlice()).toMatchObject({ isSignedIn: true, authUserName: "Ada Lovelace", syncState: "syncing", isInitialSync: true });
    await running;
    expect(syncSlice()).toMatchObject({ isSignedIn: true, ...end });
    expect(window.localStorage.getItem(ACTIVE_WORKSPACE_KEY) === null).toBe(keysGone);
    expect(window.localStorage.getItem(ACTIVE_PROJECT_KEY) === null).toBe(keysGone);
    const posted = dataServer.requests.find((request) => request.method === "POST");
    expect(JSON.parse(posted!.body)).toMatchObject({ token: "secret-token", userId: "u1", userName: "Ada Lovelace" });
  });
});

describe("fetchSyncSession", () => {
  const cases: { name: string; answer: StubAnswer; session: unknown; signedIn: boolean; name_?: string }[] = [
    {
      name: "a stored session without a name reads as User",
      answer: { status: 200, json: { authenticated: true, token: "t", userId: "u2", userName: "", email: "" } },
      session: { token: "t", userId: "u2", userName: "User", email: "" },
      signedIn: true,
    },
    {
      name: "a signed-out server",
      answer: { status: 200, json: { authenticated: false, token: "", userId: "", userName: "", email: "" } },
      session: null,
      signedIn: false,
    },
    { name: "a failing server", answer: { status: 500, body: "no" }, session: null, signedIn: false },
  ];
  test.each(cases)("$name", async ({ answer, session: expected, signedIn }) => {
    setApiOrigin(dataServer.session());
    dataServer.handle(() => answer);
    expect(await fetchSyncSession()).toEqual(expected);
    expect(useAppStore.getState().isSignedIn).toBe(signedIn);
    if (signedIn) expect(useAppStore.getState().authUserName).toBe("User");
  });
});

describe("signOut", () => {
  function serveSignedIn() {
    setApiOrigin(dataServer.session());
    dataServer.handle((request) =>
      request.method === "DELETE"
        ? { status: 204 }
        : { status: 200, json: { authenticated: true, token: "stored-token", userId: "u1", userName: "Ada", email: "" } },
    );
  }

  test.each([
    { name: "a reachable cloud gets the stored token", cloudAnswer: { status: 200, json: { success: true } } as StubAnswer },
    { name: "an unreachable cloud still leaves the data server signed out", cloudAnswer: { status: 0, drop: true } as StubAnswer },
  ])("$name", async ({ cloudAnswer }) => {
    serveSignedIn();
    cloud.session();
    cloud.handle(() => cloudAnswer);
    useAppStore.getState().setAuth({ name: "Ada", email: "", id: "u1" });
    useAppStore.setState({ syncState: "error", isInitialSync: true });
    await signOut();
    expect(syncSlice()).toMatchObject({ isSignedIn: false, authUserName: null, syncState: "idle", isInitialSync: false });
    expect(dataServer.requests.some((request) => request.method === "DELETE" && request.url === "/api/sync/activate")).toBe(true);
    const cloudSignOut = cloud.requests.find((request) => request.url === "/api/auth/sign-out");
    expect(cloudSignOut?.method).toBe("POST");
    expect(cloudSignOut?.headers.authorization).toBe("Bearer stored-token");
  });
});
