// The board model in Chromium with the real data server: a test-only page (fixtures/board) mounts
// it inside the data and navigation providers and hands its operations to the test.
import assert from "node:assert/strict";
import { after, before, describe, test } from "node:test";
import {
  dataServerApi,
  launchBrowser,
  newTestPage,
  screenshotPath,
  startDataServer,
  startFixturePage,
  until as untilTrue,
  untilPageState,
} from "./harness.mjs";

let site, dataServer, browser, api, call;
const seeded = {};

async function createCapture(workspaceId, projectId, title) {
  const form = new FormData();
  form.append("title", title);
  form.append("workspaceId", workspaceId);
  form.append("projectId", projectId);
  form.append("status", "ready");
  return (await call("POST", "/api/captures", form)).capture;
}

// The board's own routes come with a later part of the data server; until then the checks that
// need them say so and skip.
async function serves(method, path, body) {
  const init = { method };
  if (body !== undefined) Object.assign(init, { body: JSON.stringify(body), headers: { "content-type": "application/json" } });
  const response = await fetch(api + path, init);
  await response.arrayBuffer();
  return response.status !== 404 && response.status !== 405;
}

before(async () => {
  site = await startFixturePage("board");
  dataServer = await startDataServer({ allowedOrigins: [site.origin] });
  ({ api, call } = dataServerApi(dataServer.port));
  browser = await launchBrowser();

  seeded.workspace = (await call("POST", "/api/workspaces", { name: "Studio" })).workspace.id;
  seeded.project = (await call("POST", "/api/projects", { workspaceId: seeded.workspace, name: "Essays" })).project.id;
  // More than one page of 100.
  for (let n = 1; n <= 130; n += 1) await createCapture(seeded.workspace, seeded.project, `Note ${n}`);
  seeded.layoutRoute = await serves("GET", `/api/board-layout?workspaceId=${seeded.workspace}&projectId=${seeded.project}`);
  seeded.positionsRoute = await serves("PUT", "/api/board-positions", { assignments: [] });
});

after(async () => {
  await browser?.close();
  await dataServer?.stop();
  await site?.close();
});

async function openBoard() {
  const { context, page, problems } = await newTestPage(browser, { apiPort: dataServer.port });
  await page.goto(site.origin + "/");
  await page.getByTestId("workspace-Studio").click();
  await page.getByTestId("project-Essays").click();
  await until(page, (s) => s.project === seeded.project && s.view === "board" && s.capturesLoaded, "the Essays board");
  return { context, page, problems };
}

// The board's waits allow longer than the harness's default.
const until = (page, check, what, timeout = 8000) => untilPageState(page, check, what, timeout);

describe("board model", () => {
  test("a board loads every page of its captures", async () => {
    const { context, page, problems } = await openBoard();
    await until(page, (s) => s.loadedCount === 130, "all 130 captures loaded");
    assert.deepEqual(problems, []);
    await context.close();
  });

  test("column operations survive a reload", async (t) => {
    if (!seeded.layoutRoute) {
      t.skip("the data server does not serve /api/board-layout yet; this runs once it does");
      return;
    }
    const { context, page, problems } = await openBoard();
    await until(page, (s) => s.columnCount === 4, "the default four columns");
    await page.evaluate(() => {
      window.__board.renameColumn(0, "Drafts");
      window.__board.renameColumn(1, "Sources");
    });
    await until(page, (s) => s.columnNames[1] === "Sources", "two names");
    await page.evaluate(() => window.__board.addBoardSlot());
    await until(page, (s) => s.columnCount === 5, "a fifth column");
    await page.evaluate(() => window.__board.reorderColumns(0, 2));
    await until(page, (s) => s.columnNames[2] === "Drafts", "Drafts moved to the third place");
    await page.evaluate(() => window.__board.removeBoardSlot(3));
    const expected = await until(page, (s) => s.columnCount === 4, "the fourth column removed");
    assert.deepEqual(expected.columnNames.slice(0, 3), ["Sources", "", "Drafts"]);
    // The reload reads what the data server holds, so the last save must have reached it.
    const layoutPath = `/api/board-layout?workspaceId=${seeded.workspace}&projectId=${seeded.project}`;
    await untilTrue(async () => {
      const { layout } = await call("GET", layoutPath);
      return layout.columnCount === 4 && layout.columnNames.slice(0, 3).join() === "Sources,,Drafts";
    }, "the layout saved");

    await page.reload();
    await page.getByTestId("project-Essays").click();
    const reloaded = await until(page, (s) => s.project === seeded.project && s.columnCount === 4 && s.columnNames.length > 0, "the layout after a reload");
    assert.deepEqual(reloaded.columnNames.slice(0, 3), ["Sources", "", "Drafts"]);
    await page.screenshot({ path: screenshotPath("board-columns-reloaded") });
    assert.deepEqual(problems, []);
    await context.close();
  });

  test("a move made just before the page goes away is saved", async (t) => {
    if (!seeded.positionsRoute) {
      t.skip("the data server does not serve /api/board-positions yet; this runs once it does");
      return;
    }
    const { context, page, problems } = await openBoard();
    await until(page, (s) => s.loadedCount === 130, "all captures");
    const target = (await call("GET", `/api/captures?workspaceId=${seeded.workspace}&projectId=${seeded.project}&limit=1`)).captures[0].id;
    await page.evaluate((id) => window.__board.addCaptureToSlotColumn(id, 1, "top"), target);
    // Well inside the quiet period: only the save sent as the page goes can carry it.
    await page.reload();
    // The page that reloads knows nothing of the move, so only the save sent as the page went can store it.
    await untilTrue(async () => {
      const { captures } = await call("GET", `/api/captures?workspaceId=${seeded.workspace}&projectId=${seeded.project}&limit=200`);
      return captures.find((c) => c.id === target)?.boardColumn === 1;
    }, "the move saved");
    assert.deepEqual(problems, []);
    await context.close();
  });
});
