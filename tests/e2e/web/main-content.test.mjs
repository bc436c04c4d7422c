// The main content in Chromium, served as the shell serves it, with the real data server: which
// view the address opens, the search bar and its cards, the feed's pages and layouts, the archive.
import assert from "node:assert/strict";
import { after, before, describe, test } from "node:test";
import { TINY_PNG } from "../common.mjs";
import { newTestPage, screenshotPath, startAppRig, stopAppRig, until } from "./harness.mjs";

let assets, dataServer, browser, call;

before(async () => ({ assets, dataServer, browser, call } = await startAppRig()));
after(() => stopAppRig({ assets, dataServer, browser }));

/** A workspace of its own, so each test sees only what it made. */
async function newWorkspace(name) {
  return (await call("POST", "/api/workspaces", { name })).workspace.id;
}

async function capture(workspaceId, fields) {
  return (await call("POST", "/api/captures", { workspaceId, status: "ready", ...fields })).capture;
}

async function openPage(workspaceId, address, viewport) {
  const { context, page, problems } = await newTestPage(browser, { apiPort: dataServer.port, viewport });
  await context.addInitScript((workspace) => localStorage.setItem("halvi.active-workspace", workspace), workspaceId);
  await page.goto(`${assets.origin}/${address}`);
  await page.locator(".hv-main").waitFor({ timeout: 15_000 });
  return { context, page, problems };
}

const param = (page, name) => new URL(page.url()).searchParams.get(name);

describe("the main content", () => {
  let workspaceId, projectId, otherProjectId, grouped;

  before(async () => {
    workspaceId = await newWorkspace("Main content");
    projectId = (await call("POST", "/api/projects", { workspaceId, name: "Tides" })).project.id;
    otherProjectId = (await call("POST", "/api/projects", { workspaceId, name: "Forests" })).project.id;
    grouped = [];
    for (const title of ["Spring tide table", "Neap tide notes"]) grouped.push((await capture(workspaceId, { title, projectId })).id);
    await capture(workspaceId, { title: "Old growth forest", projectId: otherProjectId, url: "https://example.com/forest" });
    await capture(workspaceId, { title: "Archived tide chart", projectId, status: "archived" });
  });

  test("each view is reached from the address", async () => {
    const group = (await call("POST", "/api/groups", { workspaceId, projectId, captureIds: grouped })).group;
    const { context, page, problems } = await openPage(workspaceId, `?project=${projectId}&view=board`);
    const view = () => page.locator(".hv-main").getAttribute("data-current-view");

    await page.locator(".hv-board-grid").waitFor();
    await page.getByRole("textbox", { name: "Capture note" }).waitFor();
    assert.equal(await page.getByRole("textbox", { name: "Search captures" }).count(), 0);

    await page.goto(`${assets.origin}/?project=${projectId}&view=board&q=tide`);
    await page.getByRole("textbox", { name: "Search captures" }).waitFor();
    await page.locator(".hv-board-grid").waitFor();
    await page.locator("[data-search-status]").getByText('2 results for "tide"').waitFor();

    await page.goto(`${assets.origin}/?project=all`);
    await page.locator(".hv-feed").waitFor();
    assert.equal(await page.locator(".hv-board-grid").count(), 0);

    await page.goto(`${assets.origin}/?status=archived`);
    await page.locator("[data-archive-view]").waitFor();
    assert.equal(await view(), "archive");

    await page.goto(`${assets.origin}/?group=${group.id}`);
    await page.locator("[data-group-document]").waitFor();
    await page.getByRole("button", { name: "Board" }).click();
    await until(async () => (await view()) !== "group", "the group viewer to close");
    assert.deepEqual(problems, []);
    await context.close();
  });

  test("the search bar: the query follows the typing, and the no-results card's four actions", async () => {
    const { context, page, problems } = await openPage(workspaceId, "?project=all");
    await page.locator(".hv-feed").waitFor();
    await page.keyboard.press("Control+f");
    const field = page.getByRole("textbox", { name: "Search captures" });
    await field.waitFor();
    await until(() => field.evaluate((el) => el === document.activeElement), "the search field to take the focus");

    await field.pressSequentially("forest");
    await until(async () => param(page, "q") === "forest", "the query in the address");
    await page.locator("[data-search-count]").getByText("1 result").waitFor();
    await page.locator('.hv-feed [data-card-id]').first().waitFor();

    // While the next search loads, the earlier answer stays on screen.
    await field.fill("qqxqzz");
    assert.equal(await page.locator("[data-search-empty]").count(), 0);
    const empty = page.locator("[data-search-empty]");
    await empty.getByText("No results for “qqxqzz”").waitFor();
    await empty.getByText("Nothing matched that search yet.").waitFor();
    await empty.getByRole("button", { name: "Clear search" }).click();
    await until(async () => param(page, "q") === null, "the query to clear");
    await until(async () => (await field.inputValue()) === "", "the field to follow the query");

    const scopes = [
      [`?project=${projectId}&q=zzzz`, "Search all projects", "project", "all", "Nothing matched in Tides."],
      ["?project=all&source=web&q=zzzz", "Remove source filter", "source", "all", "Nothing matched from Web."],
      [`?project=${projectId}&status=inbox&q=zzzz`, "Clear status scope", "status", "all", "Nothing matched in Tides inside inbox."],
    ];
    for (const [address, button, name, cleared, line] of scopes) {
      await page.goto(`${assets.origin}/${address}`);
      await empty.getByText(line).waitFor();
      await empty.getByRole("button", { name: button }).click();
      await until(async () => (param(page, name) ?? "all") === cleared, `${button} to clear ${name}`);
    }

    await page.goto(`${assets.origin}/?project=all`);
    await page.locator(".hv-feed").waitFor();
    await page.keyboard.press("Control+f");
    await field.waitFor();
    await field.press("Escape");
    await field.waitFor({ state: "detached" });
    await page.getByRole("textbox", { name: "Capture note" }).waitFor();
    assert.deepEqual(problems, []);
    await context.close();
  });

  test("the capture bar's note field is one line at rest, grows a line at a time up to its limit, and is one line again once empty", async () => {
    const { context, page, problems } = await openPage(workspaceId, `?project=${projectId}`);
    const note = page.getByRole("textbox", { name: "Capture note" });
    const height = () => note.evaluate((field) => field.getBoundingClientRect().height);
    const lines = (n) => Array.from({ length: n }, (_, i) => `line ${i + 1}`).join("\n");
    assert.equal(await height(), 40);
    for (const [text, expected] of [
      [lines(1), 40],
      [lines(3), 80],
      [lines(12), 128],
      ["", 40],
    ]) {
      await note.fill(text);
      await until(async () => (await height()) === expected, `${expected} px for ${text.split("\n").length} lines`);
    }
    assert.deepEqual(problems, []);
    await context.close();
  });
});

