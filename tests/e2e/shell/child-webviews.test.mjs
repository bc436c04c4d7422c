// Child web views in the real application under Xvfb: outside pages of a loopback server laid over
// the main window's page, where the screen shows them, what their pages may do, and that they never
// reach the shell. The main page is painted green so the screen tells page from child.
import assert from "node:assert/strict";
import { after, before, describe, test } from "node:test";
import { bluePdf, halviBinary, shellEnvironment, startLoopbackServer, temporaryFolder, waitFor } from "./harness.mjs";
import { click, screenshot } from "./screen.mjs";
import { startDriver } from "./webdriver.mjs";

const GREEN = [0, 255, 0];
const RED = [255, 0, 0];
const YELLOW = [255, 255, 0];
const BLUE = [0, 0, 255];
const ID = "e2e-child";

// Each page reports what it found once it runs; the loopback server keeps the reports.
const page = (colour, body = "", script = "") => ({
  type: "text/html",
  body: `<!doctype html><style>html,body{margin:0;height:100%;background:${colour}}</style><body>${body}<script>
    const handler = window.webkit && window.webkit.messageHandlers && window.webkit.messageHandlers.halvi;
    fetch("/report?" + new URLSearchParams({ page: location.pathname, bridge: typeof window.__HALVI_SHELL__,
      deliver: typeof window.__HALVI_SHELL_DELIVER__, handler: typeof handler }));
    ${script}</script>`,
});

