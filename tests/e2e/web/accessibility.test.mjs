// Keyboard and assistive technology in Chromium, served as the shell serves it, with the real data
// server: axe-core finds no critical or serious violation on the main screens in either theme, a
// focused card opens its menu from the keyboard, the detail overlay is a modal dialog, the capture
// field shows its focus, and the board's first card is a few keys from the top.
import assert from "node:assert/strict";
import { readFile } from "node:fs/promises";
import { createRequire } from "node:module";
import { join } from "node:path";
import { after, before, describe, test } from "node:test";
import { repoRoot, startAppRig, stopAppRig, until } from "./harness.mjs";
import { openApp, openScreen, SCREENS, seedScreens } from "./screens.mjs";

const axeSource = await readFile(createRequire(join(repoRoot, "web/package.json")).resolve("axe-core/axe.min.js"), "utf8");

let rig, seed;

before(async () => {
  rig = await startAppRig();
  seed = await seedScreens(rig.call);
});
after(() => stopAppRig(rig));

// The page's policy admits no inline script, so axe is evaluated through the debugging protocol.
async function axeViolations(page, scope) {
  await page.evaluate(axeSource);
  return page.evaluate(async (selector) => {
    const result = await window.axe.run(selector ? document.querySelector(selector) : document, { resultTypes: ["violations"] });
    return result.violations
      .filter((v) => v.impact === "critical" || v.impact === "serious")
      .map((v) => `${v.impact} ${v.id} (${v.nodes.length}): ${v.nodes.slice(0, 3).map((n) => n.target.join(" ")).join(" | ")}`);
  }, scope);
}

describe("axe-core", () => {
  for (const theme of ["sunrise", "sunset"]) {
    test(`no critical or serious violation on the main screens in ${theme}`, async () => {
      const found = [];
      for (const screen of SCREENS) {
        const { context, page } = await openScreen(rig.browser, rig, seed, screen, theme);
        try {
          for (const violation of await axeViolations(page, null)) found.push(`${screen.name}: ${violation}`);
        } finally {
          await context.close();
        }
      }
      assert.deepEqual(found, []);
    });
  }
});

const focused = (page) =>
  page.evaluate(() => {
    const element = document.activeElement;
    return element ? { card: element.getAttribute("data-card-id"), role: element.getAttribute("role"), label: element.getAttribute("aria-label"), tag: element.tagName } : null;
  });

describe("the keyboard", () => {
  test("a focused card opens its menu with Shift+F10 and with the Menu key, and Escape gives the focus back", async () => {
    const { context, page } = await openApp(rig.browser, rig, seed, "sunrise");
    try {
      const card = page.locator(`.hv-board-grid [data-card-id="${seed.noteId}"]`);
      for (const key of ["Shift+F10", "ContextMenu"]) {
        await card.focus();
        await page.keyboard.press(key);
        const menu = page.getByRole("menu", { name: "Capture actions" });
        await menu.waitFor();
        const items = await menu.getByRole("menuitem").allTextContents();
        assert.ok(items.some((t) => t.startsWith("Move to project")) && items.includes("Archive"), items.join(", "));
        assert.equal((await focused(page)).role, "menuitem", "the menu takes the focus");
        // Near the card, not at the window's corner.
        const [menuBox, cardBox] = [await menu.boundingBox(), await card.boundingBox()];
        assert.ok(menuBox.x >= cardBox.x && menuBox.y >= cardBox.y && menuBox.y < cardBox.y + cardBox.height, key);
        await page.keyboard.press("Escape");
        await menu.waitFor({ state: "detached" });
        assert.equal((await focused(page)).card, seed.noteId, `${key}: the card has the focus again`);
      }
    } finally {
      await context.close();
    }
  });

  test("the detail overlay is a named modal dialog that keeps the focus and gives it back", async () => {
    const { context, page } = await openApp(rig.browser, rig, seed, "sunrise");
    try {
      const card = page.locator(`.hv-board-grid [data-card-id="${seed.linkId}"]`);
      await card.focus();
      await page.keyboard.press("Enter");
      const dialog = page.getByRole("dialog", { name: "Moon phases" });
      await dialog.waitFor();
      assert.equal(await dialog.getAttribute("aria-modal"), "true");
      await page.locator('[data-detail-phase="open"]').waitFor();
      assert.ok(await dialog.evaluate((element) => element.contains(document.activeElement)), "the dialog has the focus");
      // Round the whole dialog and back: the focus never leaves it.
      for (let i = 0; i < 30; i++) {
        await page.keyboard.press(i % 5 === 4 ? "Shift+Tab" : "Tab");
        assert.ok(await dialog.evaluate((element) => element.contains(document.activeElement)), `key ${i + 1} kept the focus inside`);
      }
      await page.keyboard.press("Escape");
      await page.locator("[data-detail-phase]").waitFor({ state: "detached" });
      await until(async () => (await focused(page))?.card === seed.linkId, "the focus back on the card");
    } finally {
      await context.close();
    }
  });

  test("the capture field shows its focus, and the first card is a few Tabs from the top", async () => {
    const { context, page } = await openApp(rig.browser, rig, seed, "sunset");
    try {
      const field = page.getByRole("textbox", { name: "Capture note" });
      // The bar's edge takes the accent itself, as the outline of every other stop does.
      const edge = () =>
        page.locator(".hv-capture-bar").evaluate((bar) => {
          const probe = document.createElement("span");
          probe.style.color = "var(--hv-accent)";
          bar.append(probe);
          const accent = getComputedStyle(probe).color;
          probe.remove();
          return getComputedStyle(bar).borderTopColor === accent;
        });
      await page.evaluate(() => document.activeElement?.blur());
      assert.equal(await edge(), false);
      await field.focus();
      await until(edge, "the capture bar to show the focus");

      // From the top of a freshly loaded window.
      await page.reload();
      await page.locator(".hv-board-grid [data-card-id]").first().waitFor();
      await page.evaluate(() => document.activeElement?.blur());
      let presses = 0;
      let reached = false;
      for (; presses < 6 && !reached; presses++) {
        await page.keyboard.press("Tab");
        const now = await focused(page);
        if (now?.tag === "BUTTON" && (await page.evaluate(() => document.activeElement.textContent)) === "Skip to captures") {
          await page.keyboard.press("Enter");
        }
        reached = (await focused(page))?.card !== null && (await focused(page))?.card !== undefined;
      }
      assert.ok(reached, "a card has the focus within 6 keys");
      assert.ok(presses <= 2, `${presses} keys`);
    } finally {
      await context.close();
    }
  });
});
