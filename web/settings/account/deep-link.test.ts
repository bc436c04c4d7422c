// The sign-in callback link inside the desktop shell, checked against the page's stored states and
// the real data server, and exchanged at a loopback stand-in of the cloud service.
import fs from "node:fs";
import { afterAll, afterEach, beforeAll, beforeEach, describe, expect, it, vi } from "vitest";
import { setApiOrigin } from "../../foundation/api-origin";
import { DATA_SERVER, startDataServer, type DataServer } from "../../foundation/test-data-server";
import { startStubServer, type StubServer } from "../../foundation/test-stub-server";
import { createOpenedUrlsHandler, exchangeAuthCode, parseAuthCallback, type SignInActions } from "./deep-link";
import { consumeOAuthState, readPendingStates, registerOAuthState } from "./oauth-state";
import type { SignInSession } from "./sign-in-session";

const A = "0f8fad5b-d9cb-469f-a165-70867728950e";
const B = "7c9e6679-7425-40de-944b-e07fc1f90ae7";
const C = "16fd2706-8baf-433b-82eb-8c7fada847da";
const D = "886313e1-3b8a-5372-9b90-0c9aee199e5d";
const CODE = "one-time-code-5d1c";
const TOKEN = "cloud-session-token-93af";
const SESSION = { token: TOKEN, userId: "user-1", userName: "Ada Lovelace", email: "ada@example.com" };

const callback = (state: string | null, code = CODE) =>
  `halvi://auth/callback?code=${encodeURIComponent(code)}${state === null ? "" : `&state=${state}`}`;

describe("parseAuthCallback", () => {
  it.each([
    [callback(A), { code: CODE, state: A }],
    [callback(null), { code: CODE, state: null }],
    ["other://auth/callback?code=c", { code: "c", state: null }],
    ["halvi://auth/callback?state=x", null],
    ["halvi://auth/callback?code=&state=x", null],
    ["halvi://auth/elsewhere?code=c", null],
    ["halvi://capture/callback?code=c", null],
    ["not a link", null],
  ])("reads %s", (text, expected) => {
    expect(parseAuthCallback(text)).toEqual(expected);
  });
});

const built = fs.existsSync(DATA_SERVER);

