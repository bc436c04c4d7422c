// The capture detail panel in Chromium with the test bridge and the real data server: each kind
// opens with its content, the form saves once 700 ms after the last change (at once on Enter, and
// before stepping to the next capture), a failed save shows its error and keeps the text, a title
// edit keeps the rest of the capture, the project select moves it, an open link's resolution titles
// its card, the image zooms with Ctrl and the wheel, audio plays, the file actions report a missing
// file, and an empty note goes when its detail closes.
import assert from "node:assert/strict";
import { mkdirSync, writeFileSync } from "node:fs";
import { join } from "node:path";
import { after, before, describe, test } from "node:test";
import { TINY_PNG, silentWav } from "../common.mjs";
import { installTestBridge, screenshotPath, startAppRig, stopAppRig, temporaryFolder, until } from "./harness.mjs";

const WEBVIEW_COMMANDS = ["webview_create", "webview_navigate", "webview_set_bounds", "webview_set_visible", "webview_set_corner_radius", "webview_close"];
const AUTOSAVE_MS = 700;

let assets, dataServer, browser, call, files, workspaceId, reading, writing;

before(async () => {
  ({ assets, dataServer, browser, call } = await startAppRig());
  files = temporaryFolder("halvi-web-e2e-detail-");
  workspaceId = (await call("GET", "/api/workspaces")).workspaces[0].id;
  reading = (await call("POST", "/api/projects", { workspaceId, name: "Reading" })).project.id;
  writing = (await call("POST", "/api/projects", { workspaceId, name: "Writing" })).project.id;
});

after(async () => {
  await stopAppRig({ assets, dataServer, browser });
  files?.remove();
});

const createCapture = async (fields) => (await call("POST", "/api/captures", { workspaceId, status: "ready", ...fields })).capture;
// Every status, newest first: the tests make a few dozen captures at most.
const readCapture = async (id) =>
  (await call("GET", `/api/captures?workspaceId=${workspaceId}&limit=200`)).captures.find((capture) => capture.id === id);

async function importFile(name, bytes) {
  const folder = join(files.path, String(Math.random()).slice(2));
  mkdirSync(folder);
  writeFileSync(join(folder, name), bytes);
  return createCapture({ sourceFilePath: join(folder, name), projectId: reading });
}

// The detail form's saves carry its five fields; the cards send their own small updates too.
const isDetailSave = (body) => body !== null && "notes" in body && "title" in body;

/** The feed of every capture, with the detail form's saves noted as they leave. */
async function openFeed(commands = {}) {
  const context = await browser.newContext({ viewport: { width: 1300, height: 850 } });
  await installTestBridge(context, {
    apiPort: dataServer.port,
    commands: { ...Object.fromEntries(WEBVIEW_COMMANDS.map((command) => [command, null])), ...commands },
  });
  const page = await context.newPage();
  const problems = [];
  const updates = [];
  page.on("pageerror", (error) => problems.push(String(error)));
  page.on("request", (request) => {
    const match = /\/api\/captures\/([^/?]+)$/.exec(new URL(request.url()).pathname);
    if (request.method() === "PATCH" && match && isDetailSave(request.postDataJSON())) updates.push({ id: match[1], body: request.postDataJSON(), at: Date.now() });
  });
  await page.goto(`${assets.origin}/`);
  return { context, page, problems, updates };
}

async function openCapture(page, id) {
  await page.locator(`[data-card-id="${id}"]`).first().click();
  await page.locator('[data-detail-phase="open"]').waitFor({ timeout: 10_000 });
  return page.locator("form[aria-label='Capture detail']");
}

const saveState = (page) => page.locator("[data-save-state]").getAttribute("data-save-state");

