// The sidebar's project tree in Chromium with the real data server: the saved order and collapsed
// categories across a reload, "New group" and its first rename, deleting a project with its
// captures (loaded or not), and inbox captures dropped on a project row. Each test has a data
// server of its own.
import assert from "node:assert/strict";
import { after, before, describe, test } from "node:test";
import { dataServerApi, installTestBridge, launchBrowser, screenshotPath, startAssetServer, startDataServer, until } from "./harness.mjs";

let assets, browser;
const servers = [];

before(async () => {
  assets = await startAssetServer();
  browser = await launchBrowser();
});

after(async () => {
  await browser?.close();
  for (const server of servers) await server.stop();
  await assets?.close();
});

async function seededServer() {
  const server = await startDataServer({ allowedOrigins: [assets.origin] });
  servers.push(server);
  const { call } = dataServerApi(server.port);
  const workspaceId = (await call("GET", "/api/workspaces")).workspaces[0].id;
  const project = async (name) => (await call("POST", "/api/projects", { workspaceId, name })).project;
  const category = async (name, parentId = null) => (await call("POST", "/api/categories", { workspaceId, name, parentId })).category;
  const projects = async () => (await call("GET", `/api/projects?workspaceId=${workspaceId}`)).projects;
  return { server, call, workspaceId, project, category, projects };
}

// Inside the test bridge, as in the shell: the rows' menus are the shell's, chosen by an event.
// `capturePatches` holds every capture PATCH the page sends from its start, as { id, body }.
async function openSidebar(server) {
  const context = await browser.newContext({ viewport: { width: 1100, height: 700 } });
  await installTestBridge(context, { apiPort: server.port, commands: { show_native_context_menu: null } });
  const page = await context.newPage();
  const problems = [];
  page.on("pageerror", (error) => problems.push(String(error)));
  const capturePatches = [];
  page.on("request", (request) => {
    const id = /\/api\/captures\/([^/?]+)$/.exec(new URL(request.url()).pathname)?.[1];
    if (request.method() === "PATCH" && id) capturePatches.push({ id, body: request.postDataJSON() });
  });
  await page.goto(assets.origin + "/");
  await page.getByRole("navigation", { name: "Projects" }).waitFor({ timeout: 10_000 });
  return { context, page, problems, capturePatches };
}

const chooseFromMenu = (page, contextId, itemId) =>
  page.evaluate(([c, i]) => window.__HALVI_SHELL__.emit("native-menu-action", { contextId: c, itemId: i }), [contextId, itemId]);

// The tree's rows top to bottom, as "p:name" and "c:name".
const rowsOf = (page) =>
  page.locator("[data-sidebar-tree]").evaluate((tree) =>
    [...tree.querySelectorAll("[data-sidebar-project-id], [data-sidebar-category-id]")].map((row) =>
      row.hasAttribute("data-sidebar-project-id") ? `p:${row.querySelector('button[aria-label^="Select project"]')?.textContent ?? row.querySelector("input")?.value}` : `c:${row.textContent?.replace(/[▾+⋯]/g, "")}`,
    ),
  );

// What the tree's rows do when they glide: the shifts they are set to (seen in the style attribute's
// old values) and the transform transitions they start. A category gliding as one block counts as
// its header row's glide.
const recordGlides = (page) =>
  page.locator("[data-sidebar-tree]").evaluate((tree) => {
    const glides = { shifts: [], runs: [] };
    window.__glides = glides;
    const GLIDERS = "[data-sidebar-category-id], [data-sidebar-project-id], .hv-sidebar-category";
    const rowOf = (glider) => (glider.matches(".hv-sidebar-category") ? glider.querySelector("[data-sidebar-category-id]") : glider);
    const idOf = (glider) => rowOf(glider).dataset.sidebarCategoryId ?? rowOf(glider).dataset.sidebarProjectId;
    new MutationObserver((records) => {
      for (const record of records) {
        const shift = /translateY\((-?[\d.]+)px\)/.exec(record.oldValue ?? "");
        if (shift) glides.shifts.push({ row: idOf(record.target), dy: Number(shift[1]) });
      }
    }).observe(tree, { subtree: true, attributes: true, attributeFilter: ["style"], attributeOldValue: true });
    tree.addEventListener("transitionrun", (event) => {
      if (event.propertyName === "transform" && event.target.matches(GLIDERS)) glides.runs.push(idOf(event.target));
    });
  });

