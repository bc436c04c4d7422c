// The window's one embedded page in the real application under Xvfb: a link capture's page from a
// loopback server lies in the detail overlay's placeholder, follows a window resize and is gone once
// the overlay closes; in a group document it stays in its placeholder while the strip glides. The
// placeholder is painted magenta, so whatever part of it the page leaves uncovered shows on screen.
// The page goes when the window's page moves to another address; Escape closes the overlay with the
// focus in the page; a page that cannot load shows our own message in its place.
import assert from "node:assert/strict";
import { after, before, describe, test } from "node:test";
import { freePort, startLoopbackServer, temporaryFolder, waitFor } from "./harness.mjs";
import { click, pressKey, screenshot } from "./screen.mjs";
import { startApplication } from "./webdriver.mjs";

const BLUE = [0, 0, 255];
const GREEN = [0, 255, 0];
const MAGENTA = [255, 0, 255];
const PLACEHOLDER = "[data-embedded-page-placeholder]";
// The backgrounds of our page for an address that could not be loaded, light and dark.
// The engine's own page is white, close to the light one: matched within a few steps only.
const FAILED_PAGE = [[244, 244, 245], [24, 24, 27]];
const failedPagePixels = (screen, { x, y, width, height }) =>
  Math.max(...FAILED_PAGE.map((colour) => {
    let n = 0;
    for (let j = y; j < y + height; j += 2) for (let i = x; i < x + width; i += 2) n += screen.is(i, j, colour, 4) ? 4 : 0;
    return n;
  }));
// A sideways wheel of 24 pixels starts the strip's glide at 7.2 pixels a frame, its fastest. The
// native page is placed in the frame the strip moves, while the window shows the page's own paint
// of that frame a frame or so later (two on a busy machine): so that much of the placeholder's
// move may show beside the page. Where the page lies is checked against the placeholder exactly.
const IMPULSE = 24;
const GLIDE_TRAIL = 2 * Math.ceil(IMPULSE * 0.3);

