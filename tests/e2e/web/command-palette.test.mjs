// The command palette in Chromium, served as the shell serves it, with the real data server:
// opening and closing, the actions, recents by frecency kept per workspace, and the live search
// with its chips, its results and the capture it opens.
import assert from "node:assert/strict";
import { after, before, describe, test } from "node:test";
import { newTestPage, screenshotPath, startAppRig, stopAppRig, until } from "./harness.mjs";

let assets, dataServer, browser, call;

before(async () => ({ assets, dataServer, browser, call } = await startAppRig()));
after(() => stopAppRig({ assets, dataServer, browser }));

const newWorkspace = async (name) => (await call("POST", "/api/workspaces", { name })).workspace.id;
const newProject = async (workspaceId, name) => (await call("POST", "/api/projects", { workspaceId, name })).project.id;
const capture = async (workspaceId, fields) => (await call("POST", "/api/captures", { workspaceId, status: "ready", ...fields })).capture;

async function openPage(workspaceId, address = "?project=all", { beforeLoad } = {}) {
  const { context, page, problems } = await newTestPage(browser, { apiPort: dataServer.port });
  // Only on the first load: a test may switch the workspace and reload.
  await context.addInitScript((workspace) => {
    if (sessionStorage.getItem("workspace-chosen")) return;
    localStorage.setItem("halvi.active-workspace", workspace);
    sessionStorage.setItem("workspace-chosen", "1");
  }, workspaceId);
  await beforeLoad?.(page);
  await page.goto(`${assets.origin}/${address}`);
  await page.locator(".hv-main").waitFor({ timeout: 15_000 });
  return { context, page, problems };
}

const paletteOf = (page) => page.getByRole("dialog", { name: "Command palette" });
const inputOf = (page) => page.getByPlaceholder("Jump to project, capture, or action...");

async function openPalette(page) {
  await page.keyboard.press("Control+k");
  await paletteOf(page).waitFor();
  await until(() => inputOf(page).evaluate((input) => input === document.activeElement), "the input to take the focus");
}

const groupItems = (page, heading) =>
  page.locator("[cmdk-group]").filter({ has: page.locator("[cmdk-group-heading]", { hasText: heading }) }).locator("[cmdk-item]");
const selectedText = (page) => page.locator('[cmdk-item][data-selected="true"]').innerText();
const selectedResult = (page) => page.evaluate(() => document.querySelector('[cmdk-item][data-selected="true"]')?.getAttribute("data-result-id") ?? null);
const stored = (page) => page.evaluate(() => JSON.parse(localStorage.getItem("halvi-command-palette-frecency") ?? "[]"));
const param = (page, name) => new URL(page.url()).searchParams.get(name);