describe("capture detail panel", () => {
  test("a note saves once 700 ms after the last key, at once on Enter, and before stepping to the next capture", async () => {
    const other = await createCapture({ title: "Older note", notes: "", projectId: reading });
    const note = await createCapture({ title: "Plan", notes: "First line", projectId: reading });
    const { context, page, problems, updates } = await openFeed();
    const form = await openCapture(page, note.id);
    assert.equal(await form.getAttribute("data-detail-kind"), "text");
    assert.equal(await form.getByLabel("Capture title").inputValue(), "Plan");
    const editor = form.locator(".hv-editor");
    await editor.getByText("First line").click();
    await page.keyboard.press("End");
    await page.evaluate(() => document.addEventListener("keydown", () => (window.__lastKeyAt = performance.now()), true));
    await page.keyboard.type(" and more", { delay: 60 });
    await until(async () => (await saveState(page)) === "typing", "Unsaved changes shown");
    assert.match(await form.getByRole("status").textContent(), /Unsaved changes/);
    await until(() => updates.length === 1, "one save");
    // Both times from the page's clock: the last key, and the save's request leaving.
    const wait = await page.evaluate((path) => {
      const sent = window.__halviTest.fetches.filter((f) => f.url.endsWith(path) && f.at > window.__lastKeyAt);
      return sent[0].at - window.__lastKeyAt;
    }, `/api/captures/${note.id}`);
    assert.ok(wait >= AUTOSAVE_MS, `saved ${wait} ms after the last key`);
    await until(async () => (await saveState(page)) === "saved", "saved");
    assert.equal((await readCapture(note.id)).notes, "First line and more");
    assert.equal(updates.length, 1, "typing in one burst sends one save");

    // Enter in the title saves at once, even with nothing changed.
    await form.getByLabel("Capture title").press("Enter");
    await until(() => updates.length === 2, "Enter saves");
    assert.equal(updates[1].body.title, "Plan");

    // A change still waiting goes out for the capture being left.
    await form.getByLabel("Capture title").fill("Plan B");
    await page.getByRole("button", { name: "Next capture" }).click();
    await until(() => updates.some((u) => u.id === note.id && u.body.title === "Plan B"), "the pending title saved on leaving");
    await until(async () => (await page.locator("form[aria-label='Capture detail'] input[name=title]").inputValue()) === "Older note", "the next capture open");
    assert.equal((await readCapture(note.id)).title, "Plan B");
    assert.deepEqual(problems, []);
    await context.close();
  });

  test("a failed save shows its error and keeps the text; the next change saves it", async () => {
    const note = await createCapture({ title: "Drafts", notes: "Keep me", projectId: reading });
    const { context, page, problems } = await openFeed();
    const patchUrl = `http://127.0.0.1:${dataServer.port}/api/captures/${note.id}`;
    await page.route(patchUrl, (route) =>
      route.request().method() === "PATCH"
        ? route.fulfill({ status: 500, contentType: "application/json", body: JSON.stringify({ error: "The disk is full" }) })
        : route.continue(),
    );
    const form = await openCapture(page, note.id);
    await form.locator(".hv-editor").getByText("Keep me").click();
    await page.keyboard.press("End");
    await page.keyboard.type(" safe");
    await until(async () => (await saveState(page)) === "error", "the error shown");
    const status = await form.getByRole("status").textContent();
    assert.ok(status.trim() !== "" && !/Unsaved/.test(status), `the bar shows the failure: ${status}`);
    await page.screenshot({ path: screenshotPath("detail-panel-save-error") });
    assert.equal(await form.locator("input[name=notes]").inputValue(), "Keep me safe", "the text stays");
    assert.equal((await readCapture(note.id)).notes, "Keep me");

    await page.unroute(patchUrl);
    await page.keyboard.type("!");
    await until(async () => (await saveState(page)) === "saved", "saved once the server answers");
    assert.equal((await readCapture(note.id)).notes, "Keep me safe!");
    assert.deepEqual(problems, []);
    await context.close();
  });

  test("one save runs at a time: edits made meanwhile go out once it settles, with the latest text", async () => {
    const note = await createCapture({ title: "Slow", notes: "Start", projectId: reading });
    const { context, page, problems } = await openFeed();
    const held = [];
    await page.route(`http://127.0.0.1:${dataServer.port}/api/captures/${note.id}`, (route) => {
      if (route.request().method() !== "PATCH") return route.continue();
      if (!isDetailSave(route.request().postDataJSON())) return route.continue();
      held.push(route);
    });
    const form = await openCapture(page, note.id);
    await form.locator(".hv-editor").getByText("Start").click();
    await page.keyboard.press("End");
    await page.keyboard.type(" one");
    await until(() => held.length === 1, "the first save sent");
    await until(async () => (await saveState(page)) === "saving", "Saving... shown");
    await page.keyboard.type(" two");
    await until(async () => (await saveState(page)) === "typing", "typing again");
    await page.keyboard.type(" three");
    await until(async () => (await saveState(page)) === "saving", "the later edit waits for the running save");
    assert.equal(held.length, 1, "no second save while the first runs");
    await held[0].continue();
    await until(() => held.length === 2, "the latest text sent once the first settled");
    assert.equal(held[1].request().postDataJSON().notes, "Start one two three");
    await held[1].continue();
    await until(async () => (await saveState(page)) === "saved", "saved");
    assert.equal((await readCapture(note.id)).notes, "Start one two three");
    assert.deepEqual(problems, []);
    await context.close();
  });

  test("a link's title edit keeps its notes, card note, summary and project; the project select moves a note and places one without a project", async () => {
    const link = await createCapture({ title: "A long read", url: "https://page.example/article", notes: "My notes", projectId: reading });
    await call("PATCH", `/api/captures/${link.id}`, { summary: "A summary", footnote: "On the card" });
    await call("PUT", `/api/captures/${link.id}/link-preview`, { title: "A long read", description: "About reading." });
    const note = await createCapture({ title: "Move me", notes: "Somewhere else", projectId: reading });
    const loose = await createCapture({ title: "Loose", notes: "" });
    const { context, page, problems, updates } = await openFeed();

    let form = await openCapture(page, link.id);
    assert.equal(await form.getAttribute("data-detail-kind"), "link");
    assert.match(await form.locator("header").textContent(), /page\.example/);
    await form.getByLabel("Capture title").fill("A longer read");
    await until(() => updates.some((u) => u.id === link.id), "the title saved");
    await until(async () => (await readCapture(link.id)).title === "A longer read", "the new title stored");
    const saved = await readCapture(link.id);
    assert.deepEqual(
      { notes: saved.notes, footnote: saved.footnote, summary: saved.summary, projectId: saved.projectId },
      { notes: "My notes", footnote: "On the card", summary: "A summary", projectId: reading },
    );
    await page.keyboard.press("Escape");
    await page.locator("[data-detail-phase]").waitFor({ state: "detached" });

    form = await openCapture(page, note.id);
    const select = form.locator("[data-form-select=projectId]");
    await select.getByRole("button", { name: /Reading/ }).click();
    await select.getByRole("option", { name: "Writing" }).click();
    await until(async () => (await readCapture(note.id)).projectId === writing, "moved to Writing");
    assert.equal(await select.locator("input[name=projectId]").inputValue(), writing);
    assert.equal((await readCapture(note.id)).notes, "Somewhere else");
    await page.keyboard.press("Escape");
    await page.locator("[data-detail-phase]").waitFor({ state: "detached" });

    // Without a project the select shows the first one, but its field stays empty and a save keeps
    // the capture out of every project until one is picked.
    form = await openCapture(page, loose.id);
    const looseSelect = form.locator("[data-form-select=projectId]");
    const first = await looseSelect.evaluate(async (root) => {
      root.querySelector("button").click();
      await new Promise(requestAnimationFrame);
      const label = root.querySelector("[role=option]").textContent;
      root.querySelector("button").click();
      return label;
    });
    assert.equal(await looseSelect.locator("button").first().textContent(), first);
    assert.equal(await looseSelect.locator("input[name=projectId]").inputValue(), "");
    await form.getByLabel("Capture title").fill("Loose end");
    await until(async () => (await readCapture(loose.id)).title === "Loose end", "the title saved");
    assert.equal((await readCapture(loose.id)).projectId, null);
    await looseSelect.locator("button").first().click();
    await looseSelect.getByRole("option", { name: "Writing" }).click();
    await until(async () => (await readCapture(loose.id)).projectId === writing, "put in Writing");
    assert.equal(await looseSelect.locator("button").first().textContent(), "Writing");
    assert.deepEqual(problems, []);
    await context.close();
  });

  test("an open link's resolution gives its card the reader's title, and is asked for once while it is fresh", async () => {
    const link = await createCapture({ title: "", url: "https://reader.example/story", notes: "", projectId: reading });
    const { context, page, problems } = await openFeed();
    // The outside page, as the data server would resolve it: a preview whose title the reader view names otherwise.
    const asked = [];
    await page.route(
      (url) => url.port === String(dataServer.port) && url.pathname === "/api/content-resolve",
      (route) => {
        asked.push(new URL(route.request().url()).searchParams.get("url"));
        return route.fulfill({
          status: 200,
          contentType: "application/json",
          headers: { "access-control-allow-origin": assets.origin },
          body: JSON.stringify({ resolution: { preview: { title: "Story | Reader Site", hostname: "reader.example" }, reader: { title: "The story" }, note: null } }),
        });
      },
    );
    const card = page.locator(`[data-card-id="${link.id}"]`).first();
    await openCapture(page, link.id);
    await until(async () => (await card.textContent()).includes("The story"), "the card titled by the reader view");
    assert.doesNotMatch(await card.textContent(), /Reader Site/);
    await page.keyboard.press("Escape");
    await page.locator("[data-detail-phase]").waitFor({ state: "detached" });
    await openCapture(page, link.id);
    await page.keyboard.press("Escape");
    await page.locator("[data-detail-phase]").waitFor({ state: "detached" });
    assert.deepEqual(asked, ["https://reader.example/story"]);
    assert.deepEqual(problems, []);
    await context.close();
  });

  test("an image zooms with Ctrl and the wheel between 25 % and 500 %, and resets", async () => {
    const image = await importFile("dot.png", TINY_PNG);
    const { context, page, problems } = await openFeed();
    const form = await openCapture(page, image.id);
    assert.equal(await form.getAttribute("data-detail-kind"), "image");
    const picture = form.locator("[data-image-area] img");
    await until(async () => (await picture.evaluate((img) => img.complete && img.naturalWidth)) > 0, "the image loaded");
    const area = await form.locator("[data-image-area]").boundingBox();
    await page.mouse.move(area.x + area.width / 2, area.y + area.height / 2);
    await page.keyboard.down("Control");
    await page.mouse.wheel(0, -250);
    await until(async () => (await form.locator("[data-zoom-reset]").count()) === 1, "the zoom shown");
    assert.equal(await form.locator("[data-zoom-reset]").textContent(), "150% · Reset");
    await page.mouse.wheel(0, 2000);
    await until(async () => (await form.locator("[data-zoom-reset]").textContent()) === "25% · Reset", "no smaller than 25 %");
    await page.keyboard.up("Control");
    await form.locator("[data-zoom-reset]").click();
    assert.equal(await form.locator("[data-zoom-reset]").count(), 0);
    assert.match(await picture.getAttribute("style"), /scale\(1\)/);
    assert.deepEqual(problems, []);
    await context.close();
  });

  test("files: audio plays from the library, a zip offers its actions, and a missing file is reported", async () => {
    const zip = await importFile("bundle.zip", Buffer.from("PK\u0005\u0006" + "\0".repeat(18), "binary"));
    const sound = await importFile("quiet.wav", silentWav(8000));
    const { context, page, problems } = await openFeed({ reveal_library_file: null });
    const form = await openCapture(page, zip.id);
    assert.equal(await form.getAttribute("data-detail-kind"), "file");
    await form.getByText("Preview not available for this file type").waitFor();
    assert.match(await form.locator("[data-file-footer]").textContent(), /bundle\.zip · ZIP · \d+ B· Reading/);
    await form.getByRole("button", { name: "Reveal" }).click();
    await until(async () => (await page.evaluate(() => window.__halviTest.calls.some((c) => c.command === "reveal_library_file"))), "revealed");
    const [reveal] = await page.evaluate(() => window.__halviTest.calls.filter((c) => c.command === "reveal_library_file"));
    assert.equal(reveal.args.libraryPath, zip.filePath);
    // The bridge here has no open_library_file: the shell's refusal reads as a missing file.
    await form.getByRole("button", { name: "Open externally" }).click();
    await page.getByText("File not found locally").waitFor();
    await page.keyboard.press("Escape");
    await page.locator("[data-detail-phase]").waitFor({ state: "detached" });

    // A second of silence: the player loads it from the library and its time runs.
    const audioForm = await openCapture(page, sound.id);
    assert.equal(await audioForm.getAttribute("data-detail-kind"), "file");
    const player = audioForm.locator("audio[data-file-audio]");
    assert.equal(await player.getAttribute("src"), `http://127.0.0.1:${dataServer.port}/api/library/${encodeURI(sound.filePath)}`);
    const outcome = await player.evaluate(
      (audio) =>
        new Promise((resolve) => {
          audio.muted = true;
          audio.addEventListener("timeupdate", () => audio.currentTime > 0.2 && resolve(`played ${Math.round(audio.duration * 10) / 10}`));
          audio.addEventListener("error", () => resolve(`failed ${audio.error?.code ?? ""}`));
          audio.play().catch((error) => resolve(`refused ${error}`));
        }),
    );
    assert.equal(outcome, "played 1");
    assert.deepEqual(problems, []);
    await context.close();
  });

  test("the header menu's Show in folder reports a file the shell cannot reveal, as the Reveal button does", async () => {
    const zip = await importFile("menu.zip", Buffer.from("PK\u0005\u0006" + "\0".repeat(18), "binary"));
    // The bridge here has no reveal_library_file: the shell's refusal reads as a missing file.
    const { context, page, problems } = await openFeed({ show_native_context_menu: null });
    const form = await openCapture(page, zip.id);
    await page.getByRole("button", { name: "More actions" }).click();
    await until(async () => (await page.evaluate(() => window.__halviTest.calls.some((c) => c.command === "show_native_context_menu"))), "the menu shown");
    const [menu] = await page.evaluate(() => window.__halviTest.calls.filter((c) => c.command === "show_native_context_menu"));
    assert.equal(menu.args.contextId, `detail:${zip.id}`);
    assert.ok(JSON.stringify(menu.args.items).includes("Show in folder"));
    await page.evaluate((contextId) => window.__HALVI_SHELL__.emit("native-menu-action", { contextId, itemId: "reveal" }), menu.args.contextId);
    await page.getByText("File not found locally").waitFor();
    const [reveal] = await page.evaluate(() => window.__halviTest.calls.filter((c) => c.command === "reveal_library_file"));
    assert.equal(reveal.args.libraryPath, zip.filePath);
    assert.equal(await form.count(), 1, "the panel stays open");
    assert.deepEqual(problems, []);
    await context.close();
  });

  test("closing an empty note archives it; a note with text, a footnote, a summary or tags stays", async () => {
    // What the form does not show still belongs to the note: closing it keeps the note.
    const withMore = [];
    for (const fields of [{ footnote: "see page 4" }, { summary: "A summary of it" }, { tags: ["tides"] }]) {
      const note = await createCapture({ title: "", notes: "", projectId: reading });
      await call("PATCH", `/api/captures/${note.id}`, fields);
      withMore.push(note.id);
    }
    const empty = await createCapture({ title: "", notes: "", projectId: reading });
    const { context, page, problems } = await openFeed();
    for (const id of [...withMore, empty.id]) {
      // From the address: a click on a card of nothing but a footnote would edit the footnote.
      await page.goto(`${assets.origin}/?capture=${id}`);
      await page.locator('[data-detail-phase="open"]').waitFor({ timeout: 10_000 });
      await page.locator("form[aria-label='Capture detail']").getByLabel("Capture title").focus();
      await page.keyboard.press("Escape");
      await page.locator("[data-detail-phase]").waitFor({ state: "detached" });
    }
    // The last close's archive is seen, so the earlier closes have had their say.
    await until(async () => (await readCapture(empty.id)).status === "archived", "the empty note archived");
    for (const id of withMore) assert.equal((await readCapture(id)).status, "ready", `note ${id} kept`);

    const kept = await createCapture({ title: "", notes: "", projectId: reading });
    await page.reload();
    const form = await openCapture(page, kept.id);
    await form.getByLabel("Capture title").fill("Now it has a title");
    await page.keyboard.press("Escape");
    await page.locator("[data-detail-phase]").waitFor({ state: "detached" });
    await until(async () => (await readCapture(kept.id)).title === "Now it has a title", "the title saved on closing");
    assert.equal((await readCapture(kept.id)).status, "ready");
    assert.deepEqual(problems, []);
    await context.close();
  });
});