describe("the embedded page in the application", () => {
  let home, loopback, driver, session, call, appAddress;

  before(async () => {
    home = temporaryFolder();
    loopback = await startLoopbackServer({
      "/page.html": { type: "text/html", body: "<!doctype html><style>html,body{margin:0;height:100%;background:#0000ff}</style>" },
    });
    ({ driver, session, call } = await startApplication({ home: home.path }));
    // The asset scheme's address without its query: its origin reads "null" to the URL parser.
    appAddress = String(await session.url()).split(/[?#]/)[0].replace(/\/$/, "");
  });

  after(async () => {
    await driver?.stop(session);
    await loopback?.close();
    home?.remove();
  });

  async function open(query, ready) {
    await session.navigate(`${appAddress}/?${query}`);
    await waitFor(() => session.execute(`return !!document.querySelector(arguments[0])`, [ready]), { timeout: 20000, what: ready });
    // Through the style-sheet API, which the page's policy leaves open to scripts.
    await session.execute(`const sheet = new CSSStyleSheet();
      sheet.replaceSync(arguments[0] + " { background: #ff00ff !important; }");
      document.adoptedStyleSheets = [...document.adoptedStyleSheets, sheet];`, [PLACEHOLDER]);
  }

  // Where the page's top left corner lies on the screen: a green mark shown there for a moment.
  async function pageOrigin() {
    await session.execute(`const mark = document.createElement("div");
      mark.id = "e2e-origin";
      mark.style.cssText = "position:fixed;left:0;top:0;width:24px;height:24px;background:#00ff00;z-index:2147483647";
      document.documentElement.appendChild(mark);`);
    await session.executeAsync(`requestAnimationFrame(() => requestAnimationFrame(arguments[0]))`);
    const mark = await waitFor(() => screenshot().boundsOf(GREEN), { what: "the origin mark" });
    await session.executeAsync(`document.getElementById("e2e-origin").remove();
      requestAnimationFrame(() => requestAnimationFrame(arguments[0]))`);
    return { x: mark.x, y: mark.y };
  }

  const placeholderRect = () =>
    session.execute(`const r = document.querySelector(arguments[0])?.getBoundingClientRect();
      return r ? { x: r.x, y: r.y, width: r.width, height: r.height } : null;`, [PLACEHOLDER]);

  // The page's blue on the screen against the placeholder's rectangle: same place and size within
  // two pixels, and no more of the magenta placeholder showing than a pixel's seam on each side,
  // plus `trail` columns on one side while the strip moves.
  function fits(screen, origin, rect, { xFrom = rect.x, xTo = rect.x, trail = 0 } = {}) {
    const page = screen.boundsOf(BLUE);
    if (!page || !rect) return { ok: false, why: `page ${JSON.stringify(page)}, placeholder ${JSON.stringify(rect)}` };
    const uncovered = screen.count({ x: origin.x + Math.floor(Math.min(xFrom, xTo)) - 2, y: origin.y + Math.floor(rect.y) - 2,
      width: Math.ceil(rect.width + Math.abs(xTo - xFrom)) + 4, height: Math.ceil(rect.height) + 4 }, MAGENTA);
    const x = page.x - origin.x;
    const ok =
      x >= Math.min(xFrom, xTo) - 2 && x <= Math.max(xFrom, xTo) + 2 &&
      Math.abs(page.y - origin.y - rect.y) <= 2 &&
      Math.abs(page.width - rect.width) <= 2 &&
      Math.abs(page.height - rect.height) <= 2 &&
      uncovered <= 2 * (rect.width + rect.height) + trail * rect.height;
    return { ok, why: `page ${JSON.stringify({ ...page, x, y: page.y - origin.y })}, placeholder ${JSON.stringify(rect)}, ${uncovered} magenta pixels` };
  }

  async function waitForFit(origin, what, shot) {
    let last = "";
    await waitFor(async () => {
      const rect = await placeholderRect();
      const screen = screenshot();
      const result = fits(screen, origin, rect);
      last = result.why;
      if (result.ok) screen.save(shot);
      return result.ok;
    }, { what, timeout: 30_000, interval: 300 }).catch((error) => {
      screenshot().save(`missing-${shot}`);
      throw new Error(`${error.message}: ${last}`);
    });
  }

  test("a link capture's page lies in the overlay's placeholder, follows a resize of the window and goes with the overlay", async () => {
    const { capture } = await call("POST", "/api/captures", { title: "A blue page", url: `${loopback.origin}/page.html` });
    await open(`capture=${capture.id}`, `[data-detail-phase="open"] ${PLACEHOLDER}`);
    await waitForFit(await pageOrigin(), "the page over the overlay's placeholder", "embedded-page-overlay.png");

    const before = await session.execute("return innerWidth");
    await session.setWindowRect({ width: 1200, height: 760 });
    await waitFor(async () => (await session.execute("return innerWidth")) !== before, { what: "the window resized" });
    await waitForFit(await pageOrigin(), "the page over the placeholder after the resize", "embedded-page-resized.png");

    await session.execute(`document.querySelector('[data-detail-phase] button[aria-label="Close"]').click()`);
    await waitFor(() => session.execute(`return !document.querySelector("[data-detail-phase]")`), { what: "the overlay closed" });
    await waitFor(() => screenshot().boundsOf(BLUE) === null, { what: "the page gone from the screen" });
    screenshot().save("embedded-page-closed.png");
  });

  test("in a group document the page stays in its placeholder while the strip glides", async () => {
    // At the window's least width only the first column is wholly in view, so it stays the active
    // one through a short glide and the page is never moved to another column meanwhile.
    await session.setWindowRect({ width: 1024, height: 760 });
    const captureIds = [];
    for (const title of ["First tide", "Second tide", "Third tide"]) {
      captureIds.push((await call("POST", "/api/captures", { title, url: `${loopback.origin}/page.html` })).capture.id);
    }
    const [workspace] = (await call("GET", "/api/workspaces")).workspaces;
    const { group } = await call("POST", "/api/groups", { workspaceId: workspace.id, projectId: null, captureIds });
    await open(`group=${group.id}`, `[data-group-strip] ${PLACEHOLDER}`);
    const origin = await pageOrigin();
    await waitForFit(origin, "the page over the first column's placeholder", "embedded-page-group.png");

    const offset = () => session.execute(`return new DOMMatrix(getComputedStyle(document.querySelector("[data-group-strip]")).transform).m41`);
    await session.execute(`document.querySelector("[data-group-strip-viewport]")
      .dispatchEvent(new WheelEvent("wheel", { deltaX: arguments[0], bubbles: true, cancelable: true }))`, [IMPULSE]);
    // Two samples: drawn on the CPU, the glide's frames come fast enough that a third screenshot
    // often found the strip already at rest.
    const samples = [];
    for (let shot = 0; shot < 2; shot += 1) {
      const from = await placeholderRect();
      const screen = screenshot();
      const to = await placeholderRect();
      samples.push({ screen, from, to, offset: await offset() });
    }
    const offsets = samples.map((sample) => sample.offset);
    assert.ok(offsets[0] < -IMPULSE && offsets[1] < offsets[0], `the strip moving through the samples: ${offsets}`);
    // The glide has ended once the strip stays put for a few frames.
    const resting = await session.executeAsync(`const done = arguments[0];
      const strip = document.querySelector("[data-group-strip]");
      let last = null, still = 0;
      const step = () => {
        const now = new DOMMatrix(getComputedStyle(strip).transform).m41;
        still = now === last ? still + 1 : 0;
        last = now;
        if (still >= 5) done(now); else requestAnimationFrame(step);
      };
      step();`);
    assert.ok(resting < offsets[1], `the last sample taken before the glide ended: ${offsets}, resting at ${resting}`);
    samples.forEach(({ screen, from, to }, index) => {
      screen.save(`embedded-page-glide-${index + 1}.png`);
      const result = fits(screen, origin, from, { xFrom: from.x, xTo: to.x, trail: GLIDE_TRAIL });
      assert.ok(result.ok, `sample ${index + 1}: ${result.why}`);
    });
    assert.equal(await session.execute(`return document.querySelector("[data-active-column]").dataset.captureId`), captureIds[0]);
  });

  // The screen's pixels over the placeholder's rectangle.
  async function placeholderArea(origin) {
    const rect = await placeholderRect();
    return rect && { x: origin.x + Math.ceil(rect.x) + 2, y: origin.y + Math.ceil(rect.y) + 2, width: Math.floor(rect.width) - 4, height: Math.floor(rect.height) - 4 };
  }

  test("the page goes with the window's page when that moves to another address, and comes back with a new one", async () => {
    await session.setWindowRect({ width: 1280, height: 800 });
    const { capture } = await call("POST", "/api/captures", { title: "A page left behind", url: `${loopback.origin}/page.html` });
    await open(`capture=${capture.id}`, `[data-detail-phase="open"] ${PLACEHOLDER}`);
    await waitForFit(await pageOrigin(), "the page over the overlay's placeholder", "embedded-page-before-leaving.png");

    // The page itself moves on, as a link or a script of ours would: no unmount of the old page runs.
    await session.execute(`window.__left = true; location.href = location.pathname + "?project=all"`);
    await waitFor(() => session.execute(`return !window.__left && document.readyState === "complete"`).catch(() => false),
      { what: "the page at its new address", timeout: 20000 });
    await waitFor(() => screenshot().boundsOf(BLUE) === null, { what: "the embedded page gone from the screen" }).catch((error) => {
      screenshot().save("embedded-page-left-behind.png");
      throw error;
    });
    screenshot().save("embedded-page-after-leaving.png");
    assert.deepEqual(await session.invoke("webview_set_visible", { id: "browser-main", visible: true }), { error: "webview 'browser-main' not found" });

    // The new page's own detail shows its page again.
    await open(`capture=${capture.id}`, `[data-detail-phase="open"] ${PLACEHOLDER}`);
    await waitForFit(await pageOrigin(), "the page over the new page's placeholder", "embedded-page-back.png");
  });

  test("Escape closes the overlay with the focus in the embedded page", async () => {
    const { capture } = await call("POST", "/api/captures", { title: "A page to click into", url: `${loopback.origin}/page.html` });
    await open(`capture=${capture.id}`, `[data-detail-phase="open"] ${PLACEHOLDER}`);
    await waitForFit(await pageOrigin(), "the page over the overlay's placeholder", "embedded-page-escape.png");
    const page = screenshot().boundsOf(BLUE);
    click(page.x + page.width / 2, page.y + page.height / 2);
    // The click moved the keyboard's focus out of the window's page into the embedded one.
    await waitFor(() => session.execute("return !document.hasFocus()"), { what: "the focus in the embedded page" });
    pressKey("Escape");
    await waitFor(() => session.execute(`return !document.querySelector("[data-detail-phase]")`), { what: "the overlay closed by Escape" });
    await waitFor(() => screenshot().boundsOf(BLUE) === null, { what: "the page gone from the screen" });
    assert.equal(await session.execute("return document.hasFocus()"), true, "the focus back in the window's page");
  });

  test("a page that cannot be loaded shows our message in its place, in the detail and in a group document", async () => {
    const closed = `http://127.0.0.1:${await freePort()}/gone.html`;
    const { capture } = await call("POST", "/api/captures", { title: "An unreachable page", url: closed });
    const { capture: other } = await call("POST", "/api/captures", { title: "Another one", url: closed });
    const [workspace] = (await call("GET", "/api/workspaces")).workspaces;
    const { group } = await call("POST", "/api/groups", { workspaceId: workspace.id, projectId: null, captureIds: [capture.id, other.id] });
    for (const [query, ready, shot] of [
      [`capture=${capture.id}`, `[data-detail-phase="open"] ${PLACEHOLDER}`, "embedded-page-failed-detail.png"],
      [`group=${group.id}`, `[data-group-strip] ${PLACEHOLDER}`, "embedded-page-failed-group.png"],
    ]) {
      await open(query, ready);
      const origin = await pageOrigin();
      let last = "";
      await waitFor(async () => {
        const area = await placeholderArea(origin);
        if (!area) return false;
        const screen = screenshot();
        const ours = failedPagePixels(screen, area);
        const magenta = screen.count(area, MAGENTA);
        last = `${ours} of ${area.width * area.height} pixels in our page's background, ${magenta} magenta`;
        // The rounded bottom corners may show a little of the placeholder.
        if (ours > 0.8 * area.width * area.height && magenta < 100) {
          screen.save(shot, area);
          return true;
        }
        return false;
      }, { what: `our message over the placeholder (${query})`, timeout: 30000, interval: 300 }).catch((error) => {
        screenshot().save(`missing-${shot}`);
        throw new Error(`${error.message}: ${last}`);
      });
      // Its text is drawn: more than the flat background.
      const area = await placeholderArea(origin);
      const screen = screenshot();
      const ours = failedPagePixels(screen, area);
      assert.ok(ours < area.width * area.height - 200, "the message's text painted");
    }
  });
});
