// The group document viewer in Chromium with the real data server and the test bridge: a group of
// six opens as a document of columns, sideways scrolling moves the active column (and the embedded
// page with it), a column's edit sends only its form's fields, a reorder by the handle stays after
// a reload, and the image lightbox hides the embedded page while it is open.
import assert from "node:assert/strict";
import { after, before, describe, test } from "node:test";
import { installTestBridge, screenshotPath, startAppRig, stopAppRig, until } from "./harness.mjs";

const WEBVIEW_COMMANDS = ["webview_create", "webview_navigate", "webview_set_bounds", "webview_set_visible", "webview_close"];
const PNG = "iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mP8z8BQDwAEhQGAhKmMIQAAAABJRU5ErkJggg==";
const TITLES = ["Tide tables", "Moon phases", "Harbour charts", "Wind notes", "Buoy list", "A photo of the pier"];

let assets, dataServer, browser, call, workspaceId, projectId, groupId, ids;

before(async () => {
  ({ assets, dataServer, browser, call } = await startAppRig());
  workspaceId = (await call("GET", "/api/workspaces")).workspaces[0].id;
  projectId = (await call("POST", "/api/projects", { workspaceId, name: "Coast" })).project.id;
  ids = [];
  for (const [index, title] of TITLES.slice(0, 5).entries()) {
    const fields = { workspaceId, projectId, status: "ready", title, url: `https://page${index}.example/`, notes: `Notes of ${title}` };
    ids.push((await call("POST", "/api/captures", fields)).capture.id);
  }
  const form = new FormData();
  form.append("workspaceId", workspaceId);
  form.append("projectId", projectId);
  form.append("title", TITLES[5]);
  form.append("image", new Blob([Buffer.from(PNG, "base64")], { type: "image/png" }), "pier.png");
  ids.push((await call("POST", "/api/captures", form)).capture.id);
  groupId = (await call("POST", "/api/groups", { workspaceId, projectId, captureIds: ids })).group.id;
});
after(() => stopAppRig({ assets, dataServer, browser }));

/**
 * `fromBoard`: the board is opened first, so the viewer's step back in history lands on it.
 * `place` and `shown`: another address of the project, and what shows once it is open.
 */
async function openGroup({ fromBoard = false, place = `group=${groupId}`, shown = "[data-group-document] [data-capture-id]" } = {}) {
  const context = await browser.newContext({ viewport: { width: 1300, height: 800 } });
  await installTestBridge(context, {
    apiPort: dataServer.port,
    commands: Object.fromEntries(WEBVIEW_COMMANDS.map((command) => [command, null])),
  });
  await context.addInitScript(
    ([workspace, project]) => localStorage.setItem(`halvi.last-project.${workspace}`, project),
    [workspaceId, projectId],
  );
  const page = await context.newPage();
  const problems = [];
  page.on("pageerror", (error) => problems.push(String(error)));
  const patches = [];
  page.on("request", (request) => {
    if (request.method() === "PATCH" && request.url().includes("/api/captures/")) patches.push({ url: request.url(), body: request.postDataJSON() });
  });
  if (fromBoard) await page.goto(`${assets.origin}/?project=${projectId}`);
  await page.goto(`${assets.origin}/?project=${projectId}&${place}`);
  await page.locator(shown).first().waitFor({ timeout: 10_000 });
  return { context, page, problems, patches };
}

const columnIds = (page) => page.locator("[data-group-strip] [data-capture-id]").evaluateAll((els) => els.map((el) => el.dataset.captureId));
const activeId = (page) => page.locator("[data-active-column]").getAttribute("data-capture-id");
const webviewCalls = (page, command) => page.evaluate((name) => window.__halviTest.calls.filter((c) => c.command === name), command);
const placeholderBox = (page) =>
  page.locator("[data-embedded-page-placeholder]").evaluate((element) => {
    const { x, y, width, height } = element.getBoundingClientRect();
    return { x, y, width, height };
  });
const near = (a, b) => ["x", "y", "width", "height"].every((side) => Math.abs(a[side] - b[side]) <= 1);

