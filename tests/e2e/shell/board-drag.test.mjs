// A card dragged by hand on the board of the real application: pressed, moved past the drag
// threshold and across to another column with the pointer (XTest), it lands there, and it is still
// there after the application starts again.
import assert from "node:assert/strict";
import { after, before, describe, test } from "node:test";
import { childPids, shellEnvironment, sleep, temporaryFolder, visibleWindow, waitFor, windowGeometry, xdotool } from "./harness.mjs";
import { startDriver, startSession } from "./webdriver.mjs";

describe("a card dragged on the board of the application", () => {
  let home, env, driver, session;

  before(async () => {
    home = temporaryFolder();
    env = shellEnvironment({ home: home.path });
    driver = await startDriver({ env });
  });

  after(async () => {
    await driver?.stop(session);
    home?.remove();
  });

  const openSession = async () => {
    let call;
    ({ session, call } = await startSession(driver, { windowRect: { x: 0, y: 0, width: 1200, height: 760 } }));
    return call;
  };
  const columnOf = (id) =>
    session.execute(`return document.querySelector('[data-card-wrapper-id="${id}"]')?.closest("[data-column-index]")?.dataset.columnIndex ?? null`);

  test("lands in the other column and stays there after a restart", async () => {
    const call = await openSession();
    const workspaceId = (await call("GET", "/api/workspaces")).workspaces[0].id;
    const projectId = (await call("POST", "/api/projects", { workspaceId, name: "Drag by hand" })).project.id;
    const ids = [];
    for (let i = 0; i < 6; i++) ids.push((await call("POST", "/api/captures", { workspaceId, projectId, title: `Card ${i}`, notes: "", status: "ready" })).capture.id);
    await call("PUT", "/api/board-positions", { assignments: ids.map((id, i) => ({ type: "capture", id, column: i % 3, fi: `a${i}` })) });
    await call("PUT", "/api/board-layout", { workspaceId, projectId, columnCount: 3, columnNames: [] });
    const showBoard = async () => {
      await waitFor(() => session.execute(`return document.querySelector('[data-testid="app-frame"]') !== null`), { timeout: 20_000, what: "the application frame" });
      await session.openBoard(projectId);
      await waitFor(() => session.execute(`return document.querySelectorAll("[data-column-index] .hv-board-card").length === 6`), {
        timeout: 20_000,
        what: "six cards on the board",
      });
    };
    await showBoard();
    const [dragged, , target] = ids;
    assert.equal(await columnOf(dragged), "0");

    // Screen points: the page's origin on the screen plus its own coordinates.
    const [app] = childPids(driver.child.pid);
    const window = windowGeometry(env, await visibleWindow(env, app, "Halvi"));
    const box = (id) => session.execute(`const r = document.querySelector('[data-card-wrapper-id="${id}"] .hv-board-card').getBoundingClientRect(); return { x: r.left, y: r.top, width: r.width, height: r.height };`);
    // The page sits at the bottom of the window, below whatever bar the window has above it.
    const top = window.y + window.height - (await session.execute("return innerHeight"));
    const source = await box(dragged);
    const goal = await box(target);
    const from = { x: window.x + Math.round(source.x + source.width / 2), y: top + Math.round(source.y + Math.min(20, source.height / 2)) };
    // Just inside the target's top edge: a drop before it, not onto it.
    const to = { x: window.x + Math.round(goal.x + goal.width / 2), y: top + Math.round(goal.y + 4) };

    xdotool(env, "mousemove", "--sync", String(from.x), String(from.y));
    xdotool(env, "mousedown", "1");
    for (let step = 1; step <= 4; step += 1) {
      xdotool(env, "mousemove", "--sync", String(from.x + step * 6), String(from.y + step * 3));
      await sleep(60);
    }
    for (let step = 1; step <= 12; step += 1) {
      const x = Math.round(from.x + ((to.x - from.x) * step) / 12);
      const y = Math.round(from.y + ((to.y - from.y) * step) / 12);
      xdotool(env, "mousemove", "--sync", String(x), String(y));
      await sleep(60);
    }
    await waitFor(() => session.execute(`return document.querySelector(".hv-board-drop-placeholder") !== null`), { what: "the drop placeholder" });
    xdotool(env, "mouseup", "1");

    await waitFor(async () => (await columnOf(dragged)) === "2", { what: "the card in the third column" });
    const stored = async () =>
      (await call("GET", `/api/captures?workspaceId=${workspaceId}&projectId=${projectId}&limit=100`)).captures.find((c) => c.id === dragged)?.boardColumn;
    await waitFor(async () => (await stored()) === 2, { timeout: 20_000, what: "the new column saved" });

    await session.end();
    session = null;
    // Ended means reaped by the driver: a process whose first thread is a zombie may still hold its
    // instance lock and socket in other threads, and a launch then would hand itself over to it.
    await waitFor(() => childPids(driver.child.pid).length === 0, { timeout: 30_000, what: "the application to end" });
    await openSession();
    await showBoard();
    assert.equal(await columnOf(dragged), "2");
  });
});
