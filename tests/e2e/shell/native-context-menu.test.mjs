// Native context menus in the real application under Xvfb: a right-click on the page asks the shell
// for a row's menu, which opens at the pointer over the window; an entry chosen with the keyboard comes
// back to the page as `native-menu-action` for that row alone. The page stands in for the sidebar's
// rows: its left half is a project's row, its right half a category's.
import assert from "node:assert/strict";
import { after, before, describe, test } from "node:test";
import { halviBinary, shellEnvironment, temporaryFolder, waitFor } from "./harness.mjs";
import { click, pressKey, screenshot } from "./screen.mjs";
import { startDriver } from "./webdriver.mjs";

const GREEN = [0, 255, 0];

const PROJECT_MENU = [
  { id: "rename", label: "Rename", destructive: false, separator_before: false },
  { id: "delete", label: "Delete", destructive: true, separator_before: true },
];
const CATEGORY_MENU = [
  { id: "rename", label: "Rename", destructive: false, separator_before: false },
  { id: "new-project", label: "New Project", destructive: false, separator_before: false },
  { id: "delete", label: "Delete", destructive: true, separator_before: true },
];

describe("native context menus in the application", { timeout: 120_000 }, () => {
  let home, driver, session, origin;

  const actions = () => session.execute("return window.__rowActions");
  const menuOpenAt = (x, y) => !screenshot().is(x + 12, y + 12, GREEN, 4);

  // Right-clicks the page at (x, y) of the page and waits for the menu there.
  async function openMenuAt(x, y) {
    const [sx, sy] = [origin.x + x, origin.y + y];
    click(sx, sy, 3);
    await waitFor(() => menuOpenAt(sx, sy), { what: "the menu at the pointer", timeout: 10_000 });
    const screen = screenshot();
    assert.ok(screen.is(sx - 3, sy + 12, GREEN, 4), "the menu opens to the right of the pointer, not before it");
    assert.ok(screen.is(sx + 12, sy - 3, GREEN, 4), "and below it");
    return { sx, sy, screen };
  }

  async function choose(keys) {
    for (const key of keys) pressKey(key);
  }

  before(async () => {
    home = temporaryFolder();
    driver = await startDriver({ env: shellEnvironment({ home: home.path }) });
    session = await driver.newSession({ binary: halviBinary, args: ["--automation"] });
    await session.waitForLoad();
    await session.setWindowRect({ width: 1100, height: 700 }).catch(() => {});
    await session.execute(`const ground = document.createElement("div");
      ground.style.cssText = "position:fixed;inset:0;background:#00ff00;z-index:2147483647";
      document.documentElement.appendChild(ground);
      const shell = window.__HALVI_SHELL__;
      window.__rowActions = [];
      window.__rowUnlisten = {};
      // One listener per row, each acting only on its own context id.
      for (const contextId of ["project:42", "category:7", "project:gone"]) {
        shell.listen("native-menu-action", ({ payload }) => {
          if (payload.contextId === contextId) window.__rowActions.push({ row: contextId, item: payload.itemId });
        }).then((unlisten) => { window.__rowUnlisten[contextId] = unlisten; });
      }
      ground.addEventListener("contextmenu", (event) => {
        event.preventDefault();
        const project = event.clientX < innerWidth / 2;
        const contextId = event.clientY > innerHeight - 100 ? "project:gone" : project ? "project:42" : "category:7";
        window.__lastShown = shell.invoke("show_native_context_menu", {
          items: arguments[0][project ? 0 : 1], contextId });
      });`, [[PROJECT_MENU, CATEGORY_MENU]]);
    await session.executeAsync(`requestAnimationFrame(() => requestAnimationFrame(arguments[0]))`);
    origin = await waitFor(() => screenshot().boundsOf(GREEN), { what: "the green page on screen" });
  });

  after(async () => {
    await driver?.stop(session);
    home?.remove();
  });

  test("a project's menu: the keyboard's second entry, past the separator, is Delete", async () => {
    const { sx, sy, screen } = await openMenuAt(200, 150);
    screen.save("native-context-menu-project.png", { x: sx - 20, y: sy - 20, width: 260, height: 140 });
    assert.equal(await session.executeAsync("window.__lastShown.then(arguments[0], arguments[0])"), null);
    await choose(["Down", "Down", "Return"]);
    await waitFor(async () => (await actions()).length === 1, { what: "the project's action" });
    assert.deepEqual(await actions(), [{ row: "project:42", item: "delete" }]);
    await waitFor(() => !menuOpenAt(sx, sy), { what: "the menu to close" });
  });

  test("a category's menu: Rename, New Project, then Delete; only the category's row acts", async () => {
    const { sx, sy, screen } = await openMenuAt(origin.width - 300, 150);
    screen.save("native-context-menu-category.png", { x: sx - 20, y: sy - 20, width: 260, height: 160 });
    await choose(["Down", "Down", "Return"]);
    await waitFor(async () => (await actions()).length === 2, { what: "the category's action" });
    await waitFor(() => !menuOpenAt(sx, sy), { what: "the menu to close" });
    const { sx: x2, sy: y2 } = await openMenuAt(origin.width - 300, 150);
    await choose(["Down", "Down", "Down", "Return"]);
    await waitFor(async () => (await actions()).length === 3, { what: "the category's second action" });
    assert.deepEqual((await actions()).slice(1), [
      { row: "category:7", item: "new-project" },
      { row: "category:7", item: "delete" },
    ]);
    await waitFor(() => !menuOpenAt(x2, y2), { what: "the menu to close" });
  });

  test("a row gone while its menu is open receives nothing, and Escape chooses nothing", async () => {
    const { sx, sy } = await openMenuAt(200, origin.height - 50);
    await session.execute(`window.__rowUnlisten["project:gone"]()`);
    await choose(["Down", "Return"]);
    await waitFor(() => !menuOpenAt(sx, sy), { what: "the menu to close" });
    const { sx: x2, sy: y2 } = await openMenuAt(200, 150);
    await choose(["Down", "Escape"]);
    await waitFor(() => !menuOpenAt(x2, y2), { what: "the menu to close on Escape" });
    // The next choice is the proof that nothing came before it.
    await openMenuAt(200, 150);
    await choose(["Down", "Return"]);
    await waitFor(async () => (await actions()).length === 4, { what: "the project's rename" });
    assert.deepEqual((await actions()).slice(3), [{ row: "project:42", item: "rename" }]);
  });
});
