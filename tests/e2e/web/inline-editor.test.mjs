// Cards edited in place on the board, in Chromium with the real data server: the timed save of the
// title and notes, a save while another is in flight, editing again before a save is answered, a
// refused save, finishing, cancelling and reverting, an empty note removed on Enter, pasted
// Markdown, and a title whose signs stay text.
import assert from "node:assert/strict";
import { after, before, describe, test } from "node:test";
import { newTestPage, rendered, startAppRig, stopAppRig, until } from "./harness.mjs";

let assets, dataServer, browser, call, workspaceId;

before(async () => {
  ({ assets, dataServer, browser, call } = await startAppRig());
  workspaceId = (await call("GET", "/api/workspaces")).workspaces[0].id;
});
after(() => stopAppRig({ assets, dataServer, browser }));

// Longer than the save's delay, to see that nothing more is sent.
const PAST_THE_DELAY_MS = 1400;

/** A project whose board holds the given captures in its first column, in order. */
async function boardWith(name, entries) {
  const projectId = (await call("POST", "/api/projects", { workspaceId, name })).project.id;
  const ids = [];
  for (const { preview, ...fields } of entries) {
    const { capture } = await call("POST", "/api/captures", { workspaceId, projectId, status: "ready", displayLayout: "hero", ...fields });
    if (preview) await call("PUT", `/api/captures/${capture.id}/link-preview`, preview);
    ids.push(capture.id);
  }
  await call("PUT", "/api/board-positions", { assignments: ids.map((id, index) => ({ type: "capture", id, column: 0, fi: `a0${index}1` })) });
  await call("PUT", "/api/board-layout", { workspaceId, projectId, columnCount: 2, columnNames: [] });
  return { projectId, ids };
}

/**
 * The board in a new page; `saves` lists the PATCHes of titles and notes as they are sent. With
 * `clock`, the page's timers run on a clock the test can stop (see `stopTimers`).
 */
async function openBoard(projectId, { clock = false } = {}) {
  const { context, page, problems } = await newTestPage(browser, { apiPort: dataServer.port, viewport: { width: 1100, height: 800 } });
  if (clock) await page.clock.install();
  await context.addInitScript(
    ([workspace, project]) => {
      localStorage.setItem(`halvi.last-project.${workspace}`, project);
      localStorage.setItem(`halvi.last-view.${workspace}`, JSON.stringify({ view: "board", feedLayout: "timeline", status: "all" }));
    },
    [workspaceId, projectId],
  );
  const saves = [];
  const archives = [];
  page.on("request", (request) => {
    const match = /\/api\/captures\/([^/?]+)$/.exec(new URL(request.url()).pathname);
    if (request.method() !== "PATCH" || !match) return;
    const body = JSON.parse(request.postData() ?? "{}");
    if ("title" in body || "notes" in body) saves.push({ id: match[1], body, at: Date.now() });
    if (body.status === "archived") archives.push(match[1]);
  });
  await page.goto(`${assets.origin}/?project=${projectId}`);
  await page.locator(".hv-board-grid").waitFor({ timeout: 10_000 });
  return { context, page, problems, saves, archives };
}

/** A capture as the data server holds it. */
async function stored(projectId, id, status = "") {
  const { captures } = await call("GET", `/api/captures?workspaceId=${workspaceId}&projectId=${projectId}&limit=500${status && `&status=${status}`}`);
  return captures.find((capture) => capture.id === id);
}

/**
 * Stops the page's clock, a moment on from now, so that no timer runs until `page.clock.resume()`:
 * whatever is sent meanwhile was sent without waiting for one.
 */
async function stopTimers(page) {
  await page.clock.pauseAt(await page.evaluate(() => Date.now() + 1000));
}

const card = (page, id) => page.locator(`[data-card-id="${id}"]`);
const editorOf = (page) => page.locator('[aria-label="Capture editor"]');

async function startEditing(page, id) {
  const target = card(page, id);
  const pencil = target.getByRole("button", { name: "Edit title and notes" });
  if (await pencil.count()) await pencil.click();
  else await target.click();
  await until(() => editorOf(page).evaluate((element) => element === document.activeElement), "the editor to take the focus");
}

