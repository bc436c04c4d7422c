// The capture detail overlay in Chromium, served as the shell serves it, with the real data server:
// opening a card zooms the overlay out of it, Escape and the backdrop close it, the palette keeps
// its Escape, and the embedded page's commands follow the overlay's placeholder.
import assert from "node:assert/strict";
import { after, before, describe, test } from "node:test";
import { installTestBridge, screenshotPath, startAppRig, stopAppRig, until } from "./harness.mjs";

const WEBVIEW_COMMANDS = ["webview_create", "webview_navigate", "webview_set_bounds", "webview_set_visible", "webview_set_corner_radius", "webview_close"];
const PAGE = "https://page.example/article";

let assets, dataServer, browser, call, workspaceId, projectId, captureId;

before(async () => {
  ({ assets, dataServer, browser, call } = await startAppRig());
  workspaceId = (await call("GET", "/api/workspaces")).workspaces[0].id;
  projectId = (await call("POST", "/api/projects", { workspaceId, name: "Reading" })).project.id;
  captureId = (await call("POST", "/api/captures", { workspaceId, projectId, status: "ready", title: "A long read", url: PAGE })).capture.id;
  // A stored preview makes it a link card, which opens the detail on a click.
  await call("PUT", `/api/captures/${captureId}/link-preview`, { title: "A long read", description: "About reading." });
  await call("PUT", "/api/board-positions", { assignments: [{ type: "capture", id: captureId, column: 0, fi: "a0" }] });
  await call("PUT", "/api/board-layout", { workspaceId, projectId, columnCount: 3, columnNames: [] });
});
after(() => stopAppRig({ assets, dataServer, browser }));

async function openBoard() {
  const context = await browser.newContext({ viewport: { width: 1300, height: 800 } });
  await installTestBridge(context, {
    apiPort: dataServer.port,
    commands: Object.fromEntries(WEBVIEW_COMMANDS.map((command) => [command, null])),
  });
  await context.addInitScript(
    ([workspace, project]) => {
      localStorage.setItem(`halvi.last-project.${workspace}`, project);
      localStorage.setItem(`halvi.last-view.${workspace}`, JSON.stringify({ view: "board", feedLayout: "timeline", status: "all" }));
    },
    [workspaceId, projectId],
  );
  const page = await context.newPage();
  const problems = [];
  page.on("pageerror", (error) => problems.push(String(error)));
  await page.goto(`${assets.origin}/?project=${projectId}`);
  await page.locator(`[data-card-id="${captureId}"]`).waitFor({ timeout: 10_000 });
  return { context, page, problems };
}

const webviewCalls = (page) =>
  page.evaluate((names) => window.__halviTest.calls.filter((c) => names.includes(c.command)), WEBVIEW_COMMANDS);
const callsNamed = async (page, command) => (await webviewCalls(page)).filter((c) => c.command === command);
const placeholderBox = (page) =>
  page.locator("[data-embedded-page-placeholder]").evaluate((element) => {
    const { x, y, width, height } = element.getBoundingClientRect();
    return { x, y, width, height };
  });
const near = (a, b) => ["x", "y", "width", "height"].every((side) => Math.abs(a[side] - b[side]) <= 1);

async function openCapture(page) {
  await page.locator(`[data-card-id="${captureId}"]`).click();
  await page.locator('[data-detail-phase="open"]').waitFor({ timeout: 10_000 });
}

