// The page's own tooltips in Chromium, served as the shell serves it, with the real data server:
// shown once the pointer rests on a button, gone at its click and until the pointer comes back,
// then with the label the button has by then; gone with the button it belonged to.
import assert from "node:assert/strict";
import { after, before, describe, test } from "node:test";
import { newTestPage, seedProjectBoard, startAppRig, stopAppRig, until } from "./harness.mjs";

let assets, dataServer, browser, call, workspaceId;

before(async () => {
  ({ assets, dataServer, browser, call } = await startAppRig());
  workspaceId = (await call("GET", "/api/workspaces")).workspaces[0].id;
});
after(() => stopAppRig({ assets, dataServer, browser }));

// Past the tooltip's delay of 500 ms.
const RESTED_MS = 800;

async function openBoard(projectId) {
  const { context, page, problems } = await newTestPage(browser, { apiPort: dataServer.port, viewport: { width: 1400, height: 900 } });
  // The page's clock runs on its own, and a test moves it past a delay at once.
  await page.clock.install();
  await page.goto(`${assets.origin}/?project=${projectId}&view=board`);
  await page.locator(".hv-board-grid").waitFor({ timeout: 10_000 });
  return { context, page, problems };
}

const shownTips = (page) => page.evaluate(() => [...document.querySelectorAll('[role="tooltip"]')].map((tip) => tip.textContent));

// Elements whose title would make an engine tooltip (a frame's title is its accessible name).
const titled = (page) => page.evaluate(() => [...document.querySelectorAll("[title]:not(iframe)")].map((element) => element.outerHTML.slice(0, 120)));

async function rest(page, locator) {
  const box = await locator.boundingBox();
  await page.mouse.move(box.x + box.width / 2, box.y + box.height / 2, { steps: 2 });
  await page.clock.fastForward(RESTED_MS);
}

describe("tooltips", () => {
  test("each shows its label, goes at the click and stays away while the pointer rests, and says the new label when it comes back", async () => {
    const { projectId, ids, groups } = await seedProjectBoard(call, workspaceId, "Tips", [["Lone note", ["First", "Second"]]], { layout: true });
    const { context, page, problems } = await openBoard(projectId);

    // The group's toggle: its click expands the group, and hovered again it offers the collapse.
    const group = page.locator(`[data-card-id="group:${groups["First+Second"]}"]`);
    const toggle = group.locator(".hv-group-toggle");
    await rest(page, toggle);
    assert.deepEqual(await shownTips(page), ["Expand group"]);
    await toggle.click();
    await until(async () => (await toggle.getAttribute("aria-label")) === "Collapse group", "the group expanded");
    await page.clock.fastForward(RESTED_MS);
    assert.deepEqual(await shownTips(page), []);
    await page.mouse.move(5, 890);
    await rest(page, toggle);
    assert.deepEqual(await shownTips(page), ["Collapse group"]);

    assert.deepEqual(await titled(page), [], "no engine tooltip on the board or the sidebar");

    // "Open in detail view" on a card, then the detail's "Close": each tooltip goes with the click
    // that takes its button away.
    const card = page.locator(`[data-card-id="${ids["Lone note"]}"]`);
    await rest(page, card);
    const open = card.getByRole("button", { name: "Open in detail view" });
    await rest(page, open);
    assert.deepEqual(await shownTips(page), ["Open in detail view"]);
    await open.click();
    await page.locator('[data-detail-phase="open"]').waitFor();
    await page.clock.fastForward(RESTED_MS);
    assert.deepEqual(await shownTips(page), []);
    assert.deepEqual(await titled(page), [], "no engine tooltip in the detail");
    const close = page.locator("[data-detail-phase]").getByRole("button", { name: "Close" }).first();
    await rest(page, close);
    assert.deepEqual(await shownTips(page), ["Close"]);
    await close.click();
    await page.locator("[data-detail-phase]").waitFor({ state: "detached" });
    await page.clock.fastForward(RESTED_MS);
    assert.deepEqual(await shownTips(page), []);

    // "New group" in the sidebar: its click starts a new group's rename.
    const newGroup = page.getByRole("button", { name: "New group", exact: true });
    await rest(page, newGroup);
    assert.deepEqual(await shownTips(page), ["New group"]);
    assert.equal(await newGroup.getAttribute("title"), null, "no engine tooltip beside the page's");
    await page.mouse.down();
    assert.deepEqual(await shownTips(page), []);
    await page.mouse.up();
    await page.clock.fastForward(RESTED_MS);
    assert.deepEqual(await shownTips(page), [], "nothing again while the pointer rests");

    assert.deepEqual(problems, []);
    await context.close();
  });
});
