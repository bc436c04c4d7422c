// The web UI's start in Chromium: served as the shell serves it, with the real data server, the
// test bridge, and the real policy.
import assert from "node:assert/strict";
import { after, before, describe, test } from "node:test";
import {
  dataServerApi,
  freePort,
  installTestBridge,
  launchBrowser,
  screenshotPath,
  startAssetServer,
  startDataServer,
} from "./harness.mjs";

const FAILURE_TEXT =
  "Halvi's background service didn't start in time. Try quitting and reopening the app. " +
  "If this keeps happening, reinstall from halvi.app.";
const LEGACY_KEYS = [
  "hv.active-workspace",
  "hv.board-stacks.v1",
  "hv.board-slots.v2",
  "hv.board-order.v1",
  "hv.board-grid-stacks.v1",
  "hv.board-compact-stacks.v1",
  "board-state-migrated",
];

let assets, dataServer, browser;

before(async () => {
  assets = await startAssetServer();
  dataServer = await startDataServer({ allowedOrigins: [assets.origin] });
  browser = await launchBrowser();
});

after(async () => {
  await browser?.close();
  await dataServer?.stop();
  await assets?.close();
});

async function openPage({ apiPort = dataServer.port, portDelayMs = 0, colorScheme = "light", storage = null, path = "/" } = {}) {
  const context = await browser.newContext({ colorScheme, viewport: { width: 1100, height: 700 } });
  await installTestBridge(context, { apiPort, portDelayMs });
  if (storage) {
    // Seeded once, before the first page script, as an earlier run would have left it.
    await context.addInitScript((entries) => {
      if (sessionStorage.getItem("seeded")) return;
      sessionStorage.setItem("seeded", "1");
      for (const [key, value] of Object.entries(entries)) localStorage.setItem(key, value);
    }, storage);
  }
  const page = await context.newPage();
  const problems = [];
  page.on("console", (message) => message.type() === "error" && problems.push(message.text()));
  page.on("pageerror", (error) => problems.push(String(error)));
  await page.goto(assets.origin + path);
  return { context, page, problems };
}

const state = (page) => page.evaluate(() => window.__halviTest);

describe("readiness gate", () => {
  test("shows the start screen until the port is known, polls 300 ms later and renders the frame", async () => {
    const { context, page, problems } = await openPage({ portDelayMs: 700 });
    await page.getByText("Starting Halvi...").waitFor();
    assert.equal(await page.getByTestId("app-frame").count(), 0);

    await page.getByTestId("app-frame").waitFor({ timeout: 5000 });
    const { portAnsweredAt, calls, violations, fetches } = await state(page);
    const health = fetches.filter((entry) => entry.url === `http://127.0.0.1:${dataServer.port}/api/health`);
    assert.ok(health.length >= 1, "the gate fetched /api/health from the data server");
    const firstPollAfter = health[0].at - portAnsweredAt;
    assert.ok(firstPollAfter >= 295 && firstPollAfter < 1000, `first poll ${firstPollAfter} ms after the port`);
    assert.equal(health.length, 1, "polling stops at the first answer");
    // The data server admits this page's origin, as it admits the asset scheme's in the shell.
    const status = await page.evaluate((url) => fetch(url).then((r) => r.status), health[0].url);
    assert.equal(status, 200);
    assert.ok(calls.some((call) => call.command === "get_api_port"));
    assert.deepEqual(violations, []);
    assert.deepEqual(problems, []);
    await context.close();
  });

  test("with the data server stopped shows the failure after 20 s", { timeout: 40_000 }, async () => {
    const { context, page } = await openPage({ apiPort: await freePort() });
    await page.getByText("Starting Halvi...").waitFor();
    await page.getByText("Failed to start").waitFor({ timeout: 25_000 });
    const elapsed = await page.evaluate(() => performance.now() - window.__halviTest.portAnsweredAt);
    assert.ok(elapsed >= 20_000 && elapsed < 23_000, `failure shown ${elapsed} ms after the port`);
    assert.equal(await page.getByText(FAILURE_TEXT).count(), 1);
    await page.screenshot({ path: screenshotPath("start-failure") });
    await context.close();
  });

  test("without a port from the shell it waits on the page's origin, where the entry page is no health answer", async () => {
    const { context, page } = await openPage({ apiPort: null });
    await page.waitForFunction(() => window.__halviTest.fetches.filter((f) => f.url === "/api/health").length >= 3, null, {
      timeout: 5000,
    });
    assert.equal(await page.getByText("Starting Halvi...").count(), 1);
    assert.equal(await page.getByTestId("app-frame").count(), 0);
    await context.close();
  });

  test("any path of the app serves the entry page under the policy; the router tells the frame from an unknown page", async () => {
    for (const [path, shown] of [
      ["/index.html?project=all", "app-frame"],
      ["/some/deep/route?project=all", "not-found"],
    ]) {
      const { context, page, problems } = await openPage({ path });
      await page.getByTestId(shown).waitFor({ timeout: 5000 });
      assert.deepEqual((await state(page)).violations, [], path);
      assert.deepEqual(problems, [], path);
      await context.close();
    }
  });
});

