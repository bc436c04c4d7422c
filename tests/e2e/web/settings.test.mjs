// The settings panel in Chromium with the real data server: its sections, the theme switch kept
// across a reload, image search's switch saved by the data server, and the export in both formats
// checked against the data server's own records, an export failure's error text, and the export
// and the library re-import left running while the panel closes.
import assert from "node:assert/strict";
import { mkdirSync, readFileSync, writeFileSync } from "node:fs";
import { dirname, join } from "node:path";
import { after, before, describe, test } from "node:test";
import { installTestBridge, startAppRig, stopAppRig, until } from "./harness.mjs";

let assets, browser, server, call;

before(async () => {
  ({ assets, dataServer: server, browser, call } = await startAppRig());
  const workspaceId = (await call("GET", "/api/workspaces")).workspaces[0].id;
  await call("POST", "/api/workspaces", { name: "Second space" });
  const projectId = (await call("POST", "/api/projects", { workspaceId, name: "Reading list" })).project.id;
  const captureIds = [];
  for (const title of ["First capture", 'Quoted "title"']) {
    captureIds.push((await call("POST", "/api/captures", { workspaceId, projectId, title, notes: `Notes of ${title}`, status: "ready" })).capture.id);
  }
  const groupId = (await call("POST", "/api/groups", { workspaceId, projectId, captureIds })).group.id;
  await call("PATCH", `/api/groups/${groupId}`, { title: "Both captures", notes: "Why these two belong together" });
});

after(() => stopAppRig({ assets, dataServer: server, browser }));

async function openSettings() {
  const context = await browser.newContext({ viewport: { width: 1100, height: 750 }, acceptDownloads: true });
  await installTestBridge(context, { apiPort: server.port, commands: { "plugin:shell|open": null } });
  const page = await context.newPage();
  const problems = [];
  page.on("pageerror", (error) => problems.push(String(error)));
  await page.goto(assets.origin + "/");
  await page.getByRole("button", { name: "Settings", exact: true }).click();
  await page.getByRole("dialog", { name: "Settings" }).waitFor();
  return { context, page, problems };
}

const section = (page, id) => page.locator(`[data-settings-section="${id}"]`);

// Holds the page's requests to `pattern` (those of `method` only, when given) until the answer's
// release is called.
async function holdRequests(page, pattern, method) {
  let release;
  const released = new Promise((resolve) => (release = resolve));
  await page.route(pattern, async (route) => {
    if (!method || route.request().method() === method) await released;
    await route.continue();
  });
  return release;
}

// Closes a Data dialog while its run goes on: the section shows the run's progress, and then the
// panel is closed over it.
async function closeWhileRunning(page, dialog, closeButton, progress) {
  await dialog.locator(progress).waitFor();
  await dialog.getByRole("button", { name: closeButton }).click();
  await dialog.waitFor({ state: "detached" });
  await page.locator(`section[aria-label="Data"] ${progress}`).waitFor();
  await page.getByRole("button", { name: "Close settings" }).click();
  await page.getByRole("dialog", { name: "Settings" }).waitFor({ state: "detached" });
}

