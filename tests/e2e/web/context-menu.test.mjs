// The sidebar rows' context menus in Chromium (fixtures/context-menu): outside the shell a right-click
// and the options button open the page-drawn menu; inside it (the test bridge) the shell is asked for
// its own menu and the page draws none.
import assert from "node:assert/strict";
import { after, before, describe, test } from "node:test";
import { installTestBridge, launchBrowser, screenshotPath, startFixturePage, untilPageState } from "./harness.mjs";

let site, browser;

before(async () => {
  site = await startFixturePage("context-menu");
  browser = await launchBrowser();
});

after(async () => {
  await browser?.close();
  await site?.close();
});

async function openPage({ shell }) {
  const context = await browser.newContext({ viewport: { width: 800, height: 500 } });
  if (shell) await installTestBridge(context, { apiPort: null, commands: { show_native_context_menu: null } });
  const page = await context.newPage();
  const problems = [];
  page.on("pageerror", (error) => problems.push(String(error)));
  await page.goto(site.origin + "/");
  await page.getByTestId("category:7").waitFor();
  return { context, page, problems };
}

const menuEntries = (page) =>
  page.getByTestId("context-menu").evaluate((menu) =>
    [...menu.querySelectorAll("[role=menuitem], [role=separator]")].map((el) => (el.getAttribute("role") === "separator" ? "—" : el.textContent)),
  );

describe("row context menus", () => {
  test("outside the shell a right-click opens the page-drawn menu, whose entry runs the row's action", async () => {
    const { context, page, problems } = await openPage({ shell: false });
    await page.getByTestId("category:7").click({ button: "right" });
    assert.deepEqual(await menuEntries(page), ["Rename", "New project", "—", "Delete"]);
    await page.screenshot({ path: screenshotPath("context-menu-fallback") });
    await page.getByRole("menuitem", { name: "New project" }).click();
    const state = await untilPageState(page, (s) => s.actions.length === 1, "the category's action");
    assert.deepEqual(state.actions, [{ row: "category:7", item: "new-project" }]);
    assert.deepEqual(problems, []);
    await context.close();
  });

  test("outside the shell the options button opens the menu at the row's left edge below the button", async () => {
    const { context, page } = await openPage({ shell: false });
    const row = await page.getByTestId("project:1").boundingBox();
    const button = page.getByLabel("Project options");
    const buttonBox = await button.boundingBox();
    await button.click();
    assert.deepEqual(await menuEntries(page), ["Rename", "—", "Delete"]);
    // Measured once it has settled: its opening scale and the positioner's later passes can still move
    // it on a busy machine. A menu that never gets there fails the checks below with its last place.
    const expected = { x: row.x + 8, y: buttonBox.y + buttonBox.height };
    await page
      .waitForFunction(({ x, y }) => {
        const box = document.querySelector('[data-testid="context-menu"]')?.getBoundingClientRect();
        return box && Math.abs(box.x - x) <= 2 && Math.abs(box.y - y) <= 2;
      }, expected, { timeout: 5000 })
      .catch(() => {});
    const menu = await page.getByTestId("context-menu").boundingBox();
    assert.ok(Math.abs(menu.x - expected.x) <= 2, `menu at x ${menu.x}, row at ${row.x}`);
    assert.ok(Math.abs(menu.y - expected.y) <= 2, `menu at y ${menu.y}`);
    await context.close();
  });

  test("inside the shell both ask for the native menu and the page draws none", async () => {
    const { context, page, problems } = await openPage({ shell: true });
    await page.getByTestId("project:1").click({ button: "right" });
    await page.getByLabel("Category options").click();
    const calls = await page.evaluate(() => window.__halviTest.calls.filter((c) => c.command === "show_native_context_menu"));
    assert.deepEqual(
      calls.map((c) => [c.args.contextId, c.args.items.map((i) => [i.id, i.label, i.separator_before])]),
      [
        ["project:1", [["rename", "Rename", false], ["delete", "Delete", true]]],
        ["category:7", [["rename", "Rename", false], ["new-project", "New Project", false], ["delete", "Delete", true]]],
      ],
    );
    assert.equal(await page.getByTestId("context-menu").count(), 0);
    // The shell's choice comes back as an event; only the named row acts.
    await page.evaluate(() => window.__HALVI_SHELL__.emit("native-menu-action", { contextId: "project:1", itemId: "rename" }));
    const state = await untilPageState(page, (s) => s.actions.length === 1, "the project's action");
    assert.deepEqual(state.actions, [{ row: "project:1", item: "rename" }]);
    assert.deepEqual(problems, []);
    await context.close();
  });
});