async function untilRows(page, expected) {
  const deadline = Date.now() + 8000;
  let rows;
  while (Date.now() < deadline) {
    rows = await rowsOf(page);
    if (JSON.stringify(rows) === JSON.stringify(expected)) return;
    await page.waitForTimeout(50);
  }
  assert.deepEqual(rows, expected);
}

describe("sidebar project tree", () => {
  test("server order without saved lists, the saved lists once there, and a collapsed category after a reload", async () => {
    const { server, call, workspaceId, project, category } = await seededServer();
    const [alpha, beta, gamma] = [await project("Alpha"), await project("Beta"), await project("Gamma")];
    const reading = await category("Reading");
    const work = await category("Work");
    const { page, context, problems } = await openSidebar(server);
    await untilRows(page, ["p:Alpha", "p:Beta", "p:Gamma", "c:Reading", "c:Work"]);

    await call("PATCH", "/api/settings/preferences", {
      projectOrder: { [workspaceId]: [gamma.id, alpha.id] },
      categoryOrder: { [workspaceId]: [work.id, reading.id] },
    });
    await call("PATCH", `/api/projects/${beta.id}`, { categoryId: work.id });
    await page.reload();
    await untilRows(page, ["p:Gamma", "p:Alpha", "c:Work", "p:Beta", "c:Reading"]);

    await page.getByRole("button", { name: "Collapse category Work" }).click();
    await page.getByRole("button", { name: "Expand category Work" }).waitFor();
    await until(async () => (await call("GET", "/api/settings/preferences")).collapsedCategories?.[workspaceId]?.includes(work.id), "the collapse saved");
    await page.reload();
    await page.getByRole("button", { name: "Expand category Work" }).waitFor({ timeout: 8000 });
    await page.screenshot({ path: screenshotPath("sidebar-tree") });
    assert.deepEqual(problems, []);
    await context.close();
  });

  test("dragging: a project from a category to the top of Collections goes to the root, a category above another, both after a reload", async () => {
    const { server, call, workspaceId, project, category, projects } = await seededServer();
    const alpha = await project("Alpha");
    const beta = await project("Beta");
    const reading = await category("Reading");
    const work = await category("Work");
    await call("PATCH", `/api/projects/${beta.id}`, { categoryId: work.id });
    await call("PATCH", "/api/settings/preferences", { projectsByCategory: { [workspaceId]: { [work.id]: [beta.id] } } });
    const { page, context, problems } = await openSidebar(server);
    await untilRows(page, ["p:Alpha", "c:Reading", "c:Work", "p:Beta"]);

    // Pressed on the name: a press on a project's icon picker never drags the row.
    const drag = async (source, target, dy) => {
      // Rows glide to their places after a drop: their boxes count once they are there.
      await page.waitForFunction(() => document.querySelector("[data-sidebar-tree]").getAnimations({ subtree: true }).length === 0, null, { timeout: 5000 });
      const from = await source.boundingBox();
      const to = await target.boundingBox();
      await page.mouse.move(from.x + 60, from.y + from.height / 2);
      await page.mouse.down();
      // The moves count only once the drag has started: the dragged row fades.
      await page.mouse.move(from.x + 60, from.y + from.height / 2 + 4);
      await page.waitForFunction(() => !!document.querySelector('[data-sidebar-tree] [style*="opacity"]'), null, { timeout: 5000 });
      // The preview follows the pointer in the next frame: each step waits for it, as a hand would.
      const frame = () => page.evaluate(() => new Promise((resolve) => requestAnimationFrame(() => requestAnimationFrame(resolve))));
      for (let step = 1; step <= 8; step += 1) {
        await page.mouse.move(to.x + 60, from.y + ((to.y + dy - from.y) * step) / 8);
        await frame();
      }
      await page.mouse.move(to.x + 60, to.y + dy + 1);
      await frame();
      await page.mouse.up();
    };
    await drag(page.locator(`[data-sidebar-project-id="${beta.id}"]`), page.locator(`[data-sidebar-project-id="${alpha.id}"]`), 2);
    await untilRows(page, ["p:Beta", "p:Alpha", "c:Reading", "c:Work"]);
    await until(async () => (await projects()).find((p) => p.id === beta.id)?.categoryId === null, "Beta at the root on the server");
    const saved = await until(async () => {
      const preferences = await call("GET", "/api/settings/preferences");
      return preferences.projectOrder?.[workspaceId]?.[0] === beta.id ? preferences : null;
    }, "the root order saved");
    assert.deepEqual(saved.projectOrder[workspaceId], [beta.id, alpha.id]);
    assert.deepEqual(saved.projectsByCategory[workspaceId][work.id], []);

    // The preview moves Reading down under the dragged Work: Reading glides there from its old place.
    await recordGlides(page);
    await drag(page.locator(`[data-sidebar-category-id="${work.id}"]`), page.locator(`[data-sidebar-category-id="${reading.id}"]`), 2);
    await untilRows(page, ["p:Beta", "p:Alpha", "c:Work", "c:Reading"]);
    await page.waitForFunction((id) => window.__glides.runs.includes(id), reading.id, { timeout: 5000 });
    const glides = await page.evaluate(() => window.__glides);
    // Reading went down a row: it starts shifted up by that much.
    assert.ok(glides.shifts.some((shift) => shift.row === reading.id && shift.dy <= -1), JSON.stringify(glides));
    assert.ok(!glides.runs.includes(work.id), "the dragged row stays under the pointer");
    await until(async () => (await call("GET", "/api/settings/preferences")).categoryOrder?.[workspaceId]?.[0] === work.id, "the category order saved");
    await page.reload();
    await untilRows(page, ["p:Beta", "p:Alpha", "c:Work", "c:Reading"]);
    assert.equal(await page.locator("[data-drop-edge]").count(), 0);
    assert.deepEqual(problems, []);
    await context.close();
  });

  test("a category dragged down past three others: each glides up once, as it is passed, not again at the later steps", async () => {
    const { server, category } = await seededServer();
    const [first, ...passed] = [await category("First"), await category("Second"), await category("Third"), await category("Fourth")];
    const { page, context, problems } = await openSidebar(server);
    await untilRows(page, ["c:First", "c:Second", "c:Third", "c:Fourth"]);
    await recordGlides(page);
    const header = (id) => page.locator(`[data-sidebar-category-id="${id}"]`);
    const topLevelOrder = () => page.evaluate(() => [...document.querySelectorAll("[data-sidebar-category-id][data-top-level]")].map((row) => row.dataset.sidebarCategoryId));
    const boxes = await Promise.all([first, ...passed].map((c) => header(c.id).boundingBox()));
    const x = boxes[0].x + 60;
    await page.mouse.move(x, boxes[0].y + boxes[0].height / 2);
    await page.mouse.down();
    await page.mouse.move(x, boxes[0].y + boxes[0].height / 2 + 4);
    await page.waitForFunction(() => !!document.querySelector('[data-sidebar-tree] [style*="opacity"]'), null, { timeout: 5000 });
    // Each step goes past the next category's middle (a pixel more brings the dragover the preview
    // follows) and waits for the preview: the passed category is still gliding at the next step.
    for (const [index, target] of passed.entries()) {
      const box = boxes[index + 1];
      await page.mouse.move(x, box.y + box.height / 2 + 6);
      await page.mouse.move(x, box.y + box.height / 2 + 7);
      await until(async () => (await topLevelOrder()).indexOf(first.id) === index + 1, `the preview past ${target.name}`);
    }
    await page.mouse.up();
    await untilRows(page, ["c:Second", "c:Third", "c:Fourth", "c:First"]);
    const glides = await page.evaluate(() => window.__glides);
    assert.deepEqual(
      [first, ...passed].map((c) => glides.runs.filter((row) => row === c.id).length),
      [0, 1, 1, 1],
      JSON.stringify(glides),
    );
    assert.deepEqual(problems, []);
    await context.close();
  });

  test("New group starts as Untitled group in rename mode; Escape, or an empty name, deletes it again", async () => {
    const { server, project, projects } = await seededServer();
    await project("Existing");
    const { page, context, problems } = await openSidebar(server);
    await untilRows(page, ["p:Existing"]);

    for (const end of ["Escape", "empty"]) {
      await page.getByRole("button", { name: "New group", exact: true }).click();
      const field = page.getByRole("textbox", { name: "Rename project" });
      await field.waitFor();
      assert.equal(await field.inputValue(), "Untitled group");
      await until(async () => (await projects()).some((p) => p.name === "Untitled group"), "the new group on the server");
      if (end === "Escape") await field.press("Escape");
      else {
        await field.fill("");
        await field.press("Enter");
      }
      await until(async () => !(await projects()).some((p) => p.name === "Untitled group"), `the group deleted after ${end}`);
      await untilRows(page, ["p:Existing"]);
    }

    await page.getByRole("button", { name: "New group", exact: true }).click();
    const field = page.getByRole("textbox", { name: "Rename project" });
    await field.fill("Named group");
    await field.press("Enter");
    await until(async () => (await projects()).some((p) => p.name === "Named group"), "the rename saved");
    await untilRows(page, ["p:Named group", "p:Existing"]);
    assert.deepEqual(problems, []);
    await context.close();
  });

  test("deleting a project archives its three open captures first, even with a slow server, then removes it", async () => {
    const { server, call, workspaceId, project, projects } = await seededServer();
    const doomed = await project("Doomed");
    await project("Kept");
    const ids = [];
    for (const title of ["one", "two", "three"]) {
      ids.push((await call("POST", "/api/captures", { workspaceId, projectId: doomed.id, title, status: "ready" })).capture.id);
    }
    const { page, context, problems } = await openSidebar(server);
    await page.getByRole("button", { name: "Select project Doomed" }).click();
    await page.route("**/api/captures/*", async (route) => {
      if (route.request().method() === "PATCH") await new Promise((r) => setTimeout(r, 600));
      await route.continue();
    });
    await page.locator(`[data-sidebar-project-id="${doomed.id}"]`).click({ button: "right" });
    await chooseFromMenu(page, `project:${doomed.id}`, "delete");
    const dialog = page.getByRole("alertdialog", { name: "Delete “Doomed”?" });
    await dialog.getByText("The 3 captures inside will be moved to your archive.").waitFor();
    await dialog.getByRole("button", { name: "Delete" }).click();
    await until(async () => !(await projects()).some((p) => p.id === doomed.id), "the project deleted");
    const { captures: archived } = await call("GET", `/api/captures?workspaceId=${workspaceId}&status=archived`);
    assert.deepEqual(archived.map((c) => c.id).sort(), [...ids].sort(), "all three archived, none lost");
    await untilRows(page, ["p:Kept"]);
    assert.deepEqual(problems, []);
    await context.close();
  });

  test("deleting a project larger than a page, while another is shown, archives every one of its captures, not only the loaded ones", async () => {
    const { server, call, workspaceId, project, projects } = await seededServer();
    const big = await project("Big");
    const kept = await project("Kept");
    const add = async (projectId, status, title) => (await call("POST", "/api/captures", { workspaceId, projectId, title, status })).capture.id;
    const keptCapture = await add(kept.id, "ready", "kept");
    // More than a page of the list (100), and with another project shown the page loads none of
    // them but the inbox's.
    const ids = [];
    for (let i = 0; i < 3; i++) ids.push(await add(big.id, "inbox", `inbox ${i}`));
    for (let i = 0; i < 125; i++) ids.push(await add(big.id, "ready", `ready ${i}`));
    const alreadyArchived = await add(big.id, "ready", "old");
    await call("PATCH", `/api/captures/${alreadyArchived}`, { status: "archived" });
    const { page, context, problems } = await openSidebar(server);
    await page.getByRole("button", { name: "Select project Kept" }).click();
    const archives = [];
    page.on("request", (request) => {
      if (request.method() === "PATCH" && request.url().includes("/api/captures/")) archives.push(request.url().split("/").pop());
    });
    await page.locator(`[data-sidebar-project-id="${big.id}"]`).click({ button: "right" });
    await chooseFromMenu(page, `project:${big.id}`, "delete");
    const dialog = page.getByRole("alertdialog", { name: "Delete “Big”?" });
    await dialog.getByText("The 128 captures inside will be moved to your archive.").waitFor();
    await dialog.getByRole("button", { name: "Delete" }).click();
    await until(async () => !(await projects()).some((p) => p.id === big.id), "the project deleted");

    const { captures } = await call("GET", `/api/captures?workspaceId=${workspaceId}&limit=500`);
    const byId = new Map(captures.map((c) => [c.id, c]));
    assert.deepEqual(ids.filter((id) => byId.get(id)?.status !== "archived"), [], "every open capture of the project archived");
    assert.equal(byId.get(alreadyArchived).status, "archived");
    assert.ok(!archives.includes(alreadyArchived), "an archived capture is not sent again");
    assert.equal(byId.get(keptCapture).status, "ready");
    assert.equal(byId.get(keptCapture).projectId, kept.id);
    await untilRows(page, ["p:Kept"]);
    assert.deepEqual(problems, []);
    await context.close();
  });

  test("a project whose captures cannot all be read is kept, and nothing is archived", async () => {
    const { server, call, workspaceId, project, projects } = await seededServer();
    const doomed = await project("Doomed");
    const id = (await call("POST", "/api/captures", { workspaceId, projectId: doomed.id, title: "one", status: "ready" })).capture.id;
    const { page, context, problems } = await openSidebar(server);
    await page.getByRole("button", { name: "Select project Doomed" }).waitFor();
    // The whole-project read, told apart from the board's own pages by its page size.
    await page.route(
      (url) => url.pathname === "/api/captures" && url.searchParams.get("projectId") === doomed.id && url.searchParams.get("limit") === "500",
      (route) => route.fulfill({ status: 500, json: { error: "Disk error." } }),
    );
    const deletes = [];
    page.on("request", (request) => request.method() === "DELETE" && deletes.push(request.url()));
    await page.locator(`[data-sidebar-project-id="${doomed.id}"]`).click({ button: "right" });
    await chooseFromMenu(page, `project:${doomed.id}`, "delete");
    // The projects are read again once the delete has been given up.
    const reread = page.waitForRequest((request) => request.method() === "GET" && new URL(request.url()).pathname === "/api/projects");
    await page.getByRole("alertdialog", { name: "Delete “Doomed”?" }).getByRole("button", { name: "Delete" }).click();
    await page.getByText("Couldn't delete the project: its captures could not be read.").waitFor({ timeout: 8000 });
    await reread;
    assert.deepEqual(deletes, []);
    assert.ok((await projects()).some((p) => p.id === doomed.id), "the project kept");
    const capture = (await call("GET", `/api/captures?workspaceId=${workspaceId}`)).captures.find((c) => c.id === id);
    assert.deepEqual([capture.status, capture.projectId], ["ready", doomed.id]);
    await untilRows(page, ["p:Doomed"]);
    assert.deepEqual(problems, []);
    await context.close();
  });

  test("a refused archive keeps the project: an error toast, the project and its unarchived capture stay", async () => {
    const { server, call, workspaceId, project, projects } = await seededServer();
    const doomed = await project("Doomed");
    const ids = [];
    for (const title of ["one", "two", "three"]) {
      ids.push((await call("POST", "/api/captures", { workspaceId, projectId: doomed.id, title, status: "ready" })).capture.id);
    }
    const { page, context, problems } = await openSidebar(server);
    await page.getByRole("button", { name: "Select project Doomed" }).click();
    await page.route(`**/api/captures/${ids[1]}`, (route) =>
      route.request().method() === "PATCH" ? route.fulfill({ status: 500, json: { error: "Disk full." } }) : route.continue(),
    );
    const sent = [];
    page.on("request", (request) => sent.push(`${request.method()} ${new URL(request.url()).pathname}`));
    await page.locator(`[data-sidebar-project-id="${doomed.id}"]`).click({ button: "right" });
    await chooseFromMenu(page, `project:${doomed.id}`, "delete");
    await page.getByRole("alertdialog", { name: "Delete “Doomed”?" }).getByRole("button", { name: "Delete" }).click();
    await page.getByText("Failed to archive capture").waitFor({ timeout: 8000 });
    const status = async (id) => (await call("GET", `/api/captures?workspaceId=${workspaceId}&limit=50`)).captures.find((c) => c.id === id)?.status;
    await until(async () => (await status(ids[0])) === "archived" && (await status(ids[2])) === "archived", "the other two archived");
    // Once every archive has settled the delete is given up and the projects are read again; a
    // delete, had it been sent, would have gone in place of that read.
    const lastArchive = () => sent.findLastIndex((request) => request.startsWith("PATCH /api/captures/"));
    await until(() => sent.lastIndexOf("GET /api/projects") > lastArchive(), "the projects read again after the archives");
    assert.deepEqual(sent.filter((request) => request.startsWith("DELETE")), []);
    assert.ok((await projects()).some((p) => p.id === doomed.id), "the project kept");
    assert.equal(await status(ids[1]), "ready");
    assert.equal((await call("GET", `/api/captures?workspaceId=${workspaceId}&limit=50`)).captures.find((c) => c.id === ids[1]).projectId, doomed.id);
    await untilRows(page, ["p:Doomed"]);
    assert.deepEqual(problems, []);
    await context.close();
  });

  test("deleting a category keeps its projects, at the root, and hands its child category to its parent", async () => {
    const { server, call, project, category, projects } = await seededServer();
    const outer = await category("Outer");
    const middle = await category("Middle", outer.id);
    const inner = await category("Inner", middle.id);
    const loose = await project("Loose");
    const nested = await project("Nested");
    await call("PATCH", `/api/projects/${loose.id}`, { categoryId: middle.id });
    await call("PATCH", `/api/projects/${nested.id}`, { categoryId: inner.id });
    const { page, context, problems } = await openSidebar(server);
    await untilRows(page, ["c:Outer", "c:Middle", "p:Loose", "c:Inner", "p:Nested"]);
    // The category whose contents hold a row, or null at the top of the tree.
    const parentOf = (selector) =>
      page.locator(selector).evaluate((row) => {
        const own = row.closest(".hv-sidebar-category");
        const start = row.hasAttribute("data-sidebar-category-id") ? own?.parentElement : row;
        return start?.closest(".hv-sidebar-category")?.querySelector("[data-sidebar-category-id]")?.getAttribute("data-sidebar-category-id") ?? null;
      });

    await page.locator(`[data-sidebar-category-id="${middle.id}"]`).click({ button: "right" });
    await chooseFromMenu(page, `category:${middle.id}`, "delete");
    await untilRows(page, ["p:Loose", "c:Outer", "c:Inner", "p:Nested"]);
    await until(async () => (await parentOf(`[data-sidebar-category-id="${inner.id}"]`)) === outer.id, "Inner under Outer");
    assert.equal(await parentOf(`[data-sidebar-project-id="${loose.id}"]`), null);
    assert.equal(await parentOf(`[data-sidebar-project-id="${nested.id}"]`), inner.id);
    const kept = await projects();
    assert.deepEqual(kept.map((p) => [p.name, p.categoryId]).sort(), [["Loose", null], ["Nested", inner.id]]);
    const { categories } = await call("GET", `/api/categories?workspaceId=${kept[0].workspaceId}`);
    assert.deepEqual(categories.map((c) => [c.name, c.parentId]).sort(), [["Inner", outer.id], ["Outer", null]]);
    assert.deepEqual(problems, []);
    await context.close();
  });

  test("inbox captures dropped on another project's row move there; on their own project nothing is sent", async () => {
    const { server, call, workspaceId, project } = await seededServer();
    const home = await project("Home");
    const target = await project("Target");
    const ids = [];
    for (const title of ["in one", "in two"]) {
      ids.push((await call("POST", "/api/captures", { workspaceId, projectId: home.id, title, status: "inbox" })).capture.id);
    }
    const { page, context, problems, capturePatches } = await openSidebar(server);
    await until(async () => (await page.locator("[data-sidebar-inbox-count]").textContent()) === "2", "the two inbox captures loaded");
    await untilRows(page, ["p:Home", "p:Target"]);
    // The page opens on the board, whose two cards each save their automatic layout once for
    // the page's life ("hero": a note without a picture), whenever they come to be shown. Those
    // writes are awaited first, so that the drops' own requests are all that follow.
    const layoutWrites = () => capturePatches.filter((patch) => "displayLayout" in patch.body);
    const layoutsSaved = Object.fromEntries(ids.map((id) => [id, { displayLayout: "hero" }]));
    await until(() => layoutWrites().length === 2, "the board cards' layout writes");
    assert.deepEqual(Object.fromEntries(layoutWrites().map((patch) => [patch.id, patch.body])), layoutsSaved);
    const before = capturePatches.length;
    const dropOn = (projectId) =>
      page.evaluate(
        ([rowId, dragged]) => {
          const row = document.querySelector(`[data-sidebar-project-id="${rowId}"]`);
          const data = new DataTransfer();
          data.setData("application/x-inbox-capture", "1");
          data.setData("text/plain", dragged.join(","));
          for (const type of ["dragenter", "dragover", "drop"]) row.dispatchEvent(new DragEvent(type, { bubbles: true, cancelable: true, dataTransfer: data }));
        },
        [projectId, ids],
      );

    // Requests go out in the order of the drops, so any sent for the drop on their own project
    // would be among those seen by the time the second drop's have gone.
    await dropOn(home.id);
    await dropOn(target.id);
    await page.getByText("Moved 2 captures to Target").waitFor({ timeout: 8000 });
    const { captures: inbox } = await call("GET", `/api/captures?workspaceId=${workspaceId}&status=inbox`);
    assert.deepEqual(inbox.map((c) => c.projectId), [target.id, target.id]);
    const dropWrites = capturePatches.slice(before).sort((a, b) => a.id.localeCompare(b.id));
    assert.deepEqual(dropWrites, [...ids].sort().map((id) => ({ id, body: { projectId: target.id } })), "their own project: no request");
    assert.deepEqual(problems, []);
    await context.close();
  });
});