describe("settings panel", () => {
  test("each section opens, and Escape closes the panel, which opens again where it was left", async () => {
    const { context, page, problems } = await openSettings();
    const headings = { appearance: "Appearance", storage: "Storage", "image-search": "Image Search", "ai-enrichment": "AI", data: "Data" };
    for (const [id, heading] of Object.entries(headings)) {
      await section(page, id).click();
      await page.getByRole("heading", { name: heading, exact: true }).waitFor();
    }
    await section(page, "account").click();
    // This build names no cloud service, so the section says sign-in isn't available.
    await page.getByText("Sign-in to Halvi Cloud isn't available in this build.").waitFor();
    await section(page, "data").click();
    await page.keyboard.press("Escape");
    await page.getByRole("dialog", { name: "Settings" }).waitFor({ state: "detached" });
    await page.evaluate(() => window.dispatchEvent(new Event("halvi:open-settings")));
    await page.getByRole("button", { name: /Export all data/ }).waitFor();
    assert.deepEqual(problems, []);
    await context.close();
  });

  test("the theme applies at once and survives a reload", async () => {
    const { context, page } = await openSettings();
    await page.getByRole("radio", { name: "Dark" }).click();
    assert.equal(await page.evaluate(() => document.documentElement.dataset.theme), "sunset");
    assert.equal(await page.getByRole("radio", { name: "Dark" }).getAttribute("aria-checked"), "true");
    await page.reload();
    await until(async () => (await page.evaluate(() => document.documentElement.dataset.theme)) === "sunset", "the dark theme after a reload");
    await context.close();
  });

  test("image search's switch is saved by the data server", async () => {
    const { context, page } = await openSettings();
    await section(page, "image-search").click();
    const toggle = page.getByRole("switch", { name: "Image search" });
    await until(async () => (await toggle.getAttribute("aria-checked")) === "true", "the switch read as on");
    await page.getByText(/Indexing status/i).waitFor();
    await toggle.click();
    await until(async () => (await call("GET", "/api/settings/image-search")).enabled === false, "image search saved as off");
    await toggle.click();
    await until(async () => (await call("GET", "/api/settings/image-search")).enabled === true, "image search saved as on");
    await context.close();
  });

  test("image search shows the data server's indexing status, and its two buttons say how their requests ended", async () => {
    const { context, page, problems } = await openSettings();
    await section(page, "image-search").click();
    const status = page.locator('section[aria-label="Image Search"]');
    // This data server has no image model: nothing is indexed and the lane says so.
    await status.getByText("0 of 0 images indexed").waitFor();
    await status.getByText("Model unavailable on this device.").waitFor();

    const modelCache = join(dirname(server.libraryDir), ".model-cache");
    mkdirSync(modelCache, { recursive: true });
    writeFileSync(join(modelCache, "weights.bin"), "not really a model");
    const clear = status.getByRole("button", { name: "Clear model cache" });
    await clear.click();
    await status.getByText("Model cache cleared.").waitFor();
    await until(async () => !(await clear.isDisabled()), "the clear button enabled again");
    await clear.click();
    await status.getByText("Cache was already empty.").waitFor();
    await page.route("**/api/settings/image-search/clear-model-cache", (route) => route.fulfill({ status: 500, body: "{}" }));
    await until(async () => !(await clear.isDisabled()), "the clear button enabled again");
    await clear.click();
    await status.getByText("Could not clear cache.").waitFor();

    await status.getByRole("button", { name: "Re-process all images" }).click();
    await status.getByText("Re-processing queued. This may take a few minutes.").waitFor();
    assert.deepEqual(problems, []);
    await context.close();
  });

  test("export writes Markdown and JSON files holding every record, and shows a failure's error text", async () => {
    const { context, page, problems } = await openSettings();
    await section(page, "data").click();
    const today = new Date().toISOString().slice(0, 10);
    const exported = async (format) => {
      await page.getByRole("button", { name: /Export all data/ }).click();
      const dialog = page.getByRole("dialog", { name: "Export all data" });
      await dialog.getByRole("radio", { name: new RegExp(`^${format}`) }).click();
      const [download] = await Promise.all([page.waitForEvent("download"), dialog.locator("[data-export-button]").click()]);
      await dialog.getByRole("button", { name: "Done" }).waitFor();
      await dialog.getByRole("button", { name: "Done" }).click();
      return { name: download.suggestedFilename(), text: readFileSync(await download.path(), "utf8") };
    };

    const json = await exported("JSON");
    assert.equal(json.name, `halvi-export-${today}.json`);
    const bundle = JSON.parse(json.text);
    const expected = await call("GET", "/api/export");
    for (const key of ["workspaces", "projects", "captures", "groups"]) {
      assert.deepEqual(bundle[key].map((record) => record.id).sort(), expected[key].map((record) => record.id).sort(), key);
    }
    assert.equal(bundle.workspaces.length, 2);
    assert.equal(bundle.captures.length, 2);
    assert.equal(bundle.groups.length, 1);

    const markdown = await exported("Markdown");
    assert.equal(markdown.name, `halvi-export-${today}.md`);
    assert.match(markdown.text, /^# Halvi Export\n\nExported 2 captures across 2 workspaces/);
    assert.match(markdown.text, /## Reading list\n\n### Both captures\n\nWhy these two belong together\n/);
    assert.match(markdown.text, /title: "Quoted \\"title\\""/);

    await page.route("**/api/export", (route) =>
      route.fulfill({ status: 500, contentType: "application/json", body: JSON.stringify({ error: "Disk is full" }) }),
    );
    await page.getByRole("button", { name: /Export all data/ }).click();
    const dialog = page.getByRole("dialog", { name: "Export all data" });
    await dialog.locator("[data-export-button]").click();
    assert.equal(await dialog.locator("[data-export-error]").textContent(), "Disk is full");
    await dialog.getByRole("button", { name: "Retry" }).waitFor();
    assert.deepEqual(problems, []);
    await context.close();
  });

  test("an export goes on while its dialog and the panel are closed, and its file still arrives", async () => {
    const { context, page, problems } = await openSettings();
    await section(page, "data").click();
    // The data server's answer is held back until the panel has been closed over the export.
    const release = await holdRequests(page, "**/api/export");

    await page.getByRole("button", { name: /Export all data/ }).click();
    const dialog = page.getByRole("dialog", { name: "Export all data" });
    await dialog.getByRole("radio", { name: /^JSON/ }).click();
    await dialog.locator("[data-export-button]").click();
    await closeWhileRunning(page, dialog, "Close export dialog", "[data-export-progress]");

    const download = page.waitForEvent("download");
    release();
    const file = await download;
    assert.equal(file.suggestedFilename(), `halvi-export-${new Date().toISOString().slice(0, 10)}.json`);
    const bundle = JSON.parse(readFileSync(await file.path(), "utf8"));
    assert.equal(bundle.captures.length, 2);
    assert.deepEqual(problems, []);
    await context.close();
  });

  test("the shell's word that the handed-over file was not written undoes the export's Done", async () => {
    const { context, page, problems } = await openSettings();
    await section(page, "data").click();
    const cases = [
      { word: { cancelled: true }, button: "Export", error: null },
      { word: { error: "No space left on device" }, button: "Retry", error: (name) => `Could not save ${name}: No space left on device` },
    ];
    for (const { word, button, error } of cases) {
      await page.getByRole("button", { name: /Export all data/ }).click();
      const dialog = page.getByRole("dialog", { name: "Export all data" });
      const [download] = await Promise.all([page.waitForEvent("download"), dialog.locator("[data-export-button]").click()]);
      await dialog.getByRole("button", { name: "Done" }).waitFor();
      const fileName = download.suggestedFilename();
      await page.evaluate((payload) => window.__halviTest.deliver("download-failed", payload), { fileName, ...word });
      await dialog.getByRole("button", { name: button, exact: true }).waitFor();
      const errorLine = dialog.locator("[data-export-error]");
      const shown = (await errorLine.count()) > 0 ? await errorLine.textContent() : null;
      assert.equal(shown, error && error(fileName), JSON.stringify(word));
      await dialog.getByRole("button", { name: "Close export dialog" }).click();
    }
    assert.deepEqual(problems, []);
    await context.close();
  });

  test("the library re-import shows its progress, and goes on to a toast when the panel is closed", async () => {
    const folder = join(server.libraryDir, "Archive space", "Old notes");
    mkdirSync(folder, { recursive: true });
    for (const name of ["one.txt", "two.txt", "three.md"]) writeFileSync(join(folder, name), `text of ${name}`);
    const { context, page, problems } = await openSettings();
    await section(page, "data").click();
    // The data server's run is held back until the panel has been closed over it.
    const release = await holdRequests(page, "**/api/library-reimport", "POST");

    await page.getByRole("button", { name: /Reimport library/ }).click();
    const dialog = page.getByRole("dialog", { name: "Reimport library" });
    await dialog.getByRole("button", { name: "Reimport", exact: true }).click();
    await closeWhileRunning(page, dialog, "Hide", "[data-reimport-progress]");

    release();
    await page.getByText("Created 1 workspace, 1 project and 3 captures.").waitFor();
    const titles = (await call("GET", "/api/captures?limit=500")).captures.map((capture) => capture.title).sort();
    assert.deepEqual(titles.filter((title) => ["one", "two", "three"].includes(title)), ["one", "three", "two"]);
    assert.deepEqual(problems, []);
    await context.close();
  });
});