describe.skipIf(!built)("handling opened links", () => {
  let server: DataServer;
  let cloud: StubServer;
  let cloudOrigin: string;
  let console_: string[];
  let recorded: { opened: number; toasts: string[]; signedIn: SignInSession[] };

  const actions: SignInActions = {
    exchange: (code) => exchangeAuthCode(code, cloudOrigin),
    completeSignIn: async (session) => void recorded.signedIn.push(session),
    openSignInDialog: () => void (recorded.opened += 1),
    showError: (message) => void recorded.toasts.push(message),
  };
  let earlierRequests = 0;
  const exchanges = () => cloud.requests.slice(earlierRequests).filter((request) => request.url === "/api/auth/exchange-code");

  beforeAll(async () => {
    server = await startDataServer({ allowedOrigins: [window.location.origin] });
    setApiOrigin(server.origin);
    cloud = await startStubServer();
  }, 20_000);

  afterAll(async () => {
    setApiOrigin("");
    await Promise.all([server?.stop(), cloud?.close()]);
  });

  beforeEach(() => {
    window.__HALVI_SHELL__ = { invoke: async () => null, listen: async () => () => {}, emit: () => {} };
    cloudOrigin = cloud.session();
    earlierRequests = cloud.requests.length;
    cloud.handle((request) =>
      JSON.parse(request.body).code === CODE ? { status: 200, json: SESSION } : { status: 400, json: { error: "That code has expired." } },
    );
    recorded = { opened: 0, toasts: [], signedIn: [] };
    console_ = [];
    for (const level of ["log", "info", "warn", "error"] as const) {
      vi.spyOn(console, level).mockImplementation((...args: unknown[]) => void console_.push(args.map(String).join(" ")));
    }
  });

  afterEach(async () => {
    // Neither a code nor a token ever reaches the console, whatever happened.
    expect(console_.join("\n")).not.toMatch(new RegExp(`${CODE}|${TOKEN}`));
    vi.restoreAllMocks();
    for (const state of [A, B, C, D]) await consumeOAuthState(state);
    window.localStorage.clear();
  });

  it("exchanges a callback of a registered sign-in once, however often and by whichever way it arrives", async () => {
    for (const state of [A, B, C]) await registerOAuthState(state);
    const handle = createOpenedUrlsHandler();
    // The shell's event and the plugin's subscription at once, then the current links on focus.
    await Promise.all([handle([callback(C)], actions), handle([callback(C)], actions)]);
    await handle([callback(C)], actions);

    expect(exchanges()).toHaveLength(1);
    expect(JSON.parse(exchanges()[0]!.body)).toEqual({ code: CODE });
    expect(exchanges()[0]!.headers.cookie).toBeUndefined();
    expect(recorded).toEqual({ opened: 0, toasts: [], signedIn: [SESSION] });
    expect(readPendingStates()).toEqual([A, B]);
    expect(console_).toEqual([]);
  });

  it("exchanges the late callback of a sign-in the page's list has let go while the data server still holds it", async () => {
    for (const state of [A, B, C, D]) await registerOAuthState(state);
    await createOpenedUrlsHandler()([callback(A)], actions);
    expect(recorded.signedIn).toEqual([SESSION]);
    expect(readPendingStates()).toEqual([B, C, D]);
  });

  it.each([
    ["no sign-in is pending", [], callback(A), "Ignoring stale auth deep link with no pending OAuth state"],
    ["another sign-in is pending", [B], callback(A), "Ignoring auth deep link with mismatched OAuth state while a newer sign-in is still pending"],
    ["the link has no state", [B], callback(null), "Ignoring auth deep link with mismatched OAuth state while a newer sign-in is still pending"],
    ["the state only cleans to the pending one", [B], callback(`${B}ff`), "Ignoring auth deep link with mismatched OAuth state while a newer sign-in is still pending"],
  ])("drops a callback when %s", async (_, pending, link, warning) => {
    for (const state of pending) await registerOAuthState(state);
    await createOpenedUrlsHandler()([link], actions);
    expect(exchanges()).toHaveLength(0);
    expect(console_).toEqual([warning]);
    expect(recorded).toEqual({ opened: 0, toasts: [], signedIn: [] });
    expect(readPendingStates()).toEqual(pending);
  });

  it.each([
    ["the cloud refuses the code", () => ({ status: 400, json: { error: "That code has expired." } }), "That code has expired."],
    ["the cloud answers without a token", () => ({ status: 200, json: { ...SESSION, token: "" } }), "Code exchange failed"],
    ["the cloud fails without a text", () => ({ status: 502, body: "Bad gateway" }), "Code exchange failed"],
    ["the cloud cannot be reached", () => ({ status: 200, drop: true }), "Connection failed. Check your internet."],
  ])("reopens the sign-in dialog with a toast when %s", async (_, answer, toast) => {
    cloud.handle(answer);
    await registerOAuthState(A);
    await createOpenedUrlsHandler()([callback(A)], actions);
    expect(recorded).toEqual({ opened: 1, toasts: [toast], signedIn: [] });
    expect(console_).toEqual([`Deep link auth failed: ${toast}`]);
  });

  it("goes on with the next link after a failed one, and passes over links that are no callback silently", async () => {
    await registerOAuthState(A);
    await registerOAuthState(B);
    const links = ["halvi://auth/elsewhere?code=x", callback(A, "spent-code"), 42, "https://example.com/", callback(B)];
    await createOpenedUrlsHandler()(links, actions);
    expect(exchanges().map((request) => JSON.parse(request.body).code)).toEqual(["spent-code", CODE]);
    expect(recorded).toEqual({ opened: 1, toasts: ["That code has expired."], signedIn: [SESSION] });
  });
});

// The data server's pending state can run out between the handler's two questions: then no sign-in
// answers the link any more, and the user is sent back to the dialog.
describe("a callback whose sign-in ran out while it was being checked", () => {
  let dataServer: StubServer;
  let cloud: StubServer;

  beforeAll(async () => {
    [dataServer, cloud] = await Promise.all([startStubServer(), startStubServer()]);
  });

  afterAll(async () => {
    setApiOrigin("");
    await Promise.all([dataServer.close(), cloud.close()]);
  });

  it("reopens the sign-in dialog with the expiry toast and exchanges nothing", async () => {
    window.__HALVI_SHELL__ = { invoke: async () => null, listen: async () => () => {}, emit: () => {} };
    setApiOrigin(dataServer.session());
    let pendingAsks = 0;
    dataServer.handle((request) => {
      if (request.url === "/api/sync/oauth-state") return { status: 200, json: { pending: pendingAsks++ === 0 } };
      if (request.url === "/api/sync/oauth-state/consume") return { status: 200, json: { matched: false } };
      return { status: 404 };
    });
    const cloudOrigin = cloud.session();
    const lines: string[] = [];
    vi.spyOn(console, "error").mockImplementation((...args: unknown[]) => void lines.push(args.map(String).join(" ")));
    const recorded = { opened: 0, toasts: [] as string[], signedIn: [] as SignInSession[] };

    await createOpenedUrlsHandler()([callback(A)], {
      exchange: (code) => exchangeAuthCode(code, cloudOrigin),
      completeSignIn: async (session) => void recorded.signedIn.push(session),
      openSignInDialog: () => void (recorded.opened += 1),
      showError: (message) => void recorded.toasts.push(message),
    });

    expect(recorded).toEqual({ opened: 1, toasts: ["Google sign-in expired. Please try again."], signedIn: [] });
    expect(lines).toEqual(["Deep link auth failed: OAuth state mismatch (possible CSRF)"]);
    expect(cloud.requests).toHaveLength(0);
    vi.restoreAllMocks();
  });
});