describe("inline card editor", () => {
  test("a title and a body are saved once, a second after the last key; finishing unchanged sends nothing", async () => {
    const { projectId } = await boardWith("Typing", []);
    const { context, page, problems, saves } = await openBoard(projectId, { clock: true });
    await page.getByRole("button", { name: "Add capture" }).first().click();
    await until(() => editorOf(page).evaluate((element) => element === document.activeElement), "the new note's editor");
    const id = await page.locator("[data-editing]").getAttribute("data-card-id");
    // On the stopped clock the keys take no time, however slowly a busy machine types them; the
    // last of them went down when the clock goes on.
    await stopTimers(page);
    await page.keyboard.type("Title");
    // Arrow down on a one-block note opens the second block: the notes.
    await page.keyboard.press("ArrowDown");
    await page.keyboard.type("Body text");
    const lastKeyAt = Date.now();
    await page.clock.resume();
    await until(() => saves.length === 1, "the save");
    assert.deepEqual(saves[0], { id, body: { title: "Title", notes: "Body text" }, at: saves[0].at });
    assert.ok(saves[0].at - lastKeyAt >= 950, `saved ${saves[0].at - lastKeyAt} ms after the last key`);

    await page.keyboard.press("Enter");
    await editorOf(page).waitFor({ state: "detached" });
    await page.waitForTimeout(PAST_THE_DELAY_MS);
    assert.equal(saves.length, 1, "the same values are not sent again");
    assert.match(await card(page, id).innerText(), /Title[\s\S]*Body text/);
    const { title, notes } = await stored(projectId, id);
    assert.deepEqual({ title, notes }, { title: "Title", notes: "Body text" });
    assert.deepEqual(problems, []);
    await context.close();
  });

  test("two edits during a save in flight are sent by exactly one more save, with the latest text", async () => {
    const { projectId, ids } = await boardWith("In flight", [{ title: "Draft", notes: "" }]);
    const { context, page, problems, saves } = await openBoard(projectId);
    let release;
    const held = new Promise((resolve) => (release = resolve));
    // The first save of the text is held; the card's own layout write, which may come first, is not.
    let first = true;
    await page.route(`**/api/captures/${ids[0]}`, async (route) => {
      const body = route.request().method() === "PATCH" ? JSON.parse(route.request().postData() ?? "{}") : {};
      if (first && ("title" in body || "notes" in body)) {
        first = false;
        await held;
      }
      await route.continue();
    });
    await card(page, ids[0]).waitFor();
    await startEditing(page, ids[0]);
    await page.keyboard.press("End");
    await page.keyboard.type(" one");
    await until(() => saves.length === 1, "the first save");
    await page.keyboard.type(" two");
    await page.waitForTimeout(PAST_THE_DELAY_MS);
    await page.keyboard.type(" three");
    await page.waitForTimeout(PAST_THE_DELAY_MS);
    assert.equal(saves.length, 1, "nothing more while the first save is in flight");
    release();
    await until(() => saves.length === 2, "the save after it");
    assert.deepEqual(saves[1].body, { title: "Draft one two three", notes: "" });
    await page.waitForTimeout(PAST_THE_DELAY_MS);
    assert.equal(saves.length, 2);
    assert.deepEqual(problems, []);
    await context.close();
  });

  test("a card edited again before its save is answered starts from the text sent; a refused save leaves the card as typed", async () => {
    const { projectId, ids } = await boardWith("Unanswered", [
      { title: "Quick", notes: "" },
      { title: "Refused", notes: "" },
    ]);
    const [quick, refused] = ids;
    const { context, page, problems, saves } = await openBoard(projectId);
    let release;
    const held = new Promise((resolve) => (release = resolve));
    let first = true;
    // The first save of the text reaches the data server; its answer is held.
    await page.route(`**/api/captures/${quick}`, async (route) => {
      const body = route.request().method() === "PATCH" ? JSON.parse(route.request().postData() ?? "{}") : {};
      const answer = await route.fetch();
      if (first && "title" in body) {
        first = false;
        await held;
      }
      await route.fulfill({ response: answer });
    });
    await page.route(`**/api/captures/${refused}`, (route) =>
      route.request().method() === "PATCH" && "title" in JSON.parse(route.request().postData() ?? "{}")
        ? route.fulfill({ status: 500, contentType: "application/json", body: '{"error":"refused"}' })
        : route.continue(),
    );
    await card(page, quick).waitFor();
    for (const typed of [" once", " more"]) {
      await startEditing(page, quick);
      await page.keyboard.press("End");
      await page.keyboard.type(typed);
      await page.keyboard.press("Enter");
      await editorOf(page).waitFor({ state: "detached" });
      await until(() => saves.some((save) => save.id === quick && save.body.title.endsWith(typed)), `the save of "${typed}"`);
    }
    assert.deepEqual(saves.map((save) => save.body.title), ["Quick once", "Quick once more"], "the second edit starts from the first");
    release();
    await until(async () => (await stored(projectId, quick)).title === "Quick once more", "the second save stored");

    const failures = [];
    page.on("console", (message) => message.text().startsWith("[inline-autosave] persist failed:") && failures.push(message.text()));
    await startEditing(page, refused);
    await page.keyboard.press("End");
    await page.keyboard.type(" anyway");
    await page.keyboard.press("Enter");
    await editorOf(page).waitFor({ state: "detached" });
    await until(() => saves.some((save) => save.id === refused), "the refused save");
    await until(() => failures.length === 1, "the failure logged");
    // The failure is only logged: the card keeps what was typed, though the data server kept the old title.
    await rendered(page);
    assert.equal(await card(page, refused).locator(".hv-card-title").innerText(), "Refused anyway");
    assert.equal((await stored(projectId, refused)).title, "Refused");
    assert.deepEqual(problems, []);
    await context.close();
  });

  test("Enter on an empty new note archives it", async () => {
    const { projectId } = await boardWith("Empty", []);
    const { context, page, problems, saves, archives } = await openBoard(projectId);
    await page.getByRole("button", { name: "Add capture" }).first().click();
    await until(() => editorOf(page).evaluate((element) => element === document.activeElement), "the new note's editor");
    const id = await page.locator("[data-editing]").getAttribute("data-card-id");
    await page.keyboard.press("Enter");
    await until(() => archives.includes(id), "the archive");
    await card(page, id).waitFor({ state: "detached" });
    assert.equal((await stored(projectId, id, "archived"))?.status, "archived");
    assert.deepEqual(saves, []);
    assert.deepEqual(problems, []);
    await context.close();
  });

  test("a press outside the card saves what was typed at once; an empty note left so is archived once", async () => {
    const { projectId, ids } = await boardWith("Outside", [{ title: "Left", notes: "" }]);
    const { context, page, problems, saves, archives } = await openBoard(projectId, { clock: true });
    await card(page, ids[0]).waitFor();
    await startEditing(page, ids[0]);
    await stopTimers(page);
    await page.keyboard.press("End");
    await page.keyboard.type(" behind");
    await page.locator(".hv-board-grid").click({ position: { x: 700, y: 700 } });
    await until(() => saves.length === 1, "the save, sent without waiting for the timer");
    assert.deepEqual(saves[0].body, { title: "Left behind", notes: "" });
    await editorOf(page).waitFor({ state: "detached" });
    await page.clock.resume();

    await page.getByRole("button", { name: "Add capture" }).first().click();
    await until(() => editorOf(page).evaluate((element) => element === document.activeElement), "the new note's editor");
    const empty = await page.locator("[data-editing]").getAttribute("data-card-id");
    await page.locator(".hv-board-grid").click({ position: { x: 700, y: 700 } });
    await until(() => archives.includes(empty), "the archive");
    await card(page, empty).waitFor({ state: "detached" });
    await page.waitForTimeout(PAST_THE_DELAY_MS);
    assert.deepEqual(archives, [empty]);
    assert.equal(saves.length, 1);
    assert.deepEqual(problems, []);
    await context.close();
  });

  test("a note inside a group edits in place as a list card and as a tile, ended by Enter or a press outside", async () => {
    const { projectId, ids } = await boardWith("Grouped", [
      { title: "Listed", notes: "" },
      { title: "Tiled", notes: "" },
    ]);
    const { group } = await call("POST", "/api/groups", { workspaceId, projectId, captureIds: ids });
    await call("PUT", "/api/board-positions", { assignments: [{ type: "group", id: group.id, column: 0, fi: "a1" }] });
    const { context, page, problems, saves } = await openBoard(projectId, { clock: true });
    for (const [viewMode, id, typed] of [["compact", ids[0], " in a list"], ["grid", ids[1], " as a tile"]]) {
      await call("PATCH", `/api/groups/${group.id}`, { viewMode });
      await page.reload();
      await card(page, id).waitFor();
      await startEditing(page, id);
      await page.keyboard.press("End");
      await page.keyboard.type(typed);
      await page.keyboard.press("Enter");
      await editorOf(page).waitFor({ state: "detached" });
      await until(() => saves.some((save) => save.id === id), `the ${viewMode} member's save`);
      const title = `${viewMode === "grid" ? "Tiled" : "Listed"}${typed}`;
      assert.deepEqual(saves.find((save) => save.id === id).body, { title, notes: "" });

      // A press outside the member ends the edit and saves at once.
      await startEditing(page, id);
      assert.equal(await card(page, id).getByRole("button", { name: "Open in detail view" }).count(), 1, "the way to the detail view while editing");
      await stopTimers(page);
      await page.keyboard.press("End");
      await page.keyboard.type("!");
      await page.locator(".hv-board-grid").click({ position: { x: 700, y: 700 } });
      await editorOf(page).waitFor({ state: "detached" });
      await until(() => saves.some((save) => save.id === id && save.body.title === `${title}!`), `the ${viewMode} member's second save, sent without waiting for the timer`);
      await page.clock.resume();
    }
    assert.deepEqual(problems, []);
    await context.close();
  });

  test("a link card: Enter on a cleared title puts the auto title back, Escape keeps what was saved, Revert saves the auto title", async () => {
    const preview = { title: "Auto title", description: "From the page" };
    const { projectId, ids } = await boardWith("Links", [
      { title: "Stored title", url: "https://cleared.example/", preview },
      { title: "Auto title", url: "https://reverted.example/", preview },
    ]);
    const [cleared, reverted] = ids;
    const { context, page, problems, saves } = await openBoard(projectId);
    // Until its preview is in, a link card is a text card, which a press edits; once it is in, a press
    // opens the capture and only the pencil edits. Both are link cards before editing starts.
    for (const id of ids) await card(page, id).getByRole("button", { name: "Edit title and notes" }).waitFor();

    await startEditing(page, cleared);
    await page.keyboard.press("ControlOrMeta+a");
    await page.keyboard.press("Backspace");
    await page.keyboard.press("Enter");
    await until(() => saves.length === 1, "the save on Enter");
    assert.deepEqual(saves[0].body, { title: "Auto title", notes: "" });
    await editorOf(page).waitFor({ state: "detached" });

    // Escape leaves at once; what was typed in its last second is not sent.
    await startEditing(page, cleared);
    await page.keyboard.type("Lost ");
    await page.keyboard.press("Escape");
    await editorOf(page).waitFor({ state: "detached" });
    await page.waitForTimeout(PAST_THE_DELAY_MS);
    assert.equal(saves.length, 1);
    assert.equal((await stored(projectId, cleared)).title, "Auto title");

    await startEditing(page, reverted);
    const revert = card(page, reverted).getByRole("button", { name: "Revert" });
    assert.equal(await revert.count(), 0, "nothing to revert before a change");
    await page.keyboard.type("My ");
    await page.keyboard.press("ArrowDown");
    await page.keyboard.type("My own words");
    await until(() => saves.length === 2, "the change's save");
    assert.deepEqual(saves[1].body, { title: "My Auto title", notes: "My own words" });
    await revert.click();
    await until(() => saves.length === 3, "the revert's save");
    assert.deepEqual(saves[2].body, { title: "Auto title", notes: "" });
    assert.equal(await revert.count(), 0);
    assert.equal(await editorOf(page).innerText(), "Auto title");
    await card(page, reverted).getByRole("button", { name: "Done" }).click();
    await editorOf(page).waitFor({ state: "detached" });
    assert.deepEqual(problems, []);
    await context.close();
  });

  test("plain text that looks like Markdown pastes as formatted notes; HTML pastes as it is", async () => {
    const { projectId, ids } = await boardWith("Paste", [{ title: "1. Pasted **into** <b>", notes: "" }]);
    const { context, page, problems, saves } = await openBoard(projectId);
    await card(page, ids[0]).waitFor();
    await startEditing(page, ids[0]);
    await page.keyboard.press("End");
    await page.keyboard.press("ArrowDown");
    const paste = (data) =>
      editorOf(page).evaluate((element, entries) => {
        const clipboard = new DataTransfer();
        for (const [type, value] of Object.entries(entries)) clipboard.setData(type, value);
        element.dispatchEvent(new ClipboardEvent("paste", { clipboardData: clipboard, bubbles: true, cancelable: true }));
      }, data);
    await paste({ "text/plain": "# Heading" });
    assert.equal(await editorOf(page).locator("h1").innerText(), "Heading");
    // Ctrl+Enter is the editor's own Enter: a new block.
    await page.keyboard.press("Control+Enter");
    await paste({ "text/html": "<p><strong>bold</strong> # not a heading</p>", "text/plain": "# not a heading" });
    assert.equal(await editorOf(page).locator("h1").count(), 1);
    assert.equal(await editorOf(page).locator("strong").innerText(), "bold");
    await until(() => saves.length === 1, "the save");
    assert.equal(saves[0].body.title, "1. Pasted **into** <b>", "the title's signs stay text");
    assert.match(saves[0].body.notes, /^# Heading\n\n\*\*bold\*\* # not a heading$/);
    assert.deepEqual(problems, []);
    await context.close();
  });
});