describe("child web views in the application", () => {
  let home, loopback, driver, session, origin;

  const reports = (path) =>
    loopback.requests
      .filter((r) => r.url.startsWith("/report?"))
      .map((r) => Object.fromEntries(new URLSearchParams(r.url.slice("/report?".length))))
      .filter((r) => r.page === path);
  const starts = () => session.execute("return window.__childStarts.length");
  // Screen coordinates of a point given in the page's coordinates.
  const at = (x, y) => [origin.x + x, origin.y + y];
  const waitForColour = (x, y, colour, what) =>
    waitFor(() => screenshot().is(...at(x, y), colour), { what, timeout: 20_000, interval: 200 });

  before(async () => {
    home = temporaryFolder();
    loopback = await startLoopbackServer({
      "/report": { body: "ok" },
      "/red.html": page("#ff0000"),
      "/links.html": page("#ffff00", `<a href="/opened.html" target="_blank" style="position:fixed;inset:0">open</a>`),
      "/opened.html": page("#0000ff"),
      // Opens a window from its script as it loads, with no click to allow it.
      "/pops.html": page("#ffff00", "", `window.open("/popped.html");`),
      "/popped.html": page("#0000ff"),
      // Both refusals are tried before the page moves on, so any start they caused is counted; a
      // refused navigation leaves the page no sign to wait for, hence the fixed 300 ms.
      "/refuse.html": page(
        "#ff0000",
        "",
        `location.href = "mailto:someone@example.com";
        location.href = "file:///etc/hostname";
        setTimeout(() => fetch("/report?page=refused&still=" + encodeURIComponent(location.href))
          .then(() => { location.href = "/after.html"; }), 300);`,
      ),
      "/after.html": page("#ff0000"),
      "/doc.pdf": { type: "application/pdf", body: bluePdf() },
    });
    driver = await startDriver({ env: shellEnvironment({ home: home.path }) });
    session = await driver.newSession({ binary: halviBinary, args: ["--automation"] });
    await session.waitForLoad();
    await session.execute(`const ground = document.createElement("div");
      ground.style.cssText = "position:fixed;inset:0;background:#00ff00;z-index:2147483647";
      document.documentElement.appendChild(ground);
      window.__childStarts = [];
      window.__HALVI_SHELL__.listen(${JSON.stringify(`webview-page-started:${ID}`)}, (e) => window.__childStarts.push(e.payload));`);
    await session.executeAsync(`requestAnimationFrame(() => requestAnimationFrame(arguments[0]))`);
    origin = await waitFor(() => screenshot().boundsOf(GREEN), { what: "the green page on screen" });
  });

  after(async () => {
    await driver?.stop(session);
    await loopback?.close();
    home?.remove();
  });

  test("a child shows its page at its rectangle, bottom corners rounded over the main page", async () => {
    const created = await session.invoke("webview_create", {
      id: ID,
      url: `${loopback.origin}/red.html`,
      bounds: { x: 100, y: 80, width: 400, height: 300 },
    });
    assert.deepEqual(created, { value: null });
    await waitFor(() => reports("/red.html").length > 0, { what: "the child's page" });
    await waitForColour(300, 230, RED, "the child on screen");
    await waitFor(async () => (await starts()) >= 1, { what: "the page-started event" });
    assert.deepEqual(await session.execute("return window.__childStarts"), [null]);

    const screen = screenshot();
    screen.save("child-webview.png", { x: origin.x, y: origin.y, width: 600, height: 460 });
    const inside = [[101, 81], [499, 81], [300, 379], [101, 300], [499, 300]];
    for (const [x, y] of inside) assert.ok(screen.is(...at(x, y), RED), `child at ${x},${y}: ${screen.pixel(...at(x, y))}`);
    const outside = [[98, 230], [502, 230], [300, 78], [300, 382]];
    for (const [x, y] of outside) assert.ok(screen.is(...at(x, y), GREEN), `page at ${x},${y}: ${screen.pixel(...at(x, y))}`);
    assert.ok(screen.is(...at(100, 80), RED) && screen.is(...at(499, 80), RED), "the top corners stay square");
    // The rounded-off corners show the window's background for now, not yet the page below.
    for (const [x, y] of [[100, 379], [499, 379], [102, 377]]) {
      assert.ok(!screen.is(...at(x, y), RED), `bottom corner at ${x},${y} is cut: ${screen.pixel(...at(x, y))}`);
    }
  });

  test("moving and resizing follow; hiding shows the page and showing brings it back", async () => {
    const moved = await session.invoke("webview_set_bounds", { id: ID, bounds: [250, 150, 200, 120] });
    assert.deepEqual(moved, { value: null });
    await waitForColour(350, 210, RED, "the moved child");
    await waitForColour(120, 100, GREEN, "the page where the child was");
    const screen = screenshot();
    assert.ok(screen.is(...at(447, 152), RED) && screen.is(...at(453, 210), GREEN), "the new width");

    assert.deepEqual(await session.invoke("webview_set_visible", { id: ID, visible: false }), { value: null });
    await waitForColour(350, 210, GREEN, "the hidden child");
    assert.deepEqual(await session.invoke("webview_set_visible", { id: ID, visible: true }), { value: null });
    await waitForColour(350, 210, RED, "the child shown again");
  });

  test("its page finds no bridge, and a window's label is not a child's", async () => {
    const [report] = reports("/red.html");
    assert.deepEqual(report, { page: "/red.html", bridge: "undefined", deliver: "undefined", handler: "undefined" });
    const refused = await session.invoke("webview_set_visible", { id: "main", visible: false });
    assert.deepEqual(refused, { error: "webview 'main' not found" });
    assert.equal(await session.execute("return document.visibilityState"), "visible");
  });

  test("a link to a new window opens in the child itself", async () => {
    await session.invoke("webview_set_bounds", { id: ID, bounds: { x: 100, y: 80, width: 400, height: 300 } });
    assert.deepEqual(await session.invoke("webview_navigate", { id: ID, url: `${loopback.origin}/links.html` }), { value: null });
    await waitFor(() => reports("/links.html").length > 0, { what: "the page of links" });
    await waitForColour(300, 230, YELLOW, "the page of links on screen");
    click(...at(300, 230));
    await waitFor(() => reports("/opened.html").length > 0, { what: "the link's page" });
    await waitForColour(300, 230, BLUE, "the link's page in the child");
    assert.deepEqual(reports("/opened.html")[0].bridge, "undefined");
  });

  test("a window a script opens without a click loads in the child itself", async () => {
    assert.deepEqual(await session.invoke("webview_navigate", { id: ID, url: `${loopback.origin}/pops.html` }), { value: null });
    await waitFor(() => reports("/pops.html").length > 0, { what: "the page that opens a window" });
    await waitFor(() => reports("/popped.html").length > 0, { what: "the opened window's page" });
    await waitForColour(300, 230, BLUE, "the opened page in the child");
    assert.deepEqual(reports("/popped.html")[0].bridge, "undefined");
    assert.equal(await session.execute("return window.__HALVI_SHELL__ !== undefined"), true, "the main page is still the main window's");
  });

  test("mail and file addresses are refused and the page stays", async () => {
    const before = await starts();
    await session.invoke("webview_navigate", { id: ID, url: `${loopback.origin}/refuse.html` });
    await waitFor(() => reports("/after.html").length > 0, { what: "the page after the refusals" });
    const [refused] = reports("refused");
    assert.equal(refused.still, `${loopback.origin}/refuse.html`);
    await waitFor(async () => (await starts()) === before + 2, { what: "the starts of the two real pages" });
    assert.equal(await starts(), before + 2, "refused navigations start no page");
  });

  test("a PDF shows through the web view's own viewer", async () => {
    const created = await session.invoke("webview_create", {
      id: "e2e-pdf",
      url: `${loopback.origin}/doc.pdf`,
      bounds: { x: 550, y: 80, width: 300, height: 400 },
    });
    assert.deepEqual(created, { value: null });
    const area = () => ({ x: at(550, 80)[0], y: at(550, 80)[1], width: 300, height: 400 });
    await waitFor(() => screenshot().count(area(), BLUE) > 2000, { what: "the PDF's blue page", timeout: 30_000, interval: 300 });
    screenshot().save("child-webview-pdf.png", area());
    assert.deepEqual(await session.invoke("webview_close", { id: "e2e-pdf" }), { value: null });
  });

  test("closing frees the child: the page shows again and the id is gone", async () => {
    assert.deepEqual(await session.invoke("webview_close", { id: ID }), { value: null });
    await waitForColour(300, 230, GREEN, "the page where the child was");
    const later = await session.invoke("webview_set_visible", { id: ID, visible: true });
    assert.deepEqual(later, { error: `webview '${ID}' not found` });
    assert.deepEqual(await session.invoke("webview_close", { id: ID }), { value: null });
    assert.deepEqual(await session.invoke("webview_navigate", { id: ID, url: "file:///etc/passwd" }), {
      error: "unsupported URL scheme: file",
    });
  });
});
