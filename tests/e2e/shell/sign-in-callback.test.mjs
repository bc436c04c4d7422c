// The desktop sign-in's way back on the real executable: the sign-in dialog's Google button hands
// the cloud service's start page to the system browser (a recorder here); the browser's callback
// link, opened by a later launch, reaches the running instance's page, which exchanges its code at
// a loopback stand-in of the cloud service only when the link carries the state the page
// registered, and hands the session to the data server. A link the application is first started
// with is kept for the page to ask for.
import assert from "node:assert/strict";
import { existsSync, readFileSync } from "node:fs";
import { join } from "node:path";
import { after, before, describe, test } from "node:test";
import { startCloudService } from "../../standins/cloud-service.mjs";
import { halviBinary, installRecorder, launchShell, shellEnvironment, temporaryFolder, waitFor } from "./harness.mjs";
import { startDriver } from "./webdriver.mjs";

const OTHER_STATE = "a1b2c3d4-0000-4000-8000-123456789abc";
const CODE = "code-from-the-browser";
const callbackLink = (code, state) => `halvi://auth/callback?code=${code}&state=${state}`;

// Clicks the first button whose text holds `text`, once there is one.
const clickButton = (session, text) =>
  waitFor(
    () =>
      session.execute(
        `const button = [...document.querySelectorAll("button")].find((b) => b.textContent.includes(arguments[0]) && !b.disabled);
        button?.click();
        return Boolean(button);`,
        [text],
      ),
    { what: `the button "${text}"` },
  );

describe("the sign-in callback link", () => {
  let home, cloud, driver, session, env, dataServer, state;

  const local = async (path) => (await fetch(`${dataServer}${path}`)).json();
  // What the page wrote about the links it was handed (the rest of its console is other screens').
  const linkLines = async () => (await session.execute("return window.__consoleLines")).filter((line) => /deep link/i.test(line));
  const allLines = () => session.execute("return window.__consoleLines");
  const exchanges = () => cloud.requests().filter((request) => request.path === "/api/auth/exchange-code");
  const pageText = () => session.execute("return document.body.innerText");

  async function launchWith(link) {
    const launch = launchShell({ env, cwd: home.path, args: [link] });
    const ended = await launch.exited;
    assert.equal(ended.code, 0, launch.output.stderr);
  }

  before(async () => {
    home = temporaryFolder();
    const opened = join(home.path, "opened-in-browser.txt");
    installRecorder(home.path, opened, { field: "%u", types: ["x-scheme-handler/http", "x-scheme-handler/https"] });
    cloud = await startCloudService();
    cloud.addUser({ email: "ada@example.com", password: "correct horse", name: "Ada Lovelace", verified: true });
    cloud.addCode(CODE, "ada@example.com");
    env = shellEnvironment({ home: home.path });
    driver = await startDriver({ env });
    session = await driver.newSession({ binary: halviBinary, args: ["--automation"] });
    await session.waitForLoad();
    dataServer = `http://127.0.0.1:${(await session.invoke("get_api_port")).value}`;

    // This build has no cloud service of its own, so the page is pointed at the stand-in.
    await session.execute(`localStorage.setItem("halvi.cloud-origin-override", arguments[0]);
      window.__beforeReload = true;
      location.reload();`, [cloud.origin]);
    await waitFor(() => session.execute(`return document.readyState === "complete" && window.__beforeReload === undefined`).catch(() => false), {
      what: "the reload",
    });
    await session.execute(
      `window.__consoleLines = [];
      for (const level of ["log", "warn", "error"]) {
        const write = console[level].bind(console);
        console[level] = (...args) => { window.__consoleLines.push(args.join(" ")); write(...args); };
      }`,
    );
    await clickButton(session, "Sync with Halvi Cloud");
    await clickButton(session, "Continue with Google");
    const startPage = await waitFor(() => existsSync(opened) && readFileSync(opened, "utf8").trim(), { what: "the browser to be opened" });
    const url = new URL(startPage);
    assert.equal(`${url.origin}${url.pathname}`, `${cloud.origin}/auth/desktop-start`);
    state = url.searchParams.get("oauth_state");
    assert.match(state, /^[0-9a-f-]{36}$/);
  });

  after(async () => {
    await driver?.stop(session);
    await cloud?.close();
    home?.remove();
  });

  test("is refused with another state, and the sign-in it does not answer stays pending", async () => {
    await launchWith(callbackLink(CODE, OTHER_STATE));
    await waitFor(async () => (await linkLines()).length > 0, { what: "the page to handle the link" });
    assert.deepEqual(await linkLines(), ["Ignoring auth deep link with mismatched OAuth state while a newer sign-in is still pending"]);
    assert.deepEqual(exchanges(), []);
    assert.equal(await session.execute(`return localStorage.getItem("halvi_oauth_state")`), state);
    assert.deepEqual(await local("/api/sync/oauth-state"), { pending: true });
  });

  test("with the registered state completes the sign-in in the running instance, once", async () => {
    await launchWith(callbackLink(CODE, state));
    const signedIn = await waitFor(async () => {
      const stored = await local("/api/sync/session");
      return stored.authenticated ? stored : null;
    }, { what: "the data server to hold the session" });
    assert.equal(signedIn.userName, "Ada Lovelace");
    assert.equal(signedIn.email, "ada@example.com");
    assert.match(signedIn.token, /^tok-/);
    assert.equal(exchanges().length, 1);
    assert.deepEqual(exchanges()[0].body, { code: CODE });
    assert.equal(exchanges()[0].cookie, false, "the exchange goes without the browser's credentials");
    await waitFor(async () => !(await pageText()).includes("Continue with Google") && (await pageText()).includes("Ada Lovelace"), {
      what: "the dialog to close and the sidebar to show the user",
    });

    // Both stores let the state go; the same link again, by a launch and by the focus check, is not
    // exchanged a second time. A stale link after it shows when the page has handled them all.
    assert.equal(await session.execute(`return localStorage.getItem("halvi_oauth_state")`), null);
    assert.deepEqual(await local("/api/sync/oauth-state"), { pending: false });
    await launchWith(callbackLink(CODE, state));
    await session.execute(`window.dispatchEvent(new Event("focus"))`);
    await launchWith(callbackLink("late-code", OTHER_STATE));
    await waitFor(async () => (await linkLines()).length > 1, { what: "the page to handle the stale link" });
    assert.deepEqual((await linkLines()).slice(1), ["Ignoring stale auth deep link with no pending OAuth state"]);
    assert.equal(exchanges().length, 1);
    const lines = (await allLines()).join("\n");
    assert.doesNotMatch(lines, new RegExp(`${CODE}|${signedIn.token}`), "neither the code nor the token is logged");
  });
});

describe("a link the application is started with", () => {
  let home, driver, session;
  const link = callbackLink("first-launch-code", OTHER_STATE);

  before(async () => {
    home = temporaryFolder();
    driver = await startDriver({ env: shellEnvironment({ home: home.path }) });
    session = await driver.newSession({ binary: halviBinary, args: ["--automation", link] });
    await session.waitForLoad();
  });

  after(async () => {
    await driver?.stop(session);
    home?.remove();
  });

  test("is the current link the page asks the deep-link plugin for", async () => {
    assert.deepEqual(
      await waitFor(async () => (await session.invoke("plugin:deep-link|get_current")).value, { what: "the current link" }),
      [link],
    );
  });
});
