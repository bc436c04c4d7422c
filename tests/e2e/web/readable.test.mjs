// What the main screens look like in Chromium, served as the shell serves it, with the real data
// server: every visible text is readable against what is painted behind it in both themes, the
// designed fonts come from the application's own files, and a long note's card shows its callouts,
// table and code the way the editor does, at card size.
import assert from "node:assert/strict";
import { after, before, describe, test } from "node:test";
import { belowThreshold, textContrasts } from "./contrast.mjs";
import { screenshotPath, startAppRig, stopAppRig } from "./harness.mjs";
import { openApp, openScreen, SCREENS, seedScreens } from "./screens.mjs";

let rig, seed;

before(async () => {
  rig = await startAppRig();
  seed = await seedScreens(rig.call);
});
after(() => stopAppRig(rig));

describe("contrast", () => {
  for (const theme of ["sunrise", "sunset"]) {
    test(`every visible text of the main screens reaches its minimum in ${theme}`, async () => {
      const faults = [];
      for (const screen of SCREENS) {
        const { context, page, problems } = await openScreen(rig.browser, rig, seed, screen, theme);
        try {
          const runs = await textContrasts(page, screen.scope);
          assert.ok(runs.length > 3, `${screen.name}: only ${runs.length} text runs found`);
          for (const run of belowThreshold(runs)) faults.push(`${screen.name}: "${run.text}" ${run.ratio.toFixed(2)}:1 at ${run.where}`);
          await page.screenshot({ path: screenshotPath(`readable-${screen.name.replace(/\W+/g, "-")}-${theme}`) });
          assert.deepEqual(problems, []);
        } finally {
          await context.close();
        }
      }
      assert.deepEqual(faults, []);
    });
  }

  test("the measure finds text that is too faint", async () => {
    const { context, page } = await openApp(rig.browser, rig, seed, "sunrise");
    try {
      await page.evaluate(() => {
        const faint = document.createElement("p");
        faint.id = "faint";
        faint.textContent = "Barely there";
        faint.style.cssText = "position:fixed;left:40px;top:40px;z-index:999;margin:0;padding:8px;background:#fcf9f3;color:#c8c0b4;font-size:14px";
        document.body.append(faint);
      });
      const [run] = await textContrasts(page, "#faint");
      assert.ok(run.ratio > 1.4 && run.ratio < 1.8, `ratio ${run.ratio}`);
      assert.equal(belowThreshold([run]).length, 1);
    } finally {
      await context.close();
    }
  });
});

describe("fonts", () => {
  test("IBM Plex Sans and Newsreader load from the application's own files, preloaded, with no other host asked", async () => {
    const { context, page } = await openApp(rig.browser, rig, seed, "sunrise");
    const asked = [];
    page.on("request", (request) => asked.push(request.url()));
    try {
      await page.reload();
      await page.locator(".hv-board-grid [data-card-id]").first().waitFor();
      const sheet = await page.locator("link#hv-web-fonts").evaluate((link) => ({ rel: link.rel, href: link.href }));
      assert.equal(sheet.rel, "stylesheet", "the preload became a stylesheet");
      assert.ok(sheet.href.startsWith(rig.assets.origin + "/assets/"), sheet.href);
      const faces = await page.evaluate(async () => {
        const wanted = [];
        for (const family of ["IBM Plex Sans", "Newsreader"]) for (const weight of [400, 500, 600]) wanted.push(`${weight} 16px "${family}"`);
        const loaded = [];
        for (const font of wanted) if ((await document.fonts.load(font, "Halvi")).length > 0 && document.fonts.check(font, "Halvi")) loaded.push(font);
        return loaded;
      });
      assert.equal(faces.length, 6, `loaded: ${faces.join(", ")}`);
      const body = await page.evaluate(() => getComputedStyle(document.body).fontFamily);
      assert.match(body, /^"IBM Plex Sans"/);
      // Loopback is this machine (the data server, a local model server); nothing else may be asked.
      const own = ["http://127.0.0.1:", "http://localhost:", "data:", "blob:"];
      const elsewhere = asked.filter((url) => !own.some((start) => url.startsWith(start)));
      assert.deepEqual(elsewhere, []);
      const fontFiles = rig.assets.requests.filter((r) => r.path.endsWith(".woff2"));
      assert.ok(fontFiles.length > 0, "font files were served by the application");
    } finally {
      await context.close();
    }
  });
});

describe("card previews", () => {
  test("a long note's card draws callouts, a wide table and a code block within the card", async () => {
    for (const theme of ["sunrise", "sunset"]) {
      const { context, page } = await openApp(rig.browser, rig, seed, theme);
      try {
        const card = page.locator(`.hv-board-grid [data-card-id="${seed.noteId}"]`);
        await card.locator(".hv-callout").first().waitFor();
        const look = await card.evaluate((element) => {
          const box = element.getBoundingClientRect();
          const inside = (e) => {
            const r = e.getBoundingClientRect();
            return r.left >= box.left - 0.5 && r.right <= box.right + 0.5;
          };
          const background = (e) => getComputedStyle(e).backgroundColor;
          const callouts = [...element.querySelectorAll(".hv-callout")];
          const cells = [...element.querySelectorAll("td, th")];
          // A cell that breaks inside a word is taller than one line of its text.
          const brokenCells = cells.filter((cell) => {
            const range = document.createRange();
            range.selectNodeContents(cell);
            return range.getClientRects().length > 1 && !/\s/.test(cell.textContent.trim());
          });
          const code = element.querySelector("pre");
          return {
            text: element.textContent,
            callouts: callouts.map((c) => ({ type: c.dataset.calloutType, background: background(c), inside: inside(c) })),
            cells: cells.length,
            brokenCells: brokenCells.map((c) => c.textContent),
            tableInside: [...element.querySelectorAll("table")].every((t) => inside(t.parentElement)),
            codeInside: code ? inside(code) : null,
          };
        });
        assert.doesNotMatch(look.text, /\[!(NOTE|WARNING)\]/);
        assert.deepEqual(
          look.callouts.map((c) => c.type),
          ["note", "warning"],
        );
        assert.notEqual(look.callouts[0].background, look.callouts[1].background, "note and warning differ");
        assert.ok(look.callouts.every((c) => c.inside));
        assert.equal(look.cells, 12);
        assert.deepEqual(look.brokenCells, []);
        assert.ok(look.tableInside, "the table stays within the card");
        assert.equal(look.codeInside, true, "the code block stays within the card");
        await card.screenshot({ path: screenshotPath(`readable-long-note-card-${theme}`) });
      } finally {
        await context.close();
      }
    }
  });
});
