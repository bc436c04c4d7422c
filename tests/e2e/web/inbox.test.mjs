// The inbox panel in Chromium with the real data server: its list and sort, selection by click,
// Shift and the select-all box, the header's archive with one refused request, dragging selected
// cards onto a column, and the keyboard's archive. Each test has a workspace of its own.
import assert from "node:assert/strict";
import { after, before, describe, test } from "node:test";
import { installTestBridge, startAppRig, stopAppRig, until } from "./harness.mjs";

let assets, dataServer, browser, call;

before(async () => ({ assets, dataServer, browser, call } = await startAppRig()));
after(() => stopAppRig({ assets, dataServer, browser }));

/** A workspace with one project and the given inbox captures in it, made in order (the last is newest). */
async function inboxWorkspace(name, items) {
  const workspaceId = (await call("POST", "/api/workspaces", { name })).workspace.id;
  const projectId = (await call("POST", "/api/projects", { workspaceId, name: `${name} project` })).project.id;
  const ids = [];
  for (const item of items) {
    ids.push((await call("POST", "/api/captures", { workspaceId, projectId, status: "inbox", ...item })).capture.id);
    // createdAt has millisecond steps; keep the order unambiguous.
    await new Promise((resolve) => setTimeout(resolve, 5));
  }
  return { workspaceId, projectId, ids };
}

async function openInbox(workspaceId, projectId) {
  const context = await browser.newContext({ viewport: { width: 1400, height: 800 } });
  await installTestBridge(context, { apiPort: dataServer.port });
  // Only the application's own page: a capture's sandboxed frames may not touch its storage.
  await context.addInitScript((workspace) => {
    if (window.top === window) localStorage.setItem("halvi.active-workspace", workspace);
  }, workspaceId);
  const page = await context.newPage();
  const problems = [];
  page.on("pageerror", (error) => problems.push(String(error)));
  await page.goto(`${assets.origin}/?project=${projectId}`);
  await page.locator(".hv-main").waitFor({ timeout: 15_000 });
  await page.getByRole("navigation", { name: "Projects" }).getByRole("button", { name: /^Inbox/ }).click();
  await page.locator('[data-inbox-shown="true"]').waitFor();
  return { context, page, problems };
}

const listedTitles = (page) => page.locator(".hv-inbox-card").evaluateAll((cards) => cards.map((card) => card.querySelector("p").textContent));
const selectedIds = (page) =>
  page.locator(".hv-inbox-card[data-selected]").evaluateAll((cards) => cards.map((card) => card.getAttribute("data-inbox-card-id")));
const card = (page, id) => page.locator(`.hv-inbox-card[data-inbox-card-id="${id}"]`);
/** The workspace's saved captures by id, whatever their status. */
async function savedCaptures(workspaceId) {
  const byId = new Map();
  for (const status of ["inbox", "ready", "archived"]) {
    for (const capture of (await call("GET", `/api/captures?workspaceId=${workspaceId}&status=${status}&limit=200`)).captures) byId.set(capture.id, capture);
  }
  return byId;
}
const statusesOf = async (workspaceId, ids) => {
  const saved = await savedCaptures(workspaceId);
  return ids.map((id) => saved.get(id)?.status);
};

/**
 * Each frame's widths of the panel and the main content and the main content's right edge, from
 * before `act` (a click, say) until three frames after it show the panel at rest and the main content
 * at its own width again.
 */
async function recordSlide(page, act) {
  await page.evaluate(() => {
    const panel = document.querySelector("[data-inbox-shown]");
    const main = document.querySelector(".hv-main");
    const slide = { frames: [], acted: false, done: false };
    window.__slide = slide;
    const started = performance.now();
    const step = () => {
      const frame = { panel: panel.offsetWidth, main: main.offsetWidth, right: Math.round(main.getBoundingClientRect().right), free: main.style.width === "" };
      slide.frames.push(frame);
      slide.quiet = slide.acted && frame.free && (frame.panel === 0 || frame.panel === 280) && frame.panel === slide.frames.at(-2)?.panel ? (slide.quiet ?? 0) + 1 : 0;
      if (slide.quiet >= 3 || performance.now() - started > 20_000) slide.done = true;
      else requestAnimationFrame(step);
    };
    requestAnimationFrame(step);
  });
  await act();
  await page.evaluate(() => (window.__slide.acted = true));
  await page.waitForFunction(() => window.__slide.done, null, { timeout: 30_000 });
  return page.evaluate(() => window.__slide.frames);
}

