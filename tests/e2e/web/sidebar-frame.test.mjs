// The sidebar's frame in Chromium with the real data server: the workspace switcher (switching,
// kept across a reload, creating, renaming, deleting), the help menu with its shortcut table and
// links, the archive and inbox buttons, the icon and colour picker on a project row, and, on a page
// of their own, the move-to-project picker and icon pickers near the window's corners.
import assert from "node:assert/strict";
import { after, before, describe, test } from "node:test";
import {
  dataServerApi,
  installTestBridge,
  launchBrowser,
  screenshotPath,
  startAssetServer,
  startDataServer,
  startFixturePage,
  until,
  untilPageState,
} from "./harness.mjs";

let assets, site, browser;
const servers = [];

before(async () => {
  assets = await startAssetServer();
  site = await startFixturePage("sidebar-pieces");
  browser = await launchBrowser();
});

after(async () => {
  await browser?.close();
  for (const server of servers) await server.stop();
  await site?.close();
  await assets?.close();
});

async function seededServer() {
  const server = await startDataServer({ allowedOrigins: [assets.origin, site.origin] });
  servers.push(server);
  const { call } = dataServerApi(server.port);
  const workspaces = async () => (await call("GET", "/api/workspaces")).workspaces;
  const workspaceId = (await workspaces())[0].id;
  return { server, call, workspaceId, workspaces };
}

async function openApp(server, { origin = assets.origin, viewport = { width: 1100, height: 700 } } = {}) {
  const context = await browser.newContext({ viewport });
  await installTestBridge(context, { apiPort: server.port, commands: { "plugin:shell|open": null } });
  const page = await context.newPage();
  const problems = [];
  page.on("pageerror", (error) => problems.push(String(error)));
  await page.goto(origin + "/");
  return { context, page, problems };
}

const activeName = (page) => page.locator("[data-sidebar-workspace]").textContent();
const switcher = (page) => page.locator("[data-workspace-switcher] [data-sidebar-workspace]");
const popover = (page) => page.getByRole("dialog", { name: "Workspaces" });
const menuItems = (page) => page.getByTestId("context-menu").getByRole("menuitem").allTextContents();