describe("the feed", () => {
  test("stream and timeline layouts, one page at a time, and a found capture of a later page stays open", async () => {
    const workspaceId = await newWorkspace("Feed");
    const coastId = (await call("POST", "/api/projects", { workspaceId, name: "Coast" })).project.id;
    await capture(workspaceId, { title: "Feed note 1", notes: "lighthouse", projectId: coastId });
    for (let n = 2; n <= 130; n += 1) await capture(workspaceId, { title: `Feed note ${n}`, notes: "n" });
    const { context, page, problems } = await openPage(workspaceId, "?project=all&feedLayout=timeline", { width: 1300, height: 900 });
    const cards = page.locator(".hv-feed [data-card-id]");
    await until(async () => (await cards.count()) === 100, "the first page of 100");

    const group = page.locator("[data-timeline-group]").first();
    assert.equal(await group.locator("h3 span").first().innerText(), "TODAY");
    assert.equal(await group.locator("[data-group-count]").innerText(), "100");
    await page.screenshot({ path: screenshotPath("feed-timeline") });

    await page.locator("[data-page-sentinel]").scrollIntoViewIfNeeded();
    await until(async () => (await cards.count()) === 130, "the next page");
    assert.equal(await page.locator("[data-page-sentinel]").isHidden(), true, "no more pages");

    await page.goto(`${assets.origin}/?project=all&feedLayout=stream`);
    await until(async () => (await cards.count()) === 100, "the stream's first page");
    assert.equal(await cards.getByText("Feed note 1", { exact: true }).count(), 0, "the oldest is on a later page");
    await page.locator("[data-page-sentinel]").scrollIntoViewIfNeeded();
    await until(async () => (await cards.count()) === 130, "the stream's next page");
    assert.equal(await cards.getByText("Feed note 1", { exact: true }).count(), 1);
    assert.equal(await page.locator("[data-timeline-group]").count(), 0);

    // The oldest capture, of a project, is beyond the first page: found by the search, it opens and stays open.
    await page.goto(`${assets.origin}/?project=all&q=lighthouse`);
    await page.locator("[data-search-count]").getByText("1 result").waitFor();
    await cards.first().click();
    await page.locator('[data-detail-phase="open"]').waitFor();
    const opened = param(page, "capture");
    assert.ok(opened);
    // Two frames later every effect of the opening has run, the closing of a capture nobody holds too.
    await page.evaluate(() => new Promise((resolve) => requestAnimationFrame(() => requestAnimationFrame(resolve))));
    assert.equal(param(page, "capture"), opened);
    assert.deepEqual(problems, []);
    await context.close();
  });
});