describe("theme", () => {
  test("with no stored theme and a dark system the first frame is already sunset", async () => {
    const { context, page } = await openPage({ colorScheme: "dark" });
    await page.getByTestId("app-frame").waitFor({ timeout: 5000 });
    const { firstFrameTheme } = await state(page);
    assert.equal(firstFrameTheme, "sunset");
    await context.close();
  });

  test("a stored choice wins over the system, and the tokens follow data-theme", async () => {
    const { context, page } = await openPage({ colorScheme: "dark", storage: { "halvi-theme": "sunrise" } });
    await page.getByTestId("app-frame").waitFor({ timeout: 5000 });
    assert.equal((await state(page)).firstFrameTheme, "sunrise");
    const tokens = () =>
      page.evaluate(() => {
        const style = getComputedStyle(document.documentElement);
        return {
          bg: getComputedStyle(document.body).backgroundColor,
          accent: style.getPropertyValue("--hv-accent").trim(),
          radius: style.getPropertyValue("--radius").trim().replace(/^\./, "0."),
          primary: getComputedStyle(document.body).getPropertyValue("--primary").trim(),
        };
      });
    assert.deepEqual(await tokens(), { bg: "rgb(236, 234, 230)", accent: "#c07830", radius: "0.5rem", primary: "#c07830" });

    await page.evaluate(() => document.documentElement.setAttribute("data-theme", "sunset"));
    assert.deepEqual(await tokens(), { bg: "rgb(16, 18, 26)", accent: "#d4943c", radius: "0.5rem", primary: "#d4943c" });
    await page.evaluate(() => document.documentElement.setAttribute("data-theme", "dusk"));
    assert.equal((await tokens()).accent, "#c07830");
    await context.close();
  });
});

// A specimen of the tokens drawn on the booted page, so a person can judge both themes.
function drawSpecimen() {
  const tokens = [...document.styleSheets]
    .flatMap((sheet) => [...sheet.cssRules])
    .flatMap((rule) => (rule.style ? [...rule.style] : []))
    .filter((name, index, all) => name.startsWith("--hv-") && all.indexOf(name) === index && !/shadow|blur/.test(name));
  const sheet = document.createElement("div");
  sheet.className = "hv-shell";
  sheet.style.cssText = "position:fixed;inset:0;overflow:auto;padding:24px;background:var(--hv-bg);color:var(--hv-fg)";
  sheet.innerHTML = `
    <h1 style="font-family:var(--font-display);font-size:28px;margin:0 0 4px">Halvi design tokens</h1>
    <p style="color:var(--hv-fg-secondary);margin:0 0 16px">Secondary text, <span style="color:var(--hv-fg-muted)">muted</span>,
      <span style="color:var(--hv-fg-subtle)">subtle</span>, <span style="color:var(--hv-accent-fg)">accent</span>.</p>
    <div style="display:flex;gap:16px;margin-bottom:16px">
      <div style="width:220px;padding:14px;border-radius:var(--radius);background:var(--hv-card-bg);box-shadow:var(--hv-card-shadow)">A card with its shadow</div>
      <div style="width:220px;padding:14px;border-radius:var(--radius);background:var(--hv-surface-raised);box-shadow:var(--hv-board-card-shadow-hover)">Raised, hover shadow</div>
      <button id="focus-me" style="padding:8px 14px;border:0;border-radius:var(--radius);background:var(--hv-accent);color:#fff">Primary</button>
    </div>
    <div style="display:grid;grid-template-columns:repeat(6,1fr);gap:6px">${tokens
      .map(
        (name) => `<div style="display:flex;align-items:center;gap:6px;font-size:11px">
          <span style="width:22px;height:22px;border-radius:4px;border:1px solid var(--hv-border);background:var(${name})"></span>${name.slice(5)}</div>`,
      )
      .join("")}</div>`;
  document.body.appendChild(sheet);
  // The frame underneath keeps its own controls out of the Tab order while the specimen is shown.
  document.getElementById("root").inert = true;
  return tokens.length;
}

