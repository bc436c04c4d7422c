// A button's tooltip in the real application, on the X display: the group toggle's is the page's
// own, painted beside the button with no window of the engine's, gone at the click, and when the
// pointer comes back it says what the button does now; the sidebar's and the board columns' buttons
// show the page's tooltips too, and a minimized column's offers its expansion.
import assert from "node:assert/strict";
import { after, before, describe, test } from "node:test";
import { childPids, shellEnvironment, temporaryFolder, visibleWindow, waitFor, windowGeometry, xdotool } from "./harness.mjs";
import { screenBox } from "./painted.mjs";
import { click, movePointer, screenshot } from "./screen.mjs";
import { startApplication } from "./webdriver.mjs";

describe("tooltips in the application", () => {
  let home, env, driver, session, call;

  before(async () => {
    home = temporaryFolder();
    env = shellEnvironment({ home: home.path });
    ({ driver, session, call } = await startApplication({ home: home.path, windowRect: { x: 0, y: 0, width: 1200, height: 760 } }));
  });

  after(async () => {
    await driver?.stop(session);
    home?.remove();
  });

  const tipText = () => session.execute(`return document.querySelector('[role="tooltip"]')?.textContent ?? null`);
  // The application's shown windows: an engine tooltip would be one more.
  const shownWindows = (app) => xdotool(env, "search", "--onlyvisible", "--pid", String(app), "").split("\n").length;
  const centreOf = (box) => ({ x: box.x + box.width / 2, y: box.y + box.height / 2 });

  test("the group toggle's tooltip is painted, goes at the click, and comes back as the collapse", async () => {
    const workspaceId = (await call("GET", "/api/workspaces")).workspaces[0].id;
    const projectId = (await call("POST", "/api/projects", { workspaceId, name: "Tips" })).project.id;
    const ids = [];
    for (const title of ["First", "Second"]) ids.push((await call("POST", "/api/captures", { workspaceId, projectId, title, notes: "", status: "ready" })).capture.id);
    const groupId = (await call("POST", "/api/groups", { workspaceId, projectId, captureIds: ids })).group.id;
    await call("PUT", "/api/board-positions", { assignments: [{ type: "group", id: groupId, column: 0, fi: "a0" }] });
    await waitFor(() => session.execute(`return document.querySelector('[data-testid="app-frame"]') !== null`), { timeout: 20_000, what: "the frame" });
    await session.openBoard(projectId);
    const toggleSelector = `[data-card-id="group:${groupId}"] .hv-group-toggle`;
    await waitFor(() => session.execute(`return document.querySelector(arguments[0]) !== null`, [toggleSelector]), { timeout: 20_000, what: "the group card" });

    const [app] = childPids(driver.child.pid);
    const mainWindow = await visibleWindow(env, app, "Halvi");
    const window = windowGeometry(env, mainWindow);
    const windowsAtRest = shownWindows(app);

    const centre = centreOf(await screenBox(session, env, mainWindow, toggleSelector));
    movePointer(centre.x - 30, centre.y + 40);
    movePointer(centre.x, centre.y);
    await waitFor(async () => (await tipText()) === "Expand group", { what: "the page's tooltip" });
    // The tooltip's dark box with its light text, painted on the display.
    const tip = await screenBox(session, env, mainWindow, '[role="tooltip"]');
    await waitFor(() => screenshot().count(tip, [44, 37, 32]) > tip.width * tip.height * 0.3, { what: "the tooltip painted" });
    screenshot().save("tooltip-expand-group.png", { x: window.x, y: window.y, width: 600, height: 400 });
    assert.equal(shownWindows(app), windowsAtRest, "no tooltip window of the engine");

    click(centre.x, centre.y);
    await waitFor(() => session.execute(`return document.querySelector(arguments[0])?.getAttribute("aria-label")`, [toggleSelector]).then((label) => label === "Collapse group"), {
      what: "the group expanded",
    });
    await waitFor(async () => (await tipText()) === null, { what: "the tooltip gone" });
    await waitFor(() => screenshot().count(tip, [44, 37, 32]) < tip.width * tip.height * 0.05, { what: "the tooltip gone from the display" });
    assert.equal(shownWindows(app), windowsAtRest, "no tooltip window of the engine after the click");

    movePointer(centre.x - 30, centre.y + 40);
    const again = centreOf(await screenBox(session, env, mainWindow, toggleSelector));
    movePointer(again.x, again.y);
    await waitFor(async () => (await tipText()) === "Collapse group", { what: "the collapse offered" });
  });

  test("the sidebar's and the columns' buttons show the page's tooltip, and a minimized column offers its expansion", async () => {
    const workspaceId = (await call("GET", "/api/workspaces")).workspaces[0].id;
    const projectId = (await call("POST", "/api/projects", { workspaceId, name: "Columns" })).project.id;
    const assignments = [];
    for (const [column, title] of ["West", "East"].entries()) {
      const id = (await call("POST", "/api/captures", { workspaceId, projectId, title, notes: "", status: "ready" })).capture.id;
      assignments.push({ type: "capture", id, column, fi: "a0" });
    }
    await call("PUT", "/api/board-positions", { assignments });
    await session.openBoard(projectId);
    await waitFor(() => session.execute(`return document.querySelectorAll(".hv-column-button").length >= 4`), { timeout: 20_000, what: "the columns' buttons" });

    const [app] = childPids(driver.child.pid);
    const mainWindow = await visibleWindow(env, app, "Halvi");
    const windowsAtRest = shownWindows(app);
    const hover = async (selector, label) => {
      const centre = centreOf(await screenBox(session, env, mainWindow, selector));
      movePointer(centre.x + 40, centre.y + 60);
      await waitFor(async () => (await tipText()) === null, { what: `no tooltip before ${label}` });
      movePointer(centre.x, centre.y);
      await waitFor(async () => (await tipText()) === label, { what: `the page's tooltip "${label}"` });
      assert.equal(shownWindows(app), windowsAtRest, `no tooltip window of the engine beside "${label}"`);
      return centre;
    };

    for (const [selector, label] of [
      ['button[aria-label="Go back"]', "Go back"],
      ['button[aria-label="Go forward"]', "Go forward"],
      ['.hv-column-button[aria-label="Remove column"]', "Remove column"],
    ]) {
      await hover(selector, label);
    }
    const minimize = await hover('.hv-column-button[aria-label="Minimize column"]', "Minimize column");
    click(minimize.x, minimize.y);
    await waitFor(() => session.execute(`return document.querySelector(".hv-column-header--collapsed") !== null`), { what: "the column minimized" });
    await waitFor(async () => (await tipText()) === null, { what: "the tooltip gone at the click" });
    assert.equal(shownWindows(app), windowsAtRest, "no tooltip window of the engine after the click");
    const expand = await session.execute(`return document.querySelector(".hv-column-header--collapsed").getAttribute("aria-label")`);
    assert.match(expand, /^Expand /);
    await hover(".hv-column-header--collapsed", expand);
  });
});