describe("the archive", () => {
  test("all 350 archived captures, newest change first, restore and confirmed delete", async () => {
    const workspaceId = await newWorkspace("Archive");
    const made = [];
    for (let n = 1; n <= 350; n += 1) made.push((await capture(workspaceId, { title: `Archived ${n}`, status: "archived" })).id);
    // The oldest one changes last: it leads the archive.
    await call("PATCH", `/api/captures/${made[0]}`, { title: "Archived 1, edited" });
    const { context, page, problems } = await openPage(workspaceId, "?status=archived", { width: 1300, height: 900 });
    const cards = page.locator("[data-archive-view] [data-card-id]");
    await until(async () => (await page.locator("[data-archive-count]").innerText()) === "350", "the count of 350", 20_000);
    assert.equal(await cards.count(), 350);
    assert.equal(await page.locator("[data-archive-view] [data-masonry-columns] > div").first().locator("[data-card-id]").first().getAttribute("data-card-id"), made[0]);
    await page.getByText("Archived items are automatically deleted after 30 days").waitFor();
    await page.screenshot({ path: screenshotPath("archive") });

    const cardOf = (id) => page.locator(`[data-archive-view] [data-card-id="${id}"]`);
    await cardOf(made[1]).click({ button: "right" });
    const menu = page.getByRole("menu");
    assert.deepEqual(await menu.getByRole("menuitem").allInnerTexts(), ["Restore to Inbox", "Delete permanently"]);
    await menu.getByRole("menuitem", { name: "Restore to Inbox" }).click();
    await cardOf(made[1]).waitFor({ state: "detached" });
    await until(async () => (await call("GET", `/api/captures?workspaceId=${workspaceId}&status=inbox`)).captures.some((c) => c.id === made[1]), "the restore to reach the data server");
    assert.equal(await page.locator("[data-archive-count]").innerText(), "349");

    await cardOf(made[2]).click({ button: "right" });
    await menu.getByRole("menuitem", { name: "Delete permanently" }).click();
    const dialog = page.getByRole("alertdialog", { name: "Delete permanently?" });
    await dialog.getByText("This item will be permanently deleted. This cannot be undone.").waitFor();
    await dialog.getByRole("button", { name: "Cancel" }).click();
    await dialog.waitFor({ state: "detached" });
    assert.equal(await cardOf(made[2]).count(), 1);
    await cardOf(made[2]).click({ button: "right" });
    await menu.getByRole("menuitem", { name: "Delete permanently" }).click();
    await dialog.getByRole("button", { name: "Delete" }).click();
    await cardOf(made[2]).waitFor({ state: "detached" });
    await until(async () => (await call("GET", `/api/captures?workspaceId=${workspaceId}&status=archived&limit=500`)).captures.length === 348, "the delete to reach the data server");
    assert.deepEqual(problems, []);
    await context.close();
  });
});