describe("sidebar frame", () => {
  test("the switcher lists, switches (kept across a reload), creates the new one active, and deletes with a confirmation", async () => {
    const { server, call, workspaces } = await seededServer();
    const [first] = await workspaces();
    const second = (await call("POST", "/api/workspaces", { name: "Second" })).workspace;
    const { page, context, problems } = await openApp(server);
    await until(async () => (await activeName(page)) === first.name, "the first workspace active");

    await switcher(page).click();
    await popover(page).getByText("Workspaces", { exact: true }).waitFor();
    const rows = await popover(page).locator("[data-workspace-row]").allTextContents();
    assert.deepEqual(rows.sort(), [first.name, "Second"].sort());
    await popover(page).getByRole("button", { name: "Second", exact: true }).click();
    await popover(page).waitFor({ state: "detached" });
    await until(async () => (await activeName(page)) === "Second", "Second active");
    assert.equal(await page.evaluate(() => localStorage.getItem("halvi.active-workspace")), second.id);
    await page.reload();
    await until(async () => (await activeName(page)) === "Second", "Second still active after the reload");

    await switcher(page).click();
    await popover(page).getByRole("button", { name: "New workspace" }).click();
    const field = popover(page).getByRole("textbox", { name: "New workspace name" });
    assert.equal(await field.getAttribute("placeholder"), "Workspace name…");
    await field.fill("  Third  ");
    await field.press("Enter");
    await popover(page).waitFor({ state: "detached" });
    await until(async () => (await activeName(page)) === "Third", "the new workspace active");
    const third = (await workspaces()).find((w) => w.name === "Third");
    assert.ok(third, "Third saved on the data server");
    await until(async () => (await page.evaluate(() => localStorage.getItem("halvi.active-workspace"))) === third.id, "Third remembered");

    await switcher(page).click();
    const askToDelete = async () => {
      await popover(page).locator(`[data-workspace-row="${third.id}"]`).click({ button: "right" });
      assert.deepEqual(await menuItems(page), ["Rename", "Delete"]);
      await page.getByTestId("context-menu").getByRole("menuitem", { name: "Delete" }).click();
    };
    await askToDelete();
    const dialog = page.getByRole("alertdialog", { name: "Delete “Third”?" });
    // The confirmation takes the keys: the first Escape closes it alone, the list stays open.
    await until(() => dialog.evaluate((node) => node.contains(document.activeElement)), "the confirmation focused");
    await page.keyboard.press("Escape");
    await dialog.waitFor({ state: "detached" });
    assert.ok(await popover(page).isVisible(), "the list still open");
    assert.ok((await workspaces()).some((w) => w.id === third.id), "nothing deleted");
    await askToDelete();
    await dialog.getByText("This will permanently delete this workspace and all its projects and captures. This cannot be undone.").waitFor();
    await dialog.getByRole("button", { name: "Delete" }).click();
    await until(async () => !(await workspaces()).some((w) => w.id === third.id), "Third deleted on the data server");
    const firstInCache = await until(async () => {
      const name = await activeName(page);
      return name !== "Third" ? name : null;
    }, "another workspace active");
    assert.ok([first.name, "Second"].includes(firstInCache));
    await page.screenshot({ path: screenshotPath("sidebar-frame-switcher") });
    assert.deepEqual(problems, []);
    await context.close();
  });

  test("rename sends nothing for blanks or the same name; a single workspace's menu offers only Rename", async () => {
    const { server, call, workspaceId, workspaces } = await seededServer();
    const [only] = await workspaces();
    const { page, context, problems } = await openApp(server);
    await until(async () => (await activeName(page)) === only.name, "the workspace shown");
    const patches = [];
    page.on("request", (request) => {
      if (request.method() === "PATCH" && request.url().includes("/api/workspaces/")) patches.push(request.postData());
    });

    const renameTo = async (text) => {
      await switcher(page).click();
      await popover(page).locator(`[data-workspace-row="${workspaceId}"]`).click({ button: "right" });
      assert.deepEqual(await menuItems(page), ["Rename"]);
      await page.getByTestId("context-menu").getByRole("menuitem", { name: "Rename" }).click();
      const field = popover(page).getByRole("textbox", { name: "Rename workspace" });
      assert.equal(await field.inputValue(), (await workspaces())[0].name);
      await field.fill(text);
      await field.press("Enter");
      await field.waitFor({ state: "detached" });
      await page.keyboard.press("Escape");
      await popover(page).waitFor({ state: "detached" });
    };
    await renameTo("   ");
    await renameTo(`  ${only.name} `);
    await page.waitForTimeout(200);
    assert.deepEqual(patches, [], "nothing sent");
    await renameTo("Field notes");
    await until(async () => (await call("GET", "/api/workspaces")).workspaces[0].name === "Field notes", "the rename saved");
    assert.equal(patches.length, 1);
    await until(async () => (await activeName(page)) === "Field notes", "the new name shown");
    assert.deepEqual(problems, []);
    await context.close();
  });

  test("the help menu shows the shortcut table in order with Ctrl, opens its links outside; Archive, Inbox and the search button", async () => {
    const { server } = await seededServer();
    const { page, context, problems } = await openApp(server);
    const help = page.getByRole("button", { name: "Help", exact: true });
    await help.click();
    await page.getByRole("button", { name: "Keyboard shortcuts" }).click();
    const rows = await page.getByRole("list", { name: "Keyboard shortcuts" }).getByRole("listitem").evaluateAll((items) =>
      items.map((item) => [...item.children].map((part) => part.textContent)),
    );
    assert.deepEqual(rows, [
      ["Quick capture", "/"],
      ["Command palette", "Ctrl+K"],
      ["Filter projects", "Ctrl+F"],
      ["Quick capture window", "Ctrl+Shift+Space"],
      ["Navigate back", "Ctrl+["],
      ["Navigate forward", "Ctrl+]"],
      ["Dismiss / clear", "Esc"],
    ]);
    await page.screenshot({ path: screenshotPath("sidebar-frame-shortcuts") });
    await page.getByRole("button", { name: "← Back" }).click();
    const whatsNew = page.getByRole("link", { name: "What's new" });
    assert.equal(await whatsNew.getAttribute("rel"), "noopener noreferrer");
    await whatsNew.click();
    await page.getByRole("dialog", { name: "Help" }).waitFor({ state: "detached" });
    // The bridge is reached after the menu has closed: the page loads its command module first.
    const openedLinks = () => page.evaluate(() => window.__halviTest.calls.filter((c) => c.command === "plugin:shell|open").map((c) => c.args.path));
    await until(async () => (await openedLinks()).length > 0, "the link handed to the shell");
    const opened = await openedLinks();
    assert.equal(opened.length, 1);
    assert.match(opened[0], /^https:\/\/.+\/changelog$/);
    // Closing the menu returns it to its list.
    await help.click();
    await page.getByRole("button", { name: "Keyboard shortcuts" }).click();
    await page.keyboard.press("Escape");
    await help.click();
    await page.getByRole("button", { name: "Keyboard shortcuts" }).waitFor();
    await page.keyboard.press("Escape");

    await page.getByRole("button", { name: "Archive", exact: true }).click();
    await until(async () => new URL(page.url()).searchParams.get("status") === "archived", "the archive view");
    await page.getByRole("button", { name: /^Inbox/ }).click();
    await until(async () => new URL(page.url()).searchParams.get("status") !== "archived", "back on the board");
    assert.equal(await page.getByRole("button", { name: /^Inbox/ }).getAttribute("aria-pressed"), "true");

    // The search button opens the search bar with its field focused.
    await page.getByRole("button", { name: /Search captures…/ }).click();
    await until(
      () => page.getByRole("textbox", { name: "Search captures" }).evaluate((el) => el === document.activeElement),
      "the search field focused",
    );

    // Inside the shell the top strip drags the window.
    const strip = await page.locator("[data-halvi-drag-region]").boundingBox();
    assert.deepEqual([strip.y, strip.height], [0, 44]);
    assert.deepEqual(problems, []);
    await context.close();
  });

  test("a project row's picker saves an icon, an emoji and no icon, keeps its colour choice open, and remembers recent icons", async () => {
    const { server, call, workspaceId } = await seededServer();
    const project = (await call("POST", "/api/projects", { workspaceId, name: "Tides", color: "#2563EB" })).project;
    const stored = async () => (await call("GET", `/api/projects?workspaceId=${workspaceId}`)).projects.find((p) => p.id === project.id);
    const { page, context, problems } = await openApp(server);
    const row = page.locator(`[data-sidebar-project-id="${project.id}"]`);
    const trigger = row.getByRole("button", { name: "Choose icon" });
    const picker = page.getByRole("dialog", { name: "Icon and colour" });

    // A press on the picker never starts the row's drag.
    const at = await trigger.boundingBox();
    await page.mouse.move(at.x + at.width / 2, at.y + at.height / 2);
    await page.mouse.down();
    for (let step = 1; step <= 6; step += 1) await page.mouse.move(at.x + at.width / 2, at.y + at.height / 2 + step * 10);
    assert.equal(await page.locator('[data-sidebar-tree] [style*="opacity"]').count(), 0, "no row is being dragged");
    await page.mouse.up();
    await page.keyboard.press("Escape");

    await trigger.click();
    assert.equal(await picker.getByRole("searchbox", { name: "Search icons" }).evaluate((el) => el === document.activeElement), true);
    assert.equal(await picker.getByRole("button", { name: "#2563eb" }).getAttribute("aria-pressed"), "true", "ringed ignoring case");
    assert.equal(await picker.getByRole("button", { name: "Remove icon" }).count(), 0);
    await picker.getByRole("searchbox", { name: "Search icons" }).fill("tech");
    assert.deepEqual(await picker.locator("section").evaluateAll((s) => s.map((el) => el.getAttribute("aria-label"))), ["Tech"]);
    await picker.getByRole("button", { name: "Rocket" }).count().then((n) => assert.equal(n, 0));
    await picker.getByRole("searchbox", { name: "Search icons" }).fill("");
    await picker.getByRole("button", { name: "Rocket" }).click();
    await picker.waitFor({ state: "detached" });
    await until(async () => (await stored()).icon === "lucide:Rocket", "the icon saved");
    await row.locator('[data-icon="Rocket"]').waitFor();
    // Choosing the icon did not select the project.
    assert.equal(new URL(page.url()).searchParams.get("project") ?? "all", "all");

    await trigger.click();
    const recent = picker.getByRole("region", { name: "Recently used" });
    assert.deepEqual(await recent.getByRole("button").evaluateAll((b) => b.map((el) => el.getAttribute("aria-label"))), ["Rocket"]);
    await picker.getByRole("button", { name: "Colour #7c3aed" }).click();
    await until(async () => (await stored()).color === "#7c3aed", "the colour saved");
    assert.equal(await picker.isVisible(), true, "a colour keeps the popover open");
    await until(async () => (await picker.getByRole("button", { name: "Colour #7c3aed" }).getAttribute("aria-pressed")) === "true", "the new colour ringed");

    await picker.getByRole("tab", { name: "Emojis" }).click();
    const emoji = picker.locator('em-emoji-picker button[aria-label="😀"]').first();
    await emoji.waitFor({ timeout: 10_000 });
    await emoji.click();
    await picker.waitFor({ state: "detached" });
    await until(async () => (await stored()).icon === "😀", "the emoji saved");
    assert.deepEqual(await page.evaluate(() => JSON.parse(localStorage.getItem("halvi-recent-icons"))), ["😀", "lucide:Rocket"]);

    await trigger.click();
    await picker.getByRole("button", { name: "Remove icon" }).click();
    await until(async () => (await stored()).icon === null, "the icon removed");
    await page.keyboard.press("Escape");
    assert.deepEqual(problems, []);
    await context.close();
  });

  test("icon pickers near each corner open inside the window; Escape, on either tab, and a press outside close them", async () => {
    const { server } = await seededServer();
    const viewport = { width: 900, height: 640 };
    const { page, context, problems } = await openApp(server, { origin: site.origin, viewport });
    await untilPageState(page, () => true, "the fixture page");
    const picker = page.getByRole("dialog", { name: "Icon and colour" });
    for (const corner of ["top-left", "top-right", "bottom-left", "bottom-right"]) {
      const trigger = page.locator(`[data-corner="${corner}"] button`);
      await trigger.click();
      const box = await picker.boundingBox();
      const at = await trigger.boundingBox();
      assert.ok(box.x >= 4 && box.y >= 4, `${corner}: inside the top left`);
      assert.ok(box.x + box.width <= viewport.width && box.y + 520 <= viewport.height, `${corner}: room for the whole popover`);
      if (corner.endsWith("right")) assert.ok(box.x + box.width <= at.x, `${corner}: opens to the left of its trigger`);
      else assert.ok(box.x >= at.x + at.width, `${corner}: opens to the right of its trigger`);
      if (corner.startsWith("top")) await page.keyboard.press("Escape");
      else await page.mouse.click(viewport.width / 2, viewport.height / 2);
      await picker.waitFor({ state: "detached" });
    }
    // On the emoji tab, the first Escape closes the picker, even from its search field with text in it.
    await page.locator('[data-corner="top-left"] button').click();
    await picker.getByRole("tab", { name: "Emojis" }).click();
    const emojiSearch = picker.locator('em-emoji-picker input[type="search"]');
    await until(() => emojiSearch.evaluate((input) => input.getRootNode().activeElement === input), "the emoji search focused", 10_000);
    await page.keyboard.type("sun");
    await page.keyboard.press("Escape");
    await picker.waitFor({ state: "detached", timeout: 1000 });
    assert.deepEqual(problems, []);
    await context.close();
  });

  test("the move-to-project picker moves every capture and refreshes the lists and counts; a refused move shows only the error", async () => {
    const { server, call, workspaceId } = await seededServer();
    const target = (await call("POST", "/api/projects", { workspaceId, name: "Harbour" })).project;
    for (const title of ["one", "two"]) await call("POST", "/api/captures", { workspaceId, title, status: "ready" });
    const { page, context, problems } = await openApp(server, { origin: site.origin });
    await untilPageState(page, (state) => Object.keys(state.captures).length === 2, "the two captures loaded");
    const picker = page.getByRole("dialog", { name: "Add to project" });

    await page.getByTestId("move-all").click();
    await picker.getByText("Add to project", { exact: true }).waitFor();
    await picker.getByRole("button", { name: "Harbour" }).click();
    await page.getByText("Moved to Harbour").waitFor();
    const { captures } = await call("GET", `/api/captures?workspaceId=${workspaceId}`);
    assert.deepEqual(captures.map((c) => c.projectId), [target.id, target.id]);
    await untilPageState(
      page,
      (state) => state.captures.one === target.id && state.captures.two === target.id && state.byProject[target.id] === 2,
      "the cached captures and counts show the project",
    );

    const other = (await call("POST", "/api/projects", { workspaceId, name: "Dock" })).project;
    await page.reload();
    await untilPageState(page, (state) => Object.keys(state.captures).length === 2, "the captures loaded again");
    let patched = 0;
    await page.route("**/api/captures/*", async (route) => {
      if (route.request().method() !== "PATCH") return route.continue();
      patched += 1;
      if (patched === 1) return route.fulfill({ status: 500, contentType: "application/json", body: '{"error":"refused"}' });
      return route.continue();
    });
    await page.getByTestId("move-all").click();
    await picker.getByRole("button", { name: "Dock" }).click();
    await page.getByText("Couldn't move to project").waitFor();
    assert.equal(await page.getByText("Moved to Dock").count(), 0);
    const after = (await call("GET", `/api/captures?workspaceId=${workspaceId}`)).captures.map((c) => c.projectId).sort();
    assert.deepEqual(after, [other.id, target.id].sort(), "the capture that moved stays moved");
    assert.deepEqual(problems, []);
    await context.close();
  });
});
