// A card's menu from the keyboard inside the real application: with a card focused, Shift+F10 and
// the Menu key (real X key events, which WebKitGTK may also read as its own context-menu keys) open
// the card's menu at the card with its first entry focused, and Escape gives the focus back.
import assert from "node:assert/strict";
import { after, before, describe, test } from "node:test";
import { childPids, temporaryFolder, waitFor, xKeys } from "./harness.mjs";
import { screenshot } from "./screen.mjs";
import { startApplication } from "./webdriver.mjs";

const keys = xKeys();
after(() => keys.remove());

describe("a card's menu from the keyboard in the application", () => {
  let home, driver, session, app, cardId;

  before(async () => {
    home = temporaryFolder();
    let call;
    ({ driver, session, call } = await startApplication({ home: home.path }));
    [app] = childPids(driver.child.pid);
    const workspaceId = (await call("GET", "/api/workspaces")).workspaces[0].id;
    const projectId = (await call("POST", "/api/projects", { workspaceId, name: "Keys" })).project.id;
    cardId = (await call("POST", "/api/captures", { workspaceId, projectId, title: "Tide tables", notes: "High and low water.", status: "ready" })).capture.id;
    await call("PUT", "/api/board-positions", { assignments: [{ type: "capture", id: cardId, column: 0, fi: "a0" }] });
    await call("PUT", "/api/board-layout", { workspaceId, projectId, columnCount: 2, columnNames: [] });
    await session.openBoard(projectId);
    await waitFor(() => session.execute(`return document.querySelector('[data-card-id="${cardId}"]') !== null`), { timeout: 20_000, what: "the card" });
  });

  after(async () => {
    await driver?.stop(session);
    home?.remove();
  });

  const state = () =>
    session.execute(`const menu = document.querySelector('[role="menu"][aria-label="Capture actions"]');
      const focused = document.activeElement;
      return { menu: menu !== null, focusedRole: focused?.getAttribute("role") ?? null, focusedCard: focused?.getAttribute("data-card-id") ?? null };`);

  for (const combination of ["shift+F10", "Menu"]) {
    test(`${combination} on a focused card opens its menu, Escape closes it`, async () => {
      await session.execute(`document.querySelector('[data-card-id="${cardId}"]').focus()`);
      assert.equal((await state()).focusedCard, cardId);
      keys.press(app, combination);
      await waitFor(async () => (await state()).menu, { what: "the card's menu" });
      assert.equal((await state()).focusedRole, "menuitem");
      // What was painted: the page's menu alone, no menu of the engine's own beside it.
      await session.executeAsync(`requestAnimationFrame(() => requestAnimationFrame(arguments[0]))`);
      screenshot().save(`card-keyboard-menu-${combination.replace("+", "-")}.png`);
      keys.press(app, "Escape");
      await waitFor(async () => !(await state()).menu, { what: "the menu to close" });
      assert.equal((await state()).focusedCard, cardId, "the focus is back on the card");
    });
  }
});
