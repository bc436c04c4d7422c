// A board of more than one page of captures (a page is 100) in the real application: opened from
// the sidebar, restored at start from the remembered project, a page started on its address, and a
// capture beyond the first page opened by its address. Every one of its captures is on the board.
import assert from "node:assert/strict";
import { after, before, describe, test } from "node:test";
import { childPids, shellEnvironment, temporaryFolder, waitFor } from "./harness.mjs";
import { startDriver, startSession } from "./webdriver.mjs";

const CAPTURES = 150;
const COLUMNS = 3;
const DIGITS = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz";

describe("a board of more than one page in the application", () => {
  let home, driver, session, call, workspaceId, projectId, ids;

  // Each start has a data server on a port of its own.
  const start = async () => {
    ({ session, call } = await startSession(driver, { windowRect: { x: 0, y: 0, width: 1200, height: 760 } }));
  };
  // The session ends once the application is reaped: a launch beside a half-ended one would hand
  // itself over to it.
  const restart = async () => {
    await session.end();
    session = null;
    await waitFor(() => childPids(driver.child.pid).length === 0, { timeout: 30_000, what: "the application to end" });
    await start();
  };

  // The column headers count the board's items: the cards themselves are windowed.
  const boardCount = () =>
    session.execute(`return [...document.querySelectorAll("[data-column-count]")].reduce((sum, count) => sum + Number(count.textContent), 0)`);
  const allOnBoard = async (what) => {
    let count;
    await waitFor(async () => (count = await boardCount()) === CAPTURES, { timeout: 30_000, what: `${CAPTURES} captures on the board ${what}` }).catch((error) => {
      error.message += ` (the board shows ${count})`;
      throw error;
    });
  };

  before(async () => {
    home = temporaryFolder();
    driver = await startDriver({ env: shellEnvironment({ home: home.path }) });
    await start();
    workspaceId = (await call("GET", "/api/workspaces")).workspaces[0].id;
    projectId = (await call("POST", "/api/projects", { workspaceId, name: "Deep board" })).project.id;
    ids = [];
    for (let i = 0; i < CAPTURES; i++) {
      ids.push((await call("POST", "/api/captures", { workspaceId, projectId, title: `Placed ${i}`, notes: "", status: "ready" })).capture.id);
    }
    // Valid order keys of a three-character integer part, ascending with i.
    const fi = (i) => `b${DIGITS[Math.floor(i / DIGITS.length)]}${DIGITS[i % DIGITS.length]}`;
    await call("PUT", "/api/board-positions", { assignments: ids.map((id, i) => ({ type: "capture", id, column: i % COLUMNS, fi: fi(i) })) });
    await call("PUT", "/api/board-layout", { workspaceId, projectId, columnCount: COLUMNS, columnNames: [] });
  });

  after(async () => {
    await driver?.stop(session);
    home?.remove();
  });

  test("opened from the sidebar, restored at start from the remembered project, and loaded with its address", async () => {
    await waitFor(() => session.execute(`return document.querySelector('[data-testid="app-frame"]') !== null`), { timeout: 20_000, what: "the frame" });
    await session.execute(`location.reload()`);
    // The sidebar may draw its rows again as the reloaded page's lists arrive, so a row found a
    // moment before the click can be gone by then: it is looked up again until a click lands.
    await waitFor(
      async () => {
        const row = await session.execute(`return [...document.querySelectorAll("button, a")].find((element) => element.textContent.trim() === "Deep board") ?? null`);
        if (row === null) return false;
        return session.clickElement(Object.values(row)[0]).then(() => true, (error) => (/stale element/.test(error.message) ? false : Promise.reject(error)));
      },
      { timeout: 20_000, what: "a click on the project in the sidebar" },
    );
    await allOnBoard("opened from the sidebar");
    await waitFor(async () => new URL(await session.url()).searchParams.get("project") === projectId, { what: "the project in the address" });

    // The remembered project, with an address that names no place.
    await restart();
    await allOnBoard("restored from the remembered project");

    // A page started on the board's address, as a link to it starts one.
    await session.openBoard(projectId);
    await allOnBoard("loaded with its address");
    await restart();
    await allOnBoard("restored again after that");
  });

  test("a capture beyond the first page opens by its address", async () => {
    const last = ids.at(-1);
    await session.execute(`location.assign("/?" + new URLSearchParams({ project: arguments[0], view: "board", capture: arguments[1] }))`, [projectId, last]);
    await waitFor(() => session.execute(`return document.querySelector('[data-detail-phase="open"]') !== null`), { timeout: 20_000, what: "the detail open" });
    await allOnBoard("under the detail");
    // Two frames after every list has come, the address still names the capture.
    await session.executeAsync(`requestAnimationFrame(() => requestAnimationFrame(arguments[0]))`);
    const address = new URL(await session.url());
    assert.equal(address.searchParams.get("capture"), last);
  });
});