describe("the command palette", () => {
  test("opens with the focus in its input, wraps its arrows, closes by Escape and the overlay, and runs an action after closing", async () => {
    const workspaceId = await newWorkspace("Palette keys");
    const { context, page, problems } = await openPage(workspaceId);
    await openPalette(page);
    const items = paletteOf(page).locator("[cmdk-item]");
    const first = await items.first().innerText();
    const last = await items.last().innerText();
    assert.equal(await selectedText(page), first);
    await page.keyboard.press("ArrowUp");
    assert.equal(await selectedText(page), last);
    await page.keyboard.press("ArrowDown");
    assert.equal(await selectedText(page), first);
    await page.screenshot({ path: screenshotPath("command-palette") });

    await page.keyboard.press("Escape");
    await paletteOf(page).waitFor({ state: "detached" });
    await openPalette(page);
    await page.mouse.click(8, 8);
    await paletteOf(page).waitFor({ state: "detached" });

    // "Open Inbox" on a closed inbox opens it once the palette has gone.
    await openPalette(page);
    await inputOf(page).fill("open inbox");
    assert.equal(await selectedText(page), "Open Inbox");
    await page.keyboard.press("Enter");
    await paletteOf(page).waitFor({ state: "detached" });
    await page.locator('[data-inbox-shown="true"]').waitFor();

    // The focus the palette gives back on closing comes before the chosen action's own, not after
    // the closing animation, when it would take the focus from the search bar.
    await page.getByRole("button", { name: "Go forward" }).focus();
    await openPalette(page);
    await inputOf(page).fill("toggle search");
    await page.keyboard.press("Enter");
    await paletteOf(page).waitFor({ state: "detached" });
    const search = page.getByRole("textbox", { name: "Search captures" });
    const focusedTwoFramesOn = (field) =>
      new Promise((resolve) => requestAnimationFrame(() => requestAnimationFrame(() => resolve(field === document.activeElement))));
    await until(() => search.evaluate(focusedTwoFramesOn), "the search bar to keep the focus");

    // A question is offered to the assistant with its words.
    await openPalette(page);
    await inputOf(page).fill("What did I save about pricing?");
    const ask = groupItems(page, "Ask Halvi");
    assert.equal(await ask.innerText(), "Ask: “What did I save about pricing?”");
    assert.equal(await selectedText(page), await ask.innerText());
    await page.keyboard.press("Enter");
    const dialog = page.getByRole("dialog", { name: "Ask Halvi" });
    await page.waitForFunction((question) => document.querySelector('[aria-labelledby="ask-halvi-title"] input')?.value === question, "What did I save about pricing?");
    assert.deepEqual(
      (await stored(page)).map(({ id, frequency }) => [id, frequency]).sort(),
      [["action-ask-halvi", 1], ["action-inbox", 1], ["action-search-bar", 1]],
    );
    assert.deepEqual(problems, []);
    await context.close();
  });

  test("recents: the top five by frecency, pruned of a deleted project, never while the lists load, and kept per workspace", async () => {
    const workspaceId = await newWorkspace("Palette recents");
    const oldId = await newProject(workspaceId, "Used long ago");
    const freshId = await newProject(workspaceId, "Used an hour ago");
    const goneId = await newProject(workspaceId, "Deleted since");
    const members = [];
    for (const title of ["Member one", "Member two"]) members.push((await capture(workspaceId, { title, projectId: freshId })).id);
    const group = (await call("POST", "/api/groups", { workspaceId, projectId: freshId, captureIds: members })).group;
    await call("PATCH", `/api/groups/${group.id}`, { title: "Tide tables" });
    await call("DELETE", `/api/projects/${goneId}`);

    const now = Date.now();
    const entry = (id, daysAgo, frequency, workspace = workspaceId) => ({ id, lastUsed: now - daysAgo * 86_400_000, frequency, workspaceId: workspace });
    const seeded = [
      entry(`project-${oldId}`, 14, 5),
      entry(`project-${freshId}`, 1 / 24, 1),
      entry(`project-${goneId}`, 0, 9),
      entry(`collection-${group.id}`, 1, 1),
      entry("action-settings", 0, 20),
      entry("project-of-another-workspace", 0, 3, "elsewhere"),
    ];

    // The groups' answer is held back, so the palette opens while that list is still loading.
    let releaseGroups;
    const groupsHeld = new Promise((resolve) => (releaseGroups = resolve));
    const { context, page, problems } = await openPage(workspaceId, "?project=all", {
      beforeLoad: async (page) => {
        await page.route(/\/api\/groups\?/, async (route) => {
          await groupsHeld;
          await route.continue();
        });
        await page.context().addInitScript((entries) => {
          if (!sessionStorage.getItem("seeded")) localStorage.setItem("halvi-command-palette-frecency", JSON.stringify(entries));
          sessionStorage.setItem("seeded", "1");
        }, seeded);
      },
    });
    await openPalette(page);
    const recent = groupItems(page, "Recent");
    await until(async () => (await recent.count()) === 2, "the two recent projects");
    assert.equal((await stored(page)).length, seeded.length, "nothing is pruned while the groups load");

    releaseGroups();
    // The action holds first place unseen; the deleted project's place goes to the group.
    await until(async () => (await recent.count()) === 3, "the recent group once the groups arrive");
    assert.deepEqual(await recent.allInnerTexts(), ["Used an hour ago", "Tide tables\nUsed an hour ago", "Used long ago"]);
    const ids = (await stored(page)).map((e) => e.id);
    assert.ok(!ids.includes(`project-${goneId}`), "the deleted project's entry is gone");
    assert.ok(ids.includes("project-of-another-workspace"), "another workspace's entry stays");

    // Choosing a project counts it and filters the captures by it.
    await recent.filter({ hasText: "Used long ago" }).click();
    await paletteOf(page).waitFor({ state: "detached" });
    await until(async () => param(page, "project") === oldId, "the project filter");
    const chosen = (await stored(page)).find((e) => e.id === `project-${oldId}`);
    assert.equal(chosen.frequency, 6);

    // Another workspace's palette prunes nothing of this one's.
    const otherId = await newWorkspace("Palette elsewhere");
    await page.evaluate((id) => localStorage.setItem("halvi.active-workspace", id), otherId);
    await page.reload();
    await page.locator(".hv-main").waitFor();
    await openPalette(page);
    await groupItems(page, "Actions").first().waitFor();
    assert.equal(await groupItems(page, "Recent").count(), 0);
    assert.ok((await stored(page)).some((e) => e.id === `project-${oldId}` && e.workspaceId === workspaceId));
    assert.deepEqual(problems, []);
    await context.close();
  });

  test("search: 300 ms after three characters, 20 of the whole workspace with archived ones, chips, results as text, and the one chosen stays open", async () => {
    const workspaceId = await newWorkspace("Palette search");
    const coastId = await newProject(workspaceId, "Coast");
    const hillsId = await newProject(workspaceId, "Hills");
    const board = await capture(workspaceId, { title: "Pricing tiers for tide gauges", projectId: coastId });
    await call("PATCH", `/api/captures/${board.id}`, { autoTags: ["pricing"] });
    const archived = await capture(workspaceId, {
      title: "Old gauge list",
      projectId: hillsId,
      status: "archived",
      notes: 'The pricing <img src=x onerror="window.__injected=1"> of the older tide gauges',
    });
    let listAnswered;
    const { context, page, problems } = await openPage(workspaceId, `?project=${coastId}`, {
      beforeLoad: async (page) => {
        listAnswered = page.waitForResponse((response) => /\/api\/captures\?(?!.*query=)/.test(response.url()));
        await page.addInitScript(() => document.addEventListener("input", () => (window.__lastInputAt = performance.now()), true));
      },
    });
    // The project's own list has answered, so a capture that no list holds would be closed.
    await listAnswered;
    const searches = () => page.evaluate(() => window.__halviTest.fetches.filter((f) => /\/api\/captures\?.*query=/.test(f.url)));
    await openPalette(page);

    await inputOf(page).fill("pr");
    const chips = page.getByRole("toolbar", { name: "Search filters" });
    assert.equal(await chips.count(), 0);
    assert.equal(await groupItems(page, "Search").count(), 0);

    await inputOf(page).fill("pricing");
    await chips.waitFor();
    const results = page.locator("[data-result-id]");
    await until(async () => (await results.count()) === 2, "both results");
    const sent = await searches();
    assert.equal(sent.length, 1);
    const [first] = sent;
    const typedAt = await page.evaluate(() => window.__lastInputAt);
    assert.ok(first.at - typedAt >= 299, `searched ${first.at - typedAt} ms after the last key`);
    const url = new URL(first.url);
    assert.deepEqual(Object.fromEntries(url.searchParams), { query: "pricing", limit: "20", workspaceId });

    const oldRow = results.filter({ hasText: "Old gauge list" });
    assert.match(await oldRow.innerText(), /Hills · [A-Z][a-z]{2} \d{1,2}, \d{1,2}:\d{2} [AP]M/);
    assert.equal(await oldRow.locator(".hv-search-hit-badge").innerText(), "NOTES");
    assert.match(await oldRow.locator("[data-result-snippet]").innerText(), /pricing/);
    assert.equal(await oldRow.locator("img").count(), 0);
    const boardRow = results.filter({ hasText: "Pricing tiers for tide gauges" });
    assert.equal(await boardRow.locator("[data-result-snippet]").innerText(), "Matched in the capture title.");
    await page.screenshot({ path: screenshotPath("command-palette-search") });

    await chips.getByRole("button", { name: "Enriched" }).click();
    await until(async () => (await results.count()) === 1, "only the enriched capture");
    assert.equal(await results.first().getAttribute("data-result-id"), board.id);
    await chips.getByRole("button", { name: "Enriched" }).click();
    await chips.getByRole("button", { name: "Archived" }).click();
    await until(async () => (await results.count()) === 1 && (await results.first().getAttribute("data-result-id")) === archived.id, "only the archived capture");
    assert.equal(new URL((await searches()).at(-1).url).searchParams.get("status"), "archived");
    // Enter on a focused chip presses the chip and opens nothing.
    const web = chips.getByRole("button", { name: "Web" });
    await web.focus();
    await page.keyboard.press("Enter");
    await until(async () => (await web.getAttribute("aria-pressed")) === "true", "the Web chip pressed");
    await until(async () => new URL((await searches()).at(-1).url).searchParams.get("source") === "web", "a search of web captures");
    await until(async () => (await results.count()) === 0, "no archived web capture");
    await page.keyboard.press("Enter");
    await until(async () => (await results.count()) === 1, "the archived capture again");
    assert.equal(param(page, "capture"), null);

    // The archived capture of another project opens over this project's board and stays open.
    await results.first().click();
    await paletteOf(page).waitFor({ state: "detached" });
    await until(async () => param(page, "capture") === archived.id, "the capture in the address");
    await page.locator('[data-detail-phase="open"]').waitFor();
    // Two frames later every effect of the opening has run, the closing of a capture nobody holds too.
    await page.evaluate(() => new Promise((resolve) => requestAnimationFrame(() => requestAnimationFrame(resolve))));
    assert.equal(param(page, "capture"), archived.id);
    assert.equal(await page.evaluate(() => window.__injected), undefined);
    assert.deepEqual(problems, []);
    await context.close();
  });
  test("Enter opens the first result once the results arrive after the typed word, with no arrow key pressed", async () => {
    const workspaceId = await newWorkspace("Palette enter");
    const projectId = await newProject(workspaceId, "Harbour");
    const found = await capture(workspaceId, { title: "Quokka census notes", projectId });
    const { context, page, problems } = await openPage(workspaceId, `?project=${projectId}`);
    await openPalette(page);
    // Typed key by key, as a user does: each letter re-filters the items the search has not replaced.
    await inputOf(page).pressSequentially("quokka");
    await page.locator(`[data-result-id="${found.id}"]`).waitFor();
    await until(async () => (await selectedResult(page)) === found.id, "the result selected");
    await page.keyboard.press("Enter");
    await paletteOf(page).waitFor({ state: "detached" });
    await until(async () => param(page, "capture") === found.id, "the capture in the address");
    await page.locator('[data-detail-phase="open"]').waitFor();

    // A newer word whose results replace the selected one selects the new first result.
    const other = await capture(workspaceId, { title: "Wombat burrow survey", projectId });
    await page.keyboard.press("Escape");
    await until(async () => param(page, "capture") === null, "the detail closed");
    await openPalette(page);
    await inputOf(page).pressSequentially("quokka");
    await page.locator(`[data-result-id="${found.id}"]`).waitFor();
    await inputOf(page).fill("wombat");
    await page.locator(`[data-result-id="${other.id}"]`).waitFor();
    await until(async () => (await selectedResult(page)) === other.id, "the new result selected");
    await page.keyboard.press("Enter");
    await until(async () => param(page, "capture") === other.id, "the second capture in the address");
    assert.deepEqual(problems, []);
    await context.close();
  });
});