describe("the inbox panel", () => {
  test("lists the inbox in each sort order, with source and age, and says when it is empty", async () => {
    const { workspaceId, projectId, ids } = await inboxWorkspace("Sorting", [
      { title: "Banana", url: "https://example.com/banana" },
      { title: "apple", notes: "An *apple* a day" },
      { title: "Cherry", url: "https://www.youtube.com/watch?v=abcdefghijk" },
    ]);
    const { context, page, problems } = await openInbox(workspaceId, projectId);
    // The sidebar's row leads with the inbox's icon, as the panel's header does.
    const row = page.getByRole("navigation", { name: "Projects" }).getByRole("button", { name: /^Inbox/ });
    const icon = row.locator("svg[data-sidebar-inbox-icon]");
    assert.equal(await icon.isVisible(), true);
    const drawing = (svg) => [...svg.querySelectorAll("path, polyline")].map((part) => part.outerHTML).join("");
    const panelIcon = page.getByRole("region", { name: "Inbox" }).locator("svg").first();
    assert.equal(await icon.evaluate(drawing), await panelIcon.evaluate(drawing));
    await until(async () => (await listedTitles(page)).length === 3, "three inbox cards");
    assert.deepEqual(await listedTitles(page), ["Cherry", "apple", "Banana"], "newest first");
    assert.equal(await card(page, ids[2]).locator("[data-inbox-source]").textContent(), "youtube");
    assert.equal(await card(page, ids[0]).locator("[data-inbox-age]").textContent(), "now");
    await card(page, ids[1]).getByText("An apple a day").waitFor();

    const sortBy = async (label) => {
      await page.getByRole("button", { name: "Sort inbox" }).click();
      await page.getByRole("menuitemradio", { name: label }).click();
    };
    for (const [label, expected] of [
      ["Oldest first", ["Banana", "apple", "Cherry"]],
      ["Alphabetical", ["apple", "Banana", "Cherry"]],
      ["By source", ["apple", "Banana", "Cherry"]],
    ]) {
      await sortBy(label);
      assert.deepEqual(await listedTitles(page), expected, label);
    }
    await page.getByRole("button", { name: "Sort inbox" }).click();
    assert.equal(await page.getByRole("menuitemradio", { checked: true }).textContent(), "By source");
    await page.keyboard.press("Escape");

    for (const id of ids) await call("PATCH", `/api/captures/${id}`, { status: "archived" });
    await page.reload();
    await page.getByRole("navigation", { name: "Projects" }).getByRole("button", { name: /^Inbox/ }).click();
    await page.getByText("No items in inbox").waitFor();
    assert.deepEqual(problems, []);
    await context.close();
  });

  test("Shift selects a range in the shown order, the select-all box toggles, Escape clears and closes", async () => {
    const { workspaceId, projectId, ids } = await inboxWorkspace("Selecting", ["one", "two", "three", "four"].map((title) => ({ title })));
    const { context, page, problems } = await openInbox(workspaceId, projectId);
    await until(async () => (await listedTitles(page)).length === 4, "four inbox cards");
    // Newest first: four, three, two, one.
    await card(page, ids[3]).click();
    await card(page, ids[1]).click({ modifiers: ["Shift"] });
    assert.deepEqual((await selectedIds(page)).sort(), [ids[1], ids[2], ids[3]].sort());
    assert.equal(await page.locator("[data-inbox-selected]").getAttribute("data-inbox-selected"), "3");

    const box = page.locator("[data-inbox-select-all]");
    assert.equal(await box.getAttribute("data-inbox-select-all"), "some");
    await box.click();
    assert.equal((await selectedIds(page)).length, 4);
    await box.click();
    assert.deepEqual(await selectedIds(page), []);

    await card(page, ids[0]).click();
    await until(async () => new URL(page.url()).searchParams.get("capture") === ids[0], "the clicked capture opened");
    await page.evaluate(() => document.activeElement?.blur());
    await page.keyboard.press("Escape");
    await until(async () => (await selectedIds(page)).length === 0 && !new URL(page.url()).searchParams.get("capture"), "selection cleared and capture closed");
    assert.deepEqual(problems, []);
    await context.close();
  });

  test("the header's Archive and the Backspace key keep a refused capture selected and in the inbox, archive the rest", async () => {
    const { workspaceId, projectId, ids } = await inboxWorkspace("Archiving", ["keep", "go one", "go two"].map((title) => ({ title })));
    const { context, page, problems } = await openInbox(workspaceId, projectId);
    await until(async () => (await listedTitles(page)).length === 3, "three inbox cards");
    await page.route(`**/api/captures/${ids[0]}`, (route) =>
      route.request().method() === "PATCH" ? route.fulfill({ status: 500, contentType: "application/json", body: '{"error":"refused"}' }) : route.continue(),
    );
    await page.evaluate(() => document.activeElement?.blur());
    await page.keyboard.press("Control+a");
    await page.locator('[data-inbox-selected="3"]').waitFor();
    await page.getByRole("region", { name: "Inbox" }).getByRole("button", { name: "Archive", exact: true }).click();
    await page.locator('[data-inbox-count="1"][data-inbox-selected="1"]').waitFor();
    assert.deepEqual(await selectedIds(page), [ids[0]]);
    assert.deepEqual(await statusesOf(workspaceId, ids), ["inbox", "archived", "archived"]);
    await until(async () => (await page.locator("[data-sidebar-inbox-count]").textContent()) === "1", "the sidebar's count refreshed");

    // Backspace outside a field archives at once; refused, the capture is back and selected again.
    await page.evaluate(() => document.activeElement?.blur());
    const refused = page.waitForResponse((response) => response.url().endsWith(`/api/captures/${ids[0]}`) && response.status() === 500);
    await page.keyboard.press("Backspace");
    await refused;
    await page.locator('[data-inbox-count="1"][data-inbox-selected="1"]').waitFor();
    assert.deepEqual(await selectedIds(page), [ids[0]]);
    assert.deepEqual(await statusesOf(workspaceId, [ids[0]]), ["inbox"]);

    await page.unroute(`**/api/captures/${ids[0]}`);
    await page.evaluate(() => document.activeElement?.blur());
    await page.keyboard.press("Backspace");
    await page.locator('[data-inbox-count="0"][data-inbox-selected="0"]').waitFor();
    await until(async () => (await statusesOf(workspaceId, [ids[0]]))[0] === "archived", "the last one archived");
    assert.deepEqual(problems, []);
    await context.close();
  });

  test("lists the inbox captures of every project while one is open, and they archive and move from there", async () => {
    const { workspaceId, projectId } = await inboxWorkspace("Everywhere", [{ title: "In the open project" }]);
    const other = (await call("POST", "/api/projects", { workspaceId, name: "Other project" })).project.id;
    const elsewhere = (await call("POST", "/api/captures", { workspaceId, projectId: other, status: "inbox", title: "In another project" })).capture;
    const loose = (await call("POST", "/api/captures", { workspaceId, status: "inbox", title: "In no project" })).capture;
    const { context, page, problems } = await openInbox(workspaceId, projectId);
    await until(async () => (await listedTitles(page)).length === 3, "every inbox capture of the workspace");
    assert.deepEqual(await listedTitles(page), ["In no project", "In another project", "In the open project"]);
    await until(async () => (await page.locator("[data-sidebar-inbox-count]").textContent()) === "3", "the sidebar counts them all");

    // Opened from the inbox, a capture of another project stays open.
    await card(page, elsewhere.id).click();
    await page.locator('[data-current-view="capture"]').waitFor();
    assert.equal(new URL(page.url()).searchParams.get("capture"), elsewhere.id);
    await page.getByRole("button", { name: "Close", exact: true }).click();
    await page.locator('[data-current-view="board"]').waitFor();
    await page.evaluate(() => document.activeElement?.blur());
    await page.keyboard.press("Escape");
    await page.locator('[data-inbox-selected="0"]').waitFor();

    await card(page, elsewhere.id).hover();
    await card(page, elsewhere.id).getByRole("button", { name: "Archive" }).click();
    await page.locator('[data-inbox-count="2"]').waitFor();
    await until(async () => (await statusesOf(workspaceId, [elsewhere.id]))[0] === "archived", "archived on the server");

    await card(page, loose.id).hover();
    await card(page, loose.id).getByRole("button", { name: "Move to board" }).click();
    await page.locator(`.hv-board-slot[data-column-index="0"] [data-card-id="${loose.id}"]`).waitFor();
    await page.locator('[data-inbox-count="1"]').waitFor();
    await until(async () => {
      const saved = (await savedCaptures(workspaceId)).get(loose.id);
      return saved.status === "ready" && saved.projectId === projectId;
    }, "moved into the open project on the server");
    // The server's own inbox agrees once the panel has read it again.
    await page.reload();
    await page.getByRole("navigation", { name: "Projects" }).getByRole("button", { name: /^Inbox/ }).click();
    await until(async () => (await listedTitles(page)).join() === "In the open project", "only the one left");
    assert.deepEqual(problems, []);
    await context.close();
  });

  test("an address naming another project's inbox capture keeps it open after a reload", async () => {
    const { workspaceId, projectId } = await inboxWorkspace("Addressed", [{ title: "In the open project" }]);
    const other = (await call("POST", "/api/projects", { workspaceId, name: "Other project" })).project.id;
    const elsewhere = (await call("POST", "/api/captures", { workspaceId, projectId: other, status: "inbox", title: "Named by the address" })).capture;
    const { context, page, problems } = await openInbox(workspaceId, projectId);
    await page.goto(`${assets.origin}/?project=${projectId}&capture=${elsewhere.id}`);
    await page.locator('[data-current-view="capture"]').waitFor({ timeout: 15_000 });
    await until(async () => (await page.locator("[data-sidebar-inbox-count]").textContent()) === "2", "the workspace's inbox read");
    // Past the check that gives a capture missing from the loaded lists way to the first one.
    await page.waitForFunction(() => performance.now() > 1000);
    await page.evaluate(() => new Promise(requestAnimationFrame));
    assert.equal(new URL(page.url()).searchParams.get("capture"), elsewhere.id);
    assert.deepEqual(problems, []);
    await context.close();
  });

  test("a long inbox shows the cards scrolled to, and select-all and Archive take the ones not shown too", async () => {
    const titles = Array.from({ length: 45 }, (_, i) => ({ title: `Item ${String(i).padStart(2, "0")}` }));
    const { workspaceId, projectId, ids } = await inboxWorkspace("Long", titles);
    const { context, page, problems } = await openInbox(workspaceId, projectId);
    await page.locator('[data-inbox-count="45"]').waitFor();
    // Newest first: the oldest is at the end, and not made until the list is scrolled there.
    assert.equal(await card(page, ids[0]).count(), 0);
    await page.locator("[data-inbox-list]").evaluate((list) => list.scrollTo(0, list.scrollHeight));
    await card(page, ids[0]).waitFor();
    await until(async () => (await card(page, ids[44]).count()) === 0, "the top cards gave way");

    // Closed, its cards let go once it has slid out; opened again, it shows where it was left.
    const list = page.locator("[data-inbox-list]");
    const scrolled = await list.evaluate((element) => element.scrollTop);
    const inboxButton = page.getByRole("navigation", { name: "Projects" }).getByRole("button", { name: /^Inbox/ });
    await inboxButton.click();
    await until(async () => (await page.locator(".hv-inbox-card").count()) === 0, "the closed panel let its cards go");
    await inboxButton.click();
    await card(page, ids[0]).waitFor();
    assert.equal(await list.evaluate((element) => element.scrollTop), scrolled, "reopened where it was left");

    await page.evaluate(() => document.activeElement?.blur());
    await page.keyboard.press("Control+a");
    await page.locator('[data-inbox-selected="45"]').waitFor();
    await page.getByRole("region", { name: "Inbox" }).getByRole("button", { name: "Archive", exact: true }).click();
    await page.getByText("No items in inbox").waitFor();
    await until(async () => (await statusesOf(workspaceId, ids)).every((status) => status === "archived"), "all archived on the server");
    assert.deepEqual(problems, []);
    await context.close();
  });

  test("Move to board with no project open says so and moves nothing, the selection kept", async () => {
    // A workspace without projects: nothing can be open to take the captures.
    const workspaceId = (await call("POST", "/api/workspaces", { name: "Nowhere" })).workspace.id;
    const ids = [];
    for (const title of ["first", "second"]) ids.push((await call("POST", "/api/captures", { workspaceId, status: "inbox", title })).capture.id);
    const { context, page, problems } = await openInbox(workspaceId, "all");
    await until(async () => (await listedTitles(page)).length === 2, "two inbox cards");
    const panel = page.getByRole("region", { name: "Inbox" });
    // One card's own button first, then the header's for a selection of both.
    await card(page, ids[0]).hover();
    await card(page, ids[0]).getByRole("button", { name: "Move to board" }).click();
    assert.equal(await panel.getByRole("alert").textContent(), "Select a group to drop into");
    await page.evaluate(() => document.activeElement?.blur());
    await page.keyboard.press("Control+a");
    await page.locator('[data-inbox-selected="2"]').waitFor();
    await panel.getByRole("button", { name: "Move to board", exact: true }).click();
    await panel.getByRole("alert").waitFor();
    assert.equal((await selectedIds(page)).length, 2);
    assert.deepEqual(await statusesOf(workspaceId, ids), ["inbox", "inbox"]);
    await panel.getByRole("button", { name: "Clear selection" }).first().click();
    await panel.getByRole("button", { name: "Close inbox" }).click();
    assert.equal(await panel.getByRole("alert").count(), 0);
    assert.deepEqual(problems, []);
    await context.close();
  });

  test("two selected cards dragged onto a column land at its top, ready", async () => {
    const { workspaceId, projectId, ids } = await inboxWorkspace("Dragging", ["first", "second", "third"].map((title) => ({ title })));
    const existing = (await call("POST", "/api/captures", { workspaceId, projectId, status: "ready", title: "Already here" })).capture;
    await call("PUT", "/api/board-positions", { assignments: [{ type: "capture", id: existing.id, column: 1, fi: "a0" }] });
    const { context, page, problems } = await openInbox(workspaceId, projectId);
    const column = page.locator('.hv-board-slot[data-column-index="1"]');
    await column.locator(`[data-card-id="${existing.id}"]`).waitFor();
    await until(async () => (await listedTitles(page)).length === 3, "three inbox cards");
    await card(page, ids[0]).click({ modifiers: ["Control"] });
    await card(page, ids[2]).click({ modifiers: ["Control"] });
    // Each click opened its capture over the board; closing it keeps the selection.
    await page.getByRole("button", { name: "Close", exact: true }).click();
    await page.locator('[data-current-view="board"]').waitFor();
    assert.equal((await selectedIds(page)).length, 2);
    await card(page, ids[0]).dragTo(column, { targetPosition: { x: 100, y: 60 } });

    await until(
      async () => (await column.locator("[data-card-id]").evaluateAll((cards) => cards.map((c) => c.getAttribute("data-card-id")))).length === 3,
      "both cards in the column",
    );
    const shown = await column.locator("[data-card-id]").evaluateAll((cards) => cards.map((c) => c.getAttribute("data-card-id")));
    assert.deepEqual(new Set(shown.slice(0, 2)), new Set([ids[0], ids[2]]));
    assert.equal(shown[2], existing.id);
    await until(async () => {
      const all = await savedCaptures(workspaceId);
      const saved = [ids[0], ids[2]].map((id) => all.get(id));
      return saved.every((c) => c.status === "ready" && c.projectId === projectId && c.boardColumn === 1 && c.fi < "a0");
    }, "both saved ready at the column's top");
    assert.deepEqual(await listedTitles(page), ["second"]);
    assert.deepEqual(await selectedIds(page), []);
    assert.deepEqual(problems, []);
    await context.close();
  });

  test("while the panel slides the board keeps its width, and takes the room left once it rests", async () => {
    const { workspaceId, projectId } = await inboxWorkspace("Sliding", [{ title: "Waiting" }]);
    const { context, page, problems } = await openInbox(workspaceId, projectId);
    const inboxButton = page.getByRole("navigation", { name: "Projects" }).getByRole("button", { name: /^Inbox/ });
    await recordSlide(page, async () => undefined);
    const { window: windowWidth, closed } = await page.evaluate(() => ({
      window: document.documentElement.clientWidth,
      closed: document.querySelector(".hv-main").offsetWidth + document.querySelector("[data-inbox-shown]").offsetWidth,
    }));
    const slidingFrames = (frames) => frames.filter((frame) => frame.panel > 0 && frame.panel < 280);

    // Closing, then opening, then closing and opening again at once (the panel turning back partway).
    for (const [what, act, open] of [
      ["closing", () => inboxButton.click(), false],
      ["opening", () => inboxButton.click(), true],
      ["turning back", () => inboxButton.click().then(() => inboxButton.click()), true],
    ]) {
      const frames = await recordSlide(page, act);
      for (const frame of slidingFrames(frames)) assert.equal(frame.main, closed, `${what}: the width without the panel while it slides`);
      const rest = frames.at(-1);
      assert.equal(rest.panel, open ? 280 : 0, `${what}: the panel at rest`);
      assert.equal(rest.main, open ? closed - 280 : closed, `${what}: the main content beside it`);
      assert.equal(rest.right, windowWidth, `${what}: nothing pushed out of the window`);
    }
    assert.deepEqual(problems, []);
    await context.close();
  });
});
