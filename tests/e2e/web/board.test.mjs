// The board model in Chromium with the real data server: a test-only page (fixtures/board) mounts
// it inside the data and navigation providers and hands its operations to the test.
import assert from "node:assert/strict";
import { readFile } from "node:fs/promises";
import { createServer } from "node:http";
import { createRequire } from "node:module";
import { extname, join, normalize } from "node:path";
import { after, before, describe, test } from "node:test";
import { installTestBridge, launchBrowser, repoRoot, screenshotPath, sleep, startDataServer, temporaryFolder } from "./harness.mjs";

const fixtureRoot = join(repoRoot, "tests/e2e/web/fixtures/board");
const fixturesDir = join(repoRoot, "tests/e2e/web/fixtures") + "/";
const webRequire = createRequire(join(repoRoot, "web/package.json"));

// Builds the fixture page with the web UI's own Vite; its bare imports resolve from web/.
async function buildFixture(outDir) {
  const { build } = await import(webRequire.resolve("vite"));
  const react = (await import(webRequire.resolve("@vitejs/plugin-react"))).default;
  const bareFromWeb = {
    name: "bare-imports-from-web",
    enforce: "pre",
    resolveId(id, importer) {
      if (!importer?.startsWith(fixturesDir) || /^[./\0]/.test(id)) return null;
      return this.resolve(id, join(repoRoot, "web/index.html"), { skipSelf: true });
    },
  };
  await build({
    root: fixtureRoot,
    configFile: false,
    logLevel: "warn",
    plugins: [bareFromWeb, react()],
    build: { outDir, emptyOutDir: true },
  });
}

const types = { ".html": "text/html", ".js": "text/javascript", ".css": "text/css" };

async function serveFolder(folder) {
  const server = createServer(async (request, response) => {
    const path = normalize(decodeURIComponent(request.url.split(/[?#]/)[0])).replace(/^(\.\.[/\\])+/, "");
    const file = path.startsWith("/assets/") ? join(folder, path) : join(folder, "index.html");
    try {
      const body = await readFile(file);
      response.writeHead(200, { "content-type": types[extname(file)] ?? "application/octet-stream", "cache-control": "no-store" });
      response.end(body);
    } catch {
      response.writeHead(404).end();
    }
  });
  await new Promise((r) => server.listen(0, "127.0.0.1", r));
  return { origin: `http://127.0.0.1:${server.address().port}`, close: () => new Promise((r) => server.close(r)) };
}

let out, site, dataServer, browser, api;
const seeded = {};

async function call(method, path, body) {
  const init = { method };
  if (body instanceof FormData) init.body = body;
  else if (body !== undefined) Object.assign(init, { body: JSON.stringify(body), headers: { "content-type": "application/json" } });
  const response = await fetch(api + path, init);
  const payload = await response.json().catch(() => null);
  if (!response.ok) throw new Error(`${method} ${path}: ${response.status} ${JSON.stringify(payload)}`);
  return payload;
}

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
  out = temporaryFolder("halvi-web-e2e-board-");
  await buildFixture(out.path);
  site = await serveFolder(out.path);
  dataServer = await startDataServer({ allowedOrigins: [site.origin] });
  api = `http://127.0.0.1:${dataServer.port}`;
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
  out?.remove();
});

async function openBoard() {
  const context = await browser.newContext({ viewport: { width: 1000, height: 700 } });
  await installTestBridge(context, { apiPort: dataServer.port });
  const page = await context.newPage();
  const problems = [];
  page.on("pageerror", (error) => problems.push(String(error)));
  await page.goto(site.origin + "/");
  await page.getByTestId("workspace-Studio").click();
  await page.getByTestId("project-Essays").click();
  await until(page, (s) => s.project === seeded.project && s.view === "board" && s.capturesLoaded, "the Essays board");
  return { context, page, problems };
}

const readState = async (page) => JSON.parse(await page.getByTestId("state").textContent());

async function until(page, check, what, timeout = 8000) {
  const deadline = Date.now() + timeout;
  let state;
  while (Date.now() < deadline) {
    state = await readState(page).catch(() => null);
    if (state && check(state)) return state;
    await sleep(30);
  }
  assert.fail(`${what}; last state ${JSON.stringify(state)}`);
}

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
    await sleep(300);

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
    await sleep(300);
    const { captures } = await call("GET", `/api/captures?workspaceId=${seeded.workspace}&projectId=${seeded.project}&limit=200`);
    assert.equal(captures.find((c) => c.id === target)?.boardColumn, 1);
    assert.deepEqual(problems, []);
    await context.close();
  });
});
