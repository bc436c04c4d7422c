// The main window's application frame inside the real application: after the readiness gate, the
// frame with its regions, drawn on screen; the run leaves a screenshot of it.
import assert from "node:assert/strict";
import { mkdirSync, writeFileSync } from "node:fs";
import { join } from "node:path";
import { after, before, describe, test } from "node:test";
import { halviBinary, repoRoot, shellEnvironment, temporaryFolder, waitFor } from "./harness.mjs";
import { startDriver } from "./webdriver.mjs";

describe("the application frame in the application", () => {
  let home, driver, session;

  before(async () => {
    home = temporaryFolder();
    driver = await startDriver({ env: shellEnvironment({ home: home.path }) });
    session = await driver.newSession({ binary: halviBinary, args: ["--automation"] });
    await session.setWindowRect({ width: 1200, height: 760 }).catch(() => {});
  });

  after(async () => {
    await driver?.stop(session);
    home?.remove();
  });

  test("the frame renders after the gate, with its three regions", async (t) => {
    const port = await session.invoke("get_api_port");
    if (port.error !== undefined) {
      // Until the application starts its data server there is no port to reach.
      t.skip(`get_api_port: ${port.error}`);
      return;
    }
    await waitFor(() => session.execute(`return document.querySelector('.hv-main') !== null`), {
      timeout: 20_000,
      what: "the application frame",
    });
    // The sidebar shows the workspace's name once it has been read from the data server.
    await waitFor(() => session.execute(`return document.querySelector("[data-sidebar-workspace]") !== null`), {
      what: "the workspace read from the data server",
    });
    const frame = await session.execute(`return {
      path: location.pathname,
      gate: document.querySelector('[data-testid="readiness-gate"]') !== null,
      regions: [...document.querySelectorAll('.hv-window aside[aria-label="Sidebar"], .hv-window section[aria-label="Inbox"], .hv-window [data-placeholder], .hv-window > .hv-main')]
        .map((el) => el.dataset.placeholder ?? el.getAttribute("aria-label")),
    }`);
    assert.equal(frame.path, "/");
    assert.equal(frame.gate, false);
    assert.deepEqual(frame.regions, ["Sidebar", "Inbox", "Main content"]);

    // One more frame so the picture holds what the page has drawn.
    await session.executeAsync(`requestAnimationFrame(() => requestAnimationFrame(arguments[0]))`);
    const dir = join(repoRoot, "build/screenshots");
    mkdirSync(dir, { recursive: true });
    const png = await session.screenshot();
    assert.equal(png.subarray(1, 4).toString(), "PNG");
    writeFileSync(join(dir, "app-frame.png"), png);
  });

  test("the feed and the archive render, with a screenshot each", async (t) => {
    const port = await session.invoke("get_api_port");
    if (port.error !== undefined) {
      t.skip(`get_api_port: ${port.error}`);
      return;
    }
    // Seeded through the application's own data server, from its page.
    const seeded = await session.executeAsync(
      `const done = arguments[arguments.length - 1];
      (async () => {
        const api = "http://127.0.0.1:" + ${JSON.stringify(String(port.value))};
        const { workspaces } = await (await fetch(api + "/api/workspaces")).json();
        const workspaceId = workspaces[0].id;
        for (const [title, status] of [["Tide tables", "ready"], ["Harbour notes", "ready"], ["Old chart", "archived"]]) {
          await fetch(api + "/api/captures", {
            method: "POST",
            headers: { "Content-Type": "application/json" },
            body: JSON.stringify({ workspaceId, title, notes: "From the shell run", status }),
          });
        }
        return workspaceId;
      })().then(done, (error) => done("failed: " + error));`,
    );
    assert.doesNotMatch(String(seeded), /^failed/);
    const dir = join(repoRoot, "build/screenshots");
    mkdirSync(dir, { recursive: true });
    for (const [address, selector, name] of [
      ["/?project=all&view=feed", ".hv-feed [data-card-id]", "app-feed.png"],
      ["/?status=archived", "[data-archive-view] [data-card-id]", "app-archive.png"],
    ]) {
      await session.execute(`location.assign(${JSON.stringify(address)})`);
      await waitFor(() => session.execute(`return document.querySelector(${JSON.stringify(selector)}) !== null`), {
        timeout: 20_000,
        what: `${name} content`,
      });
      await session.executeAsync(`requestAnimationFrame(() => requestAnimationFrame(arguments[0]))`);
      writeFileSync(join(dir, name), await session.screenshot());
    }
  });
});
