// The real application under Xvfb, driven through WebKitWebDriver: what its page is served as, what the
// policy lets run, what the page may reach, and who may use the page bridge.
import assert from "node:assert/strict";
import { after, before, describe, test } from "node:test";
import { mkdirSync, writeFileSync } from "node:fs";
import { join } from "node:path";
import { halviBinary, shellEnvironment, startLoopbackServer, temporaryFolder, waitFor } from "./harness.mjs";
import { startDriver } from "./webdriver.mjs";

const FRAME_PAGE = "<!doctype html><title>elsewhere</title><p>another origin</p>";
// Where an earlier run left the main window.
const SAVED_MAIN = { x: 60, y: 40, width: 1200, height: 760, maximized: false, visible: true, decorated: true, fullscreen: false };

describe("the main window's page", () => {
  let home, loopback, driver, session;

  before(async () => {
    home = temporaryFolder();
    mkdirSync(join(home.path, ".halvi"));
    writeFileSync(join(home.path, ".halvi", ".window-state.json"), JSON.stringify({ main: SAVED_MAIN }));
    loopback = await startLoopbackServer({
      "/ping": { body: "pong", headers: { "Access-Control-Allow-Origin": "*" } },
      "/frame.html": { body: FRAME_PAGE, type: "text/html" },
      // Longer than what the web view reads of an answer before it decides whether to show it.
      "/elsewhere.html": { body: FRAME_PAGE + " ".repeat(4096), type: "text/html", held: true },
    });
    driver = await startDriver({ env: shellEnvironment({ home: home.path }) });
    session = await driver.newSession({ binary: halviBinary, args: ["--automation"] });
    await session.waitForLoad();
  });

  after(async () => {
    await driver?.stop(session);
    await loopback?.close();
    home?.remove();
  });

  test("is served from the asset scheme with the product's title", async () => {
    const url = await session.url();
    assert.match(url, /^halvi-app:\/\/localhost\//);
    assert.equal(await session.execute("return document.title"), "Halvi");
  });

  test("opens where the window state left it, and no smaller than its minimum", async () => {
    // The window keeps its saved size; the menu bar inside it takes its share of the height.
    const [width, height, x, y] = await session.execute("return [outerWidth, outerHeight, screenX, screenY]");
    assert.deepEqual({ width, height, x, y }, { width: SAVED_MAIN.width, height: SAVED_MAIN.height, x: SAVED_MAIN.x, y: SAVED_MAIN.y });
    const rect = await session.setWindowRect({ width: 600, height: 400 });
    assert.ok(rect.width >= 1024 && rect.height >= 640, JSON.stringify(rect));
  });

  test("runs no inline script whose hash the policy lacks", async () => {
    // An inline script runs as it is added, so by the policy's report it has run or never will.
    const result = await session.executeAsync(`const done = arguments[0];
      document.addEventListener("securitypolicyviolation", (e) => done({ ran: window.__halviInlineRan === true, violation: e.violatedDirective }), { once: true });
      const script = document.createElement("script");
      script.textContent = "window.__halviInlineRan = true;";
      document.head.appendChild(script);`);
    assert.equal(result.ran, false);
    assert.match(result.violation ?? "", /^script-src/);
  });

  test("fetches from an http server on 127.0.0.1", async () => {
    const result = await session.executeAsync(
      `const done = arguments[1];
      fetch(arguments[0] + "/ping").then((r) => r.text()).then(done, (e) => done("failed: " + e));`,
      [loopback.origin],
    );
    assert.equal(result, "pong");
    assert.equal(loopback.requests.find((r) => r.url === "/ping")?.origin, "halvi-app://localhost");
  });

  test("has the bridge, whose events reach listeners and whose key stays hidden", async () => {
    const result = await session.executeAsync(`const done = arguments[0];
      const shell = window.__HALVI_SHELL__;
      const members = Object.getOwnPropertyNames(shell).sort();
      shell.listen("e2e-ping", (event) => done({ members, event, source: String(shell.invoke) }))
        .then(() => shell.emit("e2e-ping", { n: 1 }))
        .catch((e) => done({ error: String(e) }));`);
    assert.deepEqual(result.members, ["emit", "invoke", "listen"]);
    assert.equal(result.event.event, "e2e-ping");
    assert.deepEqual(result.event.payload, { n: 1 });
    assert.equal(typeof result.event.id, "number");
    assert.doesNotMatch(result.source, /[0-9a-f]{64}/);
  });

  test("answers unknown commands as not found", async () => {
    const result = await session.executeAsync(`const done = arguments[0];
      window.__HALVI_SHELL__.invoke("no_such_command").then((v) => done({ value: v }), (e) => done({ error: e }));`);
    assert.deepEqual(result, { error: "Command no_such_command not found" });
  });

  test("refuses a message without the key or with a wrong one, and runs nothing", async () => {
    // The bridge's own emit after the refused ones: events arrive in order, so a forged one that had
    // been let through would be heard before it.
    const result = await session.executeAsync(`const done = arguments[0];
      const shell = window.__HALVI_SHELL__;
      const heard = [];
      let replies = null;
      const post = (message) => window.webkit.messageHandlers.halvi.postMessage(JSON.stringify(message)).then(JSON.parse);
      const args = { event: "e2e-forged", payload: { from: "forged" } };
      shell.listen("e2e-forged", (event) => {
        heard.push(event.payload.from);
        if (event.payload.from === "bridge") done({ replies, heard });
      })
        .then(() => Promise.all([
          post({ command: "plugin:event|emit", args }),
          post({ key: "0".repeat(64), command: "plugin:event|emit", args }),
          post({ key: "", command: "get_app_version", args: {} }),
        ]))
        .then((answers) => {
          replies = answers;
          return shell.emit("e2e-forged", { from: "bridge" });
        })
        .catch((e) => done({ error: String(e) }));`);
    assert.deepEqual(result.heard, ["bridge"]);
    assert.equal(result.replies.length, 3);
    for (const reply of result.replies) {
      assert.equal(reply.ok, false);
      assert.match(reply.error, /invoke key/);
    }
  });

  test("gives a frame of another origin nothing it can invoke", async () => {
    // An opaque-origin frame (sandboxed srcdoc) loads under the policy; a loopback page is kept out
    // by frame-src altogether, which the policy reports before any request could go.
    await session.executeAsync(
      `const done = arguments[1];
      const seen = { reported: false, loaded: false };
      const note = (what) => {
        seen[what] = true;
        if (seen.reported && seen.loaded) done();
      };
      document.addEventListener("securitypolicyviolation", (e) => e.violatedDirective.startsWith("frame-src") && note("reported"));
      const blocked = document.createElement("iframe");
      blocked.src = arguments[0] + "/frame.html";
      document.body.appendChild(blocked);
      const frame = document.createElement("iframe");
      frame.sandbox = "allow-scripts";
      frame.srcdoc = "<!doctype html><p>sandboxed</p>";
      frame.onload = () => note("loaded");
      document.body.appendChild(frame);`,
      [loopback.origin],
    );
    await session.switchToFrame(1);
    try {
      const inFrame = await session.executeAsync(`const done = arguments[0];
        let parentShell = "unreachable";
        try { parentShell = typeof window.parent.__HALVI_SHELL__; } catch {}
        const handler = window.webkit && window.webkit.messageHandlers && window.webkit.messageHandlers.halvi;
        const message = JSON.stringify({ command: "plugin:event|emit", args: { event: "e2e-from-frame" } });
        handler.postMessage(message).then(JSON.parse).then(
          (reply) => done({ own: typeof window.__HALVI_SHELL__, parentShell, reply }),
          (e) => done({ own: typeof window.__HALVI_SHELL__, parentShell, reply: { ok: false, error: String(e) } }));`);
      assert.equal(inFrame.own, "undefined");
      assert.equal(inFrame.parentShell, "unreachable");
      // The frame can post to the handler, but without the key nothing runs.
      assert.equal(inFrame.reply.ok, false);
      assert.match(inFrame.reply.error, /invoke key/);
    } finally {
      await session.switchToTop();
    }
    assert.equal(loopback.requests.some((r) => r.url === "/frame.html"), false);
  });

  test("stays on the asset scheme when the page navigates away and opens no windows", async () => {
    const opened = await session.execute(
      `const w = window.open(arguments[0] + "/elsewhere.html"); location.href = arguments[0] + "/elsewhere.html"; return w === null;`,
      [loopback.origin],
    );
    assert.equal(opened, true);
    // The page lets go of the other origin's answer once the shell refuses to show it.
    await waitFor(() => loopback.requests.some((r) => r.url === "/elsewhere.html" && r.dropped), { what: "the other origin's answer dropped" });
    assert.match(await session.url(), /^halvi-app:\/\/localhost\//);
    assert.equal(await session.execute("return typeof window.__HALVI_SHELL__"), "object");
  });
});