describe("screenshots", () => {
  test("both themes are drawn from the tokens", async () => {
    const { context, page } = await openPage();
    await page.getByTestId("app-frame").waitFor({ timeout: 5000 });
    const drawn = await page.evaluate(drawSpecimen);
    assert.ok(drawn >= 40, `${drawn} colour tokens drawn`);
    const outline = () => page.evaluate(() => getComputedStyle(document.getElementById("focus-me")).outline);
    await page.keyboard.press("Tab");
    assert.equal(await outline(), "rgb(192, 120, 48) solid 2px");
    await page.evaluate(() => document.activeElement.blur());
    await page.click("#focus-me");
    assert.match(await outline(), /none/);
    await page.evaluate(() => document.activeElement.blur());
    await page.keyboard.press("Shift+Tab");
    for (const theme of ["sunrise", "sunset"]) {
      await page.evaluate((name) => document.documentElement.setAttribute("data-theme", name), theme);
      await page.screenshot({ path: screenshotPath(`theme-${theme}`) });
    }
    await context.close();
  });
});

describe("browser storage migration", () => {
  const legacy = Object.fromEntries(LEGACY_KEYS.map((key) => [key, "old"]));
  // A workspace the data server has, other than its first: the sidebar writes the one it shows, so
  // an unknown id would not stay, and a dropped one would give way to the first.
  let keptWorkspaceId = null;
  const kept = async () => {
    keptWorkspaceId ??= (await dataServerApi(dataServer.port).call("POST", "/api/workspaces", { name: "Kept" })).workspace.id;
    return { "halvi-theme": "sunset", "halvi.active-workspace": keptWorkspaceId };
  };

  for (const [version, keepsLegacy] of [["0", false], [null, false], ["2", false], ["1", true]]) {
    test(`storage version ${JSON.stringify(version)} ${keepsLegacy ? "keeps" : "drops"} the legacy keys`, async () => {
      const keep = await kept();
      const storage = { ...legacy, ...keep, ...(version === null ? {} : { "halvi-storage-version": version }) };
      const { context, page } = await openPage({ storage });
      await page.getByTestId("app-frame").waitFor({ timeout: 5000 });
      const left = await page.evaluate(() => ({ ...localStorage }));
      assert.equal(left["halvi-storage-version"], "1");
      assert.deepEqual(
        LEGACY_KEYS.filter((key) => key in left),
        keepsLegacy ? LEGACY_KEYS : [],
      );
      assert.equal(left["halvi-theme"], "sunset");
      assert.equal(left["halvi.active-workspace"], keep["halvi.active-workspace"]);
      await context.close();
    });
  }
});

describe("loading page", () => {
  test("outside the app's scheme it hands over to the entry page at once", async () => {
    const { context, page } = await openPage({ path: "/loading.html" });
    await page.waitForURL(assets.origin + "/", { timeout: 5000 });
    await page.getByTestId("app-frame").waitFor({ timeout: 5000 });
    await context.close();
  });
});