describe("the board background", () => {
  test("the scenery, an uploaded image loaded from the data server, and its removal; none while a project is chosen", async () => {
    const workspaceId = await newWorkspace("Background");
    const projectId = (await call("POST", "/api/projects", { workspaceId, name: "Shore" })).project.id;
    const { context, page, problems } = await openPage(workspaceId, "?project=all");
    await page.locator(".hv-feed").waitFor();
    const list = page.locator(".hv-main-list");
    const background = () => list.getAttribute("data-board-bg");
    const menu = page.getByRole("menu", { name: "Board background" });
    const rightClick = () => list.click({ button: "right", position: { x: 40, y: 200 } });
    const choose = async (label) => {
      await rightClick();
      await menu.getByRole("menuitem", { name: "Set background" }).click();
      await page.getByRole("menu", { name: "Set background" }).getByRole("menuitem", { name: label }).click();
    };
    const loads = (url) =>
      page.evaluate(
        (src) =>
          new Promise((resolve) => {
            const image = new Image();
            image.onload = () => resolve(true);
            image.onerror = () => resolve(false);
            image.src = src;
          }),
        url,
      );

    await choose("Scenery");
    await until(async () => (await background()) === "/landing-bg-light.webp", "the scenery");
    // The picture itself is in the build: the fallback would answer index.html under the same name.
    assert.equal(await loads("/landing-bg-light.webp"), true, "the light scenery loads");
    assert.equal(await loads("/landing-bg-dark.webp"), true, "the dark scenery loads");

    const chooser = page.waitForEvent("filechooser");
    await choose("Upload image");
    await (await chooser).setFiles({ name: "dunes.png", mimeType: "image/png", buffer: TINY_PNG });
    const origin = `http://127.0.0.1:${dataServer.port}/`;
    const uploaded = await until(async () => {
      const url = await background();
      return url?.startsWith(origin) && /[?&]t=\d+$/.test(url) ? url : null;
    }, "the uploaded image from the data server, with its cache-buster");
    assert.equal(await list.evaluate((element) => element.style.backgroundImage), `url("${uploaded}")`);
    assert.equal(await loads(uploaded), true, "the page may load the image");

    // A chosen project shows no background and offers no menu; the choice itself is kept.
    await page.goto(`${assets.origin}/?project=${projectId}`);
    await page.locator(".hv-board-grid").waitFor();
    assert.equal(await background(), null);
    await rightClick();
    assert.equal(await menu.count(), 0);
    await page.goto(`${assets.origin}/?project=all`);
    await until(async () => (await background()) === uploaded, "the uploaded image again, after a reload");

    await choose("Remove background");
    await until(async () => (await background()) === null, "no background");
    await rightClick();
    await menu.getByRole("menuitem", { name: "Set background" }).click();
    assert.deepEqual(await page.getByRole("menu", { name: "Set background" }).getByRole("menuitem").allInnerTexts(), ["Scenery", "Upload image"]);
    assert.deepEqual(problems, []);
    await context.close();
  });
});

describe("a failing region", () => {
  test("shows its fallback while the sidebar and the inbox keep working, and Retry renders it again", async () => {
    const workspaceId = await newWorkspace("Failing region");
    await capture(workspaceId, { title: "Waiting in the inbox", status: "inbox" });
    for (const title of ["Archived one", "Archived two"]) await capture(workspaceId, { title, status: "archived" });
    const { context, page, problems } = await newTestPage(browser, { apiPort: dataServer.port });
    await context.addInitScript((workspace) => localStorage.setItem("halvi.active-workspace", workspace), workspaceId);
    // Only the archive reads the archived list: captures without a change time break its ordering.
    await page.route(/\/api\/captures\?.*status=archived/, async (route) => {
      const answer = await (await route.fetch()).json();
      for (const record of answer.captures) record.updatedAt = null;
      await route.fulfill({ json: answer });
    });
    await page.goto(`${assets.origin}/?status=archived`);

    const fallback = page.locator('[data-region-error="main"]');
    await fallback.getByText("Something went wrong").waitFor({ timeout: 15_000 });
    assert.equal(await page.locator("[data-region-error]").count(), 1);
    assert.equal(await page.locator(".hv-main").count(), 0);
    const allCaptures = page.getByRole("button", { name: /^All captures/ });
    await allCaptures.click();
    await until(async () => param(page, "status") === null, "the sidebar to leave the archive");
    assert.equal(await allCaptures.getAttribute("aria-current"), "true");
    await page.getByRole("button", { name: /^Inbox/ }).click();
    await page.getByRole("region", { name: "Inbox" }).getByText("Waiting in the inbox").waitFor();

    await fallback.getByRole("button", { name: "Retry" }).click();
    await page.locator(".hv-main .hv-feed").waitFor();
    assert.equal(await page.locator("[data-region-error]").count(), 0);
    assert.deepEqual(problems, []);
    await context.close();
  });
});