describe("group document viewer", () => {
  test("six captures open as columns; sideways scrolling moves the active column and the embedded page follows the strip", async () => {
    const { context, page, problems } = await openGroup();
    assert.deepEqual(await columnIds(page), ids);
    await page.getByText("Group · 6 items").waitFor();
    const widths = await page.locator("[data-group-strip] [data-capture-id]").evaluateAll((els) => els.map((el) => el.getBoundingClientRect().width));
    assert.ok(widths.every((width) => width === 450), `columns at their least width: ${widths}`);
    await until(async () => (await webviewCalls(page, "webview_create")).length === 1, "the first column's page created");
    assert.equal((await webviewCalls(page, "webview_create"))[0].args.url, "https://page0.example/");
    assert.equal(await activeId(page), ids[0]);

    // A vertical wheel without Shift is the column's; the strip stays.
    const viewport = page.locator("[data-group-strip-viewport]");
    const box = await viewport.boundingBox();
    await page.mouse.move(box.x + box.width / 2, box.y + box.height / 2);
    await page.mouse.wheel(0, 200);
    assert.equal(await page.locator("[data-group-strip]").evaluate((el) => el.style.transform), "translate3d(0px, 0px, 0px)");

    // Three small impulses and their glide: about one column along, well short of the image capture.
    for (let step = 0; step < 3; step += 1) await page.mouse.wheel(60, 0);
    await until(async () => (await activeId(page)) !== ids[0], "another column active");
    const active = await activeId(page);
    assert.ok(ids.indexOf(active) < 5, "a column with a web page");
    await until(async () => (await webviewCalls(page, "webview_navigate")).some((c) => c.args.url === `https://page${ids.indexOf(active)}.example/`), "the active column's page shown");
    await until(async () => {
      const moves = await webviewCalls(page, "webview_set_bounds");
      return moves.length > 0 && near(moves.at(-1).args.bounds, await placeholderBox(page));
    }, "the child over the active column's placeholder after the glide");

    // The sidebar jumps to a column, which becomes the active one.
    await page.getByRole("navigation", { name: "Captures in this group" }).getByRole("button", { name: TITLES[1] }).click();
    await until(async () => (await activeId(page)) === ids[1], "the second column active after the jump");
    await page.screenshot({ path: screenshotPath("group-document") });
    assert.deepEqual(problems, []);
    await context.close();
  });

  test("a glide that comes to rest with two columns in view leaves the one more in view active", async () => {
    const { context, page, problems } = await openGroup();
    const viewport = page.locator("[data-group-strip-viewport]");
    const box = await viewport.boundingBox();
    // Narrower than two columns and their gap, so two columns share the view.
    assert.ok(box.width < 906, `a strip of ${box.width} px`);
    const sidebar = page.getByRole("navigation", { name: "Captures in this group" });
    // Until the strip's transform has stayed the same for three frames.
    const atRest = () =>
      page.evaluate(
        () =>
          new Promise((resolve) => {
            const strip = document.querySelector("[data-group-strip]");
            let last = strip.style.transform;
            let still = 0;
            const look = () => {
              still = strip.style.transform === last ? still + 1 : 0;
              last = strip.style.transform;
              if (still >= 3) resolve();
              else requestAnimationFrame(look);
            };
            requestAnimationFrame(look);
          }),
      );
    // Each column's share of the view, as the screen shows it.
    const shares = () =>
      page.evaluate(() => {
        const seen = document.querySelector("[data-group-strip-viewport]").getBoundingClientRect();
        return [...document.querySelectorAll("[data-group-strip] [data-capture-id]")].map((column) => {
          const { left, right, width } = column.getBoundingClientRect();
          return Math.round(Math.max(0, Math.min(right, seen.right) - Math.max(left, seen.left))) / Math.round(width);
        });
      });
    await sidebar.getByRole("button", { name: TITLES[1] }).click();
    await until(async () => (await activeId(page)) === ids[1], "the second column active after the jump");
    await atRest();
    // A small impulse: the strip glides about 20 px, no column crossing a quarter of its width, and
    // the third column ends more in view than the second.
    await page.mouse.move(box.x + box.width / 2, box.y + box.height / 2);
    await page.mouse.wheel(5, 0);
    await until(async () => (await shares())[1] < 1, "the strip to move");
    await atRest();
    const [, second, third] = await shares();
    assert.ok(second > 0.75 && third > second, `second ${second}, third ${third}`);
    await until(async () => (await activeId(page)) === ids[2], "the column more in view active");
    assert.deepEqual(problems, []);
    await context.close();
  });

  test("a column's edit saves only the fields its form holds, and shows Saving... while the request runs", async () => {
    const { context, page, problems, patches } = await openGroup();
    // The save answers only after a while, so its status is seen following the request.
    let answer;
    const answered = new Promise((resolve) => (answer = resolve));
    await page.route(`**/api/captures/${ids[2]}`, async (route) => {
      await answered;
      await route.continue();
    });
    const column = page.locator(`[data-capture-id="${ids[2]}"]`);
    // The notes field exists once the editor has loaded; before that a save leaves the notes alone.
    await column.locator("[data-notion-editor]").waitFor();
    await column.getByRole("textbox", { name: "Capture title" }).fill("Harbour charts, 1902");
    await column.getByText("Saving...").waitFor();
    await until(async () => patches.length === 1, "one save");
    await column.getByText("Saving...").waitFor();
    answer();
    assert.ok(patches[0].url.endsWith(`/api/captures/${ids[2]}`));
    assert.deepEqual(Object.keys(patches[0].body).sort(), ["notes", "projectId", "title"]);
    assert.equal(patches[0].body.title, "Harbour charts, 1902");
    const storedCapture = async () => (await call("GET", `/api/captures?workspaceId=${workspaceId}&projectId=${projectId}`)).captures.find((c) => c.id === ids[2]);
    await until(async () => (await storedCapture()).title === "Harbour charts, 1902", "the title stored");
    const stored = await storedCapture();
    assert.equal(stored.notes, "Notes of Harbour charts", "the notes kept as they were");
    assert.equal(stored.projectId, projectId);
    await column.getByText("Saving...").waitFor({ state: "detached" });
    assert.deepEqual(problems, []);
    await context.close();
  });

  test("dragging a column's handle onto the left half of the first puts it first, and the order stays after a reload", async () => {
    const { context, page, problems } = await openGroup();
    const before = await columnIds(page);
    const first = page.locator(`[data-capture-id="${before[0]}"]`);
    const firstBox = await first.boundingBox();
    // The browser's own drag events, as a pointer gives them: start on the handle, over and drop on
    // the first column's left half, end.
    await page.evaluate(
      ([from, to, x, y]) => {
        const dataTransfer = new DataTransfer();
        const handle = document.querySelector(`[data-capture-id="${from}"] [aria-label="Drag to reorder"]`);
        const target = document.querySelector(`[data-capture-id="${to}"]`);
        const fire = (element, type) => element.dispatchEvent(new DragEvent(type, { bubbles: true, cancelable: true, dataTransfer, clientX: x, clientY: y }));
        fire(handle, "dragstart");
        return new Promise((resolve) =>
          requestAnimationFrame(() => {
            fire(target, "dragover");
            requestAnimationFrame(() => {
              fire(target, "drop");
              fire(handle, "dragend");
              resolve();
            });
          }),
        );
      },
      [before[2], before[0], firstBox.x + 40, firstBox.y + firstBox.height / 2],
    );
    const expected = [before[2], before[0], before[1], ...before.slice(3)];
    await until(async () => JSON.stringify(await columnIds(page)) === JSON.stringify(expected), "the new order shown");
    await until(async () => JSON.stringify((await call("GET", `/api/groups?workspaceId=${workspaceId}`)).groups.find((g) => g.id === groupId)?.captureIds) === JSON.stringify(expected), "the new order stored");
    await page.reload();
    await page.locator("[data-group-document] [data-capture-id]").first().waitFor({ timeout: 10_000 });
    assert.deepEqual(await columnIds(page), expected);
    assert.deepEqual(problems, []);
    await context.close();
  });

  test("a group or a capture opened straight from its address closes onto the board, never out of the app", async () => {
    const places = [
      ["the group", `group=${groupId}`, "[data-group-document] [data-capture-id]"],
      ["a capture", `capture=${ids[0]}`, "[data-detail-overlay-panel]"],
    ];
    for (const [name, place, shown] of places) {
      const { context, page, problems } = await openGroup({ place, shown });
      await page.keyboard.press("Escape");
      // The board stays mounted under an open capture, and the overlay changes the address only
      // once its closing animation is over: the address says when the view has gone.
      await until(async () => new URL(page.url()).search === `?project=${projectId}`, `${name}: the board's address`);
      await page.locator("[data-board-wrapper]").waitFor({ timeout: 10_000 });
      assert.equal(new URL(page.url()).origin, assets.origin, name);
      assert.equal(await page.evaluate(() => history.length), 2, `${name}: the board took the view's entry`);
      assert.deepEqual(problems, []);
      await context.close();
    }
  });

  test("the image lightbox hides the embedded page while open, and Escape closes only the lightbox", async () => {
    const { context, page, problems } = await openGroup({ fromBoard: true });
    await until(async () => (await webviewCalls(page, "webview_create")).length === 1, "the page created");
    await page.evaluate(() => window.__HALVI_SHELL__.emit("webview-page-started:browser-main"));
    await until(async () => (await webviewCalls(page, "webview_set_visible")).at(-1)?.args.visible === true, "the page shown");
    const photo = page.locator(`[data-capture-id="${ids[5]}"]`);
    await page.getByRole("navigation", { name: "Captures in this group" }).getByRole("button", { name: TITLES[5] }).click();
    await photo.getByRole("button", { name: "View image fullscreen" }).click();
    const lightbox = page.getByRole("dialog", { name: "Image lightbox" });
    await lightbox.waitFor();
    await until(async () => (await webviewCalls(page, "webview_set_visible")).at(-1).args.visible === false, "the page hidden under the lightbox");
    await lightbox.locator("img").click();
    assert.equal(await lightbox.count(), 1, "a click on the image keeps it open");
    await page.keyboard.press("Escape");
    await lightbox.waitFor({ state: "detached" });
    assert.equal(new URL(page.url()).searchParams.get("group"), groupId, "still in the group");
    await page.keyboard.press("Escape");
    await until(async () => new URL(page.url()).searchParams.get("group") === null, "Escape then closes the viewer");
    assert.deepEqual(problems, []);
    await context.close();
  });
});
