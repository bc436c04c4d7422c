// The command palette in the real application, by real keys: a word a capture holds, typed into the
// palette, and Enter once its result has come opens that capture, with no arrow key pressed.
import assert from "node:assert/strict";
import { after, before, describe, test } from "node:test";
import { childPids, shellEnvironment, temporaryFolder, visibleWindow, waitFor, xKeys } from "./harness.mjs";
import { pressKey } from "./screen.mjs";
import { startApplication } from "./webdriver.mjs";

describe("the command palette in the application", () => {
  let home, env, driver, session, call, keys;

  before(async () => {
    home = temporaryFolder();
    keys = xKeys();
    env = shellEnvironment({ home: home.path });
    ({ driver, session, call } = await startApplication({ home: home.path, windowRect: { x: 0, y: 0, width: 1200, height: 760 } }));
  });

  after(async () => {
    await driver?.stop(session);
    keys?.remove();
    home?.remove();
  });

  test("Enter opens the result of the typed word", async () => {
    const workspaceId = (await call("GET", "/api/workspaces")).workspaces[0].id;
    const projectId = (await call("POST", "/api/projects", { workspaceId, name: "Harbour" })).project.id;
    const found = (await call("POST", "/api/captures", { workspaceId, projectId, title: "Quokka census notes", notes: "", status: "ready" })).capture;
    await waitFor(() => session.execute(`return document.querySelector('[data-testid="app-frame"]') !== null`), { timeout: 20_000, what: "the frame" });
    await session.openBoard(projectId);
    await waitFor(() => session.execute(`return document.querySelector("[data-column-index]") !== null`), { timeout: 20_000, what: "the board" });

    const [app] = childPids(driver.child.pid);
    await visibleWindow(env, app, "Halvi");
    keys.press(app, "ctrl+k", "Halvi");
    await waitFor(() => session.execute(`return document.activeElement?.getAttribute("placeholder") === "Jump to project, capture, or action..."`), {
      what: "the palette's input",
    });
    for (const letter of "quokka") pressKey(letter);
    // Enter as soon as the result is shown, as the footer's "↵ open" invites.
    await waitFor(() => session.execute(`return document.querySelector('[data-result-id="${found.id}"]') !== null`), { what: "the result" });
    pressKey("Return");
    await waitFor(async () => new URL(await session.url()).searchParams.get("capture") === found.id, { what: "the capture opened" });
  });
});