describe("capture detail overlay", () => {
  test("a card opens into the overlay, whose embedded page is created hidden, shown on start, moved and closed", async () => {
    const { context, page, problems } = await openBoard();
    await openCapture(page);
    assert.equal(await page.locator("[data-detail-title]").inputValue(), "A long read");
    assert.equal(await page.locator("[data-detail-overlay-panel]").getAttribute("style"), "", "the opening styles are cleared");
    await until(async () => (await callsNamed(page, "webview_create")).length === 1, "the child created");
    const [created] = await callsNamed(page, "webview_create");
    assert.equal(created.args.url, PAGE);
    assert.ok((await callsNamed(page, "webview_set_corner_radius")).some((c) => c.args.radius === 16));
    // Where the panel came to rest, after the zoom: the placeholder's box, within a pixel.
    await until(async () => {
      const sent = [created, ...(await callsNamed(page, "webview_set_bounds"))].at(-1).args.bounds;
      return near(sent, await placeholderBox(page));
    }, "the child over the placeholder");
    assert.deepEqual((await callsNamed(page, "webview_set_visible")).map((c) => c.args.visible), [false]);

    await page.evaluate(() => window.__HALVI_SHELL__.emit("webview-page-started:browser-main"));
    await until(async () => (await callsNamed(page, "webview_set_visible")).at(-1).args.visible === true, "shown on page start");
    await page.screenshot({ path: screenshotPath("detail-overlay-open") });

    await page.setViewportSize({ width: 1000, height: 650 });
    await until(async () => {
      const moves = await callsNamed(page, "webview_set_bounds");
      return moves.length > 0 && near(moves.at(-1).args.bounds, await placeholderBox(page));
    }, "the child moved with the placeholder");

    await page.keyboard.press("Escape");
    await page.locator("[data-detail-phase]").waitFor({ state: "detached" });
    assert.equal((await callsNamed(page, "webview_close")).length, 1, "closed once, by the overlay");
    await until(async () => new URL(page.url()).searchParams.get("capture") === null, "back on the board");
    assert.deepEqual(problems, []);
    await context.close();
  });

  test("the backdrop closes; with the palette open Escape closes only the palette, which closed the child", async () => {
    const { context, page, problems } = await openBoard();
    await openCapture(page);
    const backdrop = await page.locator("[data-detail-phase]").boundingBox();
    await page.mouse.click(backdrop.x + 6, backdrop.y + backdrop.height / 2);
    await page.locator("[data-detail-phase]").waitFor({ state: "detached" });

    await openCapture(page);
    await until(async () => (await callsNamed(page, "webview_create")).length === 2, "the child created again");
    await page.keyboard.press("Control+K");
    const palette = page.getByRole("dialog", { name: "Command palette" });
    await palette.waitFor();
    await until(async () => (await callsNamed(page, "webview_close")).length === 2, "the palette closes the child");
    await page.keyboard.press("Escape");
    await palette.waitFor({ state: "detached" });
    assert.equal(await page.locator("[data-detail-phase]").getAttribute("data-detail-phase"), "open");
    await until(async () => (await callsNamed(page, "webview_create")).length === 3, "the child created again after the palette");
    assert.deepEqual(problems, []);
    await context.close();
  });

  test("Escape in a dialog opened over the overlay closes that dialog alone", async () => {
    const other = (await call("POST", "/api/workspaces", { name: "Elsewhere" })).workspace;
    const { context, page, problems } = await openBoard();
    await openCapture(page);
    const fire = (name) => page.evaluate((event) => window.dispatchEvent(new CustomEvent(event)), name);
    const dialogs = [
      ["settings", () => fire("halvi:open-settings"), page.getByRole("button", { name: "Close settings" })],
      ["Ask", () => fire("halvi:ask-halvi"), page.getByRole("button", { name: "Close dialog" })],
      [
        "a confirmation",
        async () => {
          await page.locator("[data-workspace-switcher] [data-sidebar-workspace]").click();
          await page.locator(`[data-workspace-row="${other.id}"]`).click({ button: "right" });
          await page.getByTestId("context-menu").getByRole("menuitem", { name: "Delete" }).click();
          // The key goes to the dialog from inside it (the workspace list keeps the focus it had).
          await page.getByRole("alertdialog").getByRole("button", { name: "Cancel" }).focus();
        },
        page.getByRole("alertdialog", { name: "Delete “Elsewhere”?" }),
      ],
      [
        "the new project's name field",
        async () => {
          await fire("halvi:create-project");
          await until(() => page.evaluate(() => document.activeElement?.getAttribute("aria-label") === "New project name"), "the field focused");
        },
        page.getByRole("textbox", { name: "New project name" }),
      ],
      [
        "the icon picker",
        () => page.locator(`[data-sidebar-project-id="${projectId}"]`).getByRole("button", { name: "Choose icon" }).click(),
        page.getByRole("dialog", { name: "Icon and colour" }),
      ],
    ];
    for (const [name, open, dialog] of dialogs) {
      await open();
      await dialog.waitFor();
      await page.keyboard.press("Escape");
      await dialog.waitFor({ state: "detached" });
      assert.equal(await page.locator("[data-detail-phase]").getAttribute("data-detail-phase"), "open", `the overlay stays open after ${name}`);
    }
    assert.equal(new URL(page.url()).searchParams.get("capture"), captureId);
    await call("DELETE", `/api/workspaces/${other.id}`);
    assert.deepEqual(problems, []);
    await context.close();
  });

  test("the embedded page is hidden while a page dialog stands over it, and shown again after", async () => {
    const other = (await call("POST", "/api/workspaces", { name: "Elsewhere" })).workspace;
    const { context, page, problems } = await openBoard();
    await openCapture(page);
    await page.evaluate(() => window.__HALVI_SHELL__.emit("webview-page-started:browser-main"));
    const shown = async () => (await callsNamed(page, "webview_set_visible")).at(-1)?.args.visible;
    await until(async () => (await shown()) === true, "the page shown");
    const fire = (name) => page.evaluate((event) => window.dispatchEvent(new CustomEvent(event)), name);
    const dialogs = [
      ["settings", () => fire("halvi:open-settings"), () => page.getByRole("button", { name: "Close settings" }).click()],
      ["Ask", () => fire("halvi:ask-halvi"), () => page.getByRole("button", { name: "Close dialog" }).click()],
      [
        "a confirmation",
        async () => {
          await page.locator("[data-workspace-switcher] [data-sidebar-workspace]").click();
          await page.locator(`[data-workspace-row="${other.id}"]`).click({ button: "right" });
          await page.getByTestId("context-menu").getByRole("menuitem", { name: "Delete" }).click();
          await page.getByRole("alertdialog", { name: "Delete “Elsewhere”?" }).waitFor();
        },
        () => page.getByRole("alertdialog").getByRole("button", { name: "Cancel" }).click(),
      ],
    ];
    for (const [name, open, close] of dialogs) {
      await open();
      await until(async () => (await shown()) === false, `the page hidden under ${name}`);
      await close();
      await until(async () => (await shown()) === true, `the page shown again after ${name}`);
      assert.equal(await page.locator("[data-detail-phase]").getAttribute("data-detail-phase"), "open", name);
    }
    assert.equal((await callsNamed(page, "webview_close")).length, 0, "hidden, never closed");
    await call("DELETE", `/api/workspaces/${other.id}`);
    assert.deepEqual(problems, []);
    await context.close();
  });
});
