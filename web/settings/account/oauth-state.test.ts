// Pending sign-in states: how the page's stored list is read and written, and how a callback's
// state is checked against that list and the real data server together.
import fs from "node:fs";
import { afterAll, afterEach, beforeAll, beforeEach, describe, expect, it } from "vitest";
import { setApiOrigin } from "../../foundation/api-origin";
import { DATA_SERVER, startDataServer, type DataServer } from "../../foundation/test-data-server";
import {
  consumeOAuthState,
  hasPendingOAuthState,
  OAUTH_STATE_KEY,
  readPendingStates,
  registerOAuthState,
  writePendingStates,
} from "./oauth-state";

const A = "0f8fad5b-d9cb-469f-a165-70867728950e";
const B = "7c9e6679-7425-40de-944b-e07fc1f90ae7";
const C = "16fd2706-8baf-433b-82eb-8c7fada847da";
const D = "886313e1-3b8a-5372-9b90-0c9aee199e5d";

const stored = () => window.localStorage.getItem(OAUTH_STATE_KEY);

afterEach(() => window.localStorage.clear());

describe("the page's stored states", () => {
  it.each([
    ["absent", null, []],
    ["empty", "  ", []],
    ["a bare state", A, [A]],
    ["a bare state with stray characters", ` ${A}"<x>`, [A]],
    ["nothing usable", "zzz!", []],
    ["a list with a repeat and junk", JSON.stringify([A, 7, "", B, A, null]), [A, B]],
    ["a list past three", JSON.stringify([A, B, C, D]), [B, C, D]],
    ["a list's start that does not parse", `[${A}`, [A]],
  ])("reads %s", (_, value, expected) => {
    if (value !== null) window.localStorage.setItem(OAUTH_STATE_KEY, value);
    expect(readPendingStates()).toEqual(expected);
  });

  it.each([
    [[], null],
    [["!!"], null],
    [[A], A],
    [[A, A, B], JSON.stringify([A, B])],
  ])("writes %j as %s", (states, expected) => {
    window.localStorage.setItem(OAUTH_STATE_KEY, D);
    writePendingStates(states);
    expect(stored()).toBe(expected);
  });
});

const built = fs.existsSync(DATA_SERVER);

describe.skipIf(!built)("a callback's state, inside the desktop shell", () => {
  let server: DataServer;

  beforeAll(async () => {
    server = await startDataServer({ allowedOrigins: [window.location.origin] });
    setApiOrigin(server.origin);
  }, 20_000);

  afterAll(async () => {
    setApiOrigin("");
    await server?.stop();
  });

  beforeEach(() => {
    window.__HALVI_SHELL__ = { invoke: async () => null, listen: async () => () => {}, emit: () => {} };
  });

  afterEach(async () => {
    // Nothing a test registered stays pending for the next.
    for (const state of [A, B, C, D]) await consumeOAuthState(state);
  });

  it("matches a registered state once, and leaves the others pending", async () => {
    for (const state of [A, B, C]) await registerOAuthState(state);
    expect(readPendingStates()).toEqual([A, B, C]);
    expect(await consumeOAuthState(C)).toBe(true);
    expect(readPendingStates()).toEqual([A, B]);
    expect(await consumeOAuthState(C)).toBe(false);
    expect(await hasPendingOAuthState()).toBe(true);
  });

  it("refuses a state nobody registered, a missing one and a padded copy of a registered one", async () => {
    await registerOAuthState(A);
    expect(await consumeOAuthState(B)).toBe(false);
    expect(await consumeOAuthState(null)).toBe(false);
    expect(await consumeOAuthState(`${A}0`)).toBe(false);
    expect(readPendingStates()).toEqual([A]);
  });

  it("matches the oldest of four through the data server after the page has let it go", async () => {
    for (const state of [A, B, C, D]) await registerOAuthState(state);
    expect(readPendingStates()).toEqual([B, C, D]);
    expect(await consumeOAuthState(A)).toBe(true);
    expect(await consumeOAuthState(A)).toBe(false);
  });

  it("still knows a sign-in is pending when the page's storage was cleared", async () => {
    await registerOAuthState(B);
    window.localStorage.clear();
    expect(await hasPendingOAuthState()).toBe(true);
    expect(await consumeOAuthState(B)).toBe(true);
    expect(await hasPendingOAuthState()).toBe(false);
  });
});
