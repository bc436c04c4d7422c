// The main window's frame in Chromium, served as the shell serves it, with the real data server and
// the test bridge: the route's URL schema, the shortcuts, the page events, the input guard, the
// offline banner and the drop overlay.
import assert from "node:assert/strict";
import { after, before, describe, test } from "node:test";
import { isDeepStrictEqual } from "node:util";
import { launchBrowser, newTestPage, rendered, screenshotPath, startAssetServer, startDataServer, until } from "./harness.mjs";

let assets, dataServer, browser, api, workspaceId, groupId;

before(async () => {
  assets = await startAssetServer();
  dataServer = await startDataServer({ allowedOrigins: [assets.origin] });
  browser = await launchBrowser();
  api = async (path, init = {}) => {
    const response = await fetch(`http://127.0.0.1:${dataServer.port}${path}`, {
      ...init,
      headers: init.body ? { "Content-Type": "application/json" } : undefined,
      body: init.body ? JSON.stringify(init.body) : undefined,
    });
    return response.status === 204 ? null : response.json();
  };
  workspaceId = (await api("/api/workspaces")).workspaces[0].id;
  // The group view needs a group that exists: the board leaves a group it cannot find.
  const members = [];
  for (const title of ["grouped a", "grouped b"]) {
    members.push((await api("/api/captures", { method: "POST", body: { workspaceId, title, status: "ready" } })).capture.id);
  }
  groupId = (await api("/api/groups", { method: "POST", body: { workspaceId, captureIds: members } })).group.id;
});

after(async () => {
  await browser?.close();
  await dataServer?.stop();
  await assets?.close();
});

async function openPage(path = "/", { portDelayMs = 0 } = {}) {
  const { context, page, problems: errors } = await newTestPage(browser, {
    apiPort: dataServer.port,
    portDelayMs,
    viewport: { width: 1100, height: 700 },
  });
  await page.goto(assets.origin + path);
  return { context, page, errors };
}

// The frame is up and navigation has settled the address: the workspace's memory changes it once
// the workspace's projects are in, and is done with that a frame later.
async function openFrame(path = "/") {
  const opened = await openPage(path);
  await opened.page.getByTestId("app-frame").waitFor({ timeout: 5000 });
  await opened.page.locator("[data-sidebar-workspace]").waitFor({ timeout: 5000 });
  await opened.page.waitForFunction(() => window.__halviTest.fetches.some((f) => new URL(f.url, location.href).pathname === "/api/projects" && f.answered));
  await rendered(opened.page);
  return opened;
}

const params = (page) => Object.fromEntries(new URL(page.url()).searchParams);
const view = (page) => page.locator("[data-current-view]").getAttribute("data-current-view");
const focused = (page) =>
  page.evaluate(() => document.activeElement?.getAttribute("data-stand-in") ?? document.activeElement?.getAttribute("aria-label") ?? document.activeElement?.tagName);

// A change of address from outside the router, which it follows. The new entry counts one past the
// current, as the router's own push does, so the app knows it has an earlier entry to go back to.
const go = (page, query) =>
  page.evaluate((q) => {
    const index = history.state?.__TSR_index ?? 0;
    history.pushState({ ...history.state, __TSR_index: index + 1 }, "", `/${q}`);
    dispatchEvent(new PopStateEvent("popstate", { state: history.state }));
  }, query);

describe("the route's URL schema", () => {
  // With the gate held the router alone owns the address: it writes back what the schema made of it.
  // A busy page may take a while to write it; once it matches, it must stay so through what that
  // render sets off.
  const assertSettlesTo = async (path, expected) => {
    const { context, page } = await openPage(path, { portDelayMs: 60_000 });
    await page.getByText("Starting Halvi...").waitFor();
    const deadline = Date.now() + 5000;
    while (!isDeepStrictEqual(params(page), expected) && Date.now() < deadline) await page.waitForTimeout(50);
    await rendered(page);
    const result = params(page);
    await context.close();
    assert.deepEqual(result, expected, path);
  };

  test("every parameter round-trips; defaults stay out of the address", async () => {
    const given = {
      project: "p-1",
      capture: "123",
      group: "g 1",
      view: "feed",
      feedLayout: "stream",
      status: "archived",
      q: 'needle & "thread"',
      source: "Web",
    };
    await assertSettlesTo(`/?${new URLSearchParams(given)}`, given);
    for (const status of ["inbox", "ready"]) await assertSettlesTo(`/?status=${status}`, { status });
    await assertSettlesTo(`/?view=board&feedLayout=timeline&status=all&project=all&source=all&q=`, {});
  });

  test("invalid values fall back to the defaults and unknown keys are dropped", async () => {
    await assertSettlesTo("/?view=grid&feedLayout=masonry&status=deleted&bogus=1&project=p-2", { project: "p-2" });
  });

  test("the quick-capture window's page ends on /quick-capture without the main frame", async () => {
    const { context, page } = await openPage("/index.html?window=quick-capture");
    await page.getByRole("region", { name: "Quick capture" }).waitFor({ timeout: 5000 });
    assert.equal(new URL(page.url()).pathname, "/quick-capture");
    assert.equal(await page.getByTestId("app-frame").count(), 0);
    await context.close();
  });
});

describe("shortcuts", () => {
  test("palette, Ask, search and capture-bar keys", async () => {
    const { context, page, errors } = await openFrame();
    const palette = page.getByRole("dialog", { name: "Command palette" });
    await page.keyboard.press("Control+k");
    await palette.waitFor();
    await page.keyboard.press("Escape");
    await palette.waitFor({ state: "detached" });
    await page.keyboard.press("Control+K");
    await palette.waitFor();
    await page.keyboard.press("Control+k");
    await palette.waitFor({ state: "detached" });

    await page.keyboard.press("Control+Alt+k");
    const ask = page.getByRole("dialog", { name: "Ask Halvi" });
    await ask.waitFor();
    assert.equal(await ask.getByPlaceholder("Ask a question about your captures...").inputValue(), "");
    await ask.getByRole("button", { name: "Close" }).click();
    await ask.waitFor({ state: "detached" });

    await page.keyboard.press("/");
    assert.equal(await focused(page), "Capture note");

    await go(page, "?status=archived");
    await page.locator('[data-current-view="archive"]').waitFor();
    await page.keyboard.press("Control+f");
    await page.locator('[data-current-view="board"]').waitFor();
    await page.waitForFunction(() => document.activeElement?.getAttribute("aria-label") === "Search captures");
    assert.deepEqual(errors, []);
    await context.close();
  });

  test("back and forward: Escape, Ctrl+[ and Ctrl+], the mouse's side buttons", async () => {
    const { context, page, errors } = await openFrame();
    const mouse = (button) =>
      page.evaluate((b) => document.body.dispatchEvent(new MouseEvent("mouseup", { button: b, bubbles: true, cancelable: true })), button);

    await go(page, `?group=${groupId}`);
    await page.locator('[data-current-view="group"]').waitFor();
    await page.keyboard.press("Escape");
    await page.locator('[data-current-view="board"]').waitFor();
    await page.keyboard.press("Control+]");
    await page.locator('[data-current-view="group"]').waitFor();
    await page.keyboard.press("Control+[");
    await page.locator('[data-current-view="board"]').waitFor();
    await mouse(4);
    await page.locator('[data-current-view="group"]').waitFor();
    await mouse(3);
    await page.locator('[data-current-view="board"]').waitFor();

    // On the board Escape and Ctrl+[ have nothing to go back to: they leave the history where it
    // was, so forward still leads to the group (moves through the history take their turns).
    await page.keyboard.press("Escape");
    await page.keyboard.press("Control+[");
    assert.equal(await view(page), "board");
    await page.keyboard.press("Control+]");
    await page.locator('[data-current-view="group"]').waitFor();
    assert.deepEqual(errors, []);
    await context.close();
  });

  test("in the capture view: arrows step between captures, Escape closes the panel", async () => {
    const made = [];
    for (const title of ["first", "second"]) {
      made.push((await api("/api/captures", { method: "POST", body: { workspaceId, title, status: "ready" } })).capture.id);
    }
    const { context, page, errors } = await openFrame();
    // Newest first: "second" leads the list, so Left there has nowhere to go.
    const opened = (id) => page.waitForFunction((want) => new URL(location.href).searchParams.get("capture") === want, id);
    await go(page, `?capture=${made[1]}`);
    await page.locator('[data-current-view="capture"]').waitFor();
    await page.keyboard.press("ArrowLeft");
    await page.keyboard.press("ArrowRight");
    await opened(made[0]);
    await page.keyboard.press("ArrowLeft");
    await opened(made[1]);
    await page.keyboard.press("Escape");
    await page.locator('[data-current-view="board"]').waitFor();
    assert.deepEqual(errors, []);
    await context.close();
    for (const id of made) await api(`/api/captures/${id}`, { method: "DELETE" });
  });

  test("the inbox: Ctrl+A selects, Escape clears, Delete archives the selection", async () => {
    const made = [];
    for (const title of ["one", "two"]) {
      made.push((await api("/api/captures", { method: "POST", body: { workspaceId, title, status: "inbox" } })).capture.id);
    }
    const { context, page, errors } = await openFrame();
    const counts = page.locator("[data-inbox-count]");
    await page.getByRole("button", { name: /^Inbox/ }).click();
    await page.locator('[data-inbox-count="2"]').waitFor();
    await page.evaluate(() => document.activeElement?.blur());

    await page.keyboard.press("Control+a");
    await page.locator('[data-inbox-selected="2"]').waitFor();
    await page.keyboard.press("Escape");
    await page.locator('[data-inbox-selected="0"]').waitFor();
    await page.keyboard.press("Delete");
    assert.equal(await counts.getAttribute("data-inbox-count"), "2", "nothing selected, nothing archived");

    await page.keyboard.press("Control+a");
    await page.locator('[data-inbox-selected="2"]').waitFor();
    await page.keyboard.press("Delete");
    await page.locator('[data-inbox-count="0"][data-inbox-selected="0"]').waitFor();
    // The panel empties at once; the archive requests may still be on their way.
    const archivedOnServer = async () => {
      const { captures } = await api(`/api/captures?workspaceId=${workspaceId}&status=archived`);
      return made.every((id) => captures.some((capture) => capture.id === id && capture.status === "archived"));
    };
    await until(archivedOnServer, "both captures archived on the server");
    assert.deepEqual(errors, []);
    await context.close();
    for (const id of made) await api(`/api/captures/${id}`, { method: "DELETE" });
  });
});

describe("page events reach AppLayout", () => {
  test("new project, settings, search and Ask with its question", async () => {
    const { context, page, errors } = await openFrame();
    const send = (name, detail) =>
      page.evaluate(([n, d]) => dispatchEvent(d === undefined ? new CustomEvent(n) : new CustomEvent(n, { detail: d })), [name, detail]);

    await send("halvi:create-project");
    await page.waitForFunction(() => document.activeElement?.getAttribute("aria-label") === "New project name");

    await send("halvi:open-settings");
    const settings = page.getByRole("dialog", { name: "Settings" });
    await settings.waitFor();
    await settings.getByRole("button", { name: "Close" }).click();

    await send("halvi:toggle-search");
    await page.waitForFunction(() => document.activeElement?.getAttribute("aria-label") === "Search captures");

    await send("halvi:ask-halvi", { question: "What did I save about tides?" });
    const ask = page.getByRole("dialog", { name: "Ask Halvi" });
    await page.waitForFunction((question) => document.querySelector('[aria-labelledby="ask-halvi-title"] input')?.value === question, "What did I save about tides?");
    await ask.getByRole("button", { name: "Close" }).click();
    await send("halvi:ask-halvi");
    await ask.waitFor();
    assert.equal(await ask.getByPlaceholder("Ask a question about your captures...").inputValue(), "", "closing cleared the question");
    assert.deepEqual(errors, []);
    await context.close();
  });
});

describe("the frame", () => {
  test("input guard: stray keys, browser keys and Ctrl+R", async () => {
    const { context, page } = await openFrame();
    // Registered after the layout's own listeners, so it sees what they decided.
    await page.evaluate(() => {
      window.__prevented = [];
      addEventListener("keydown", (e) => window.__prevented.push([e.key, e.defaultPrevented]));
      window.__before = true;
    });
    for (const key of ["j", "Control+p", "Control+=", "Control+s", "Tab", "F11", "F10", "F9"]) await page.keyboard.press(key);
    const seen = Object.fromEntries(await page.evaluate(() => window.__prevented.filter(([k]) => k !== "Control")));
    // F11 belongs to the application menu and F10 opens its menu bar; the menu gets only the keys the
    // page leaves alone.
    assert.deepEqual(seen, { j: true, p: true, "=": true, s: true, Tab: false, F11: false, F10: false, F9: true });
    const selected = await page.evaluate(() => {
      const region = document.querySelector(".hv-main");
      const event = new Event("selectstart", { bubbles: true, cancelable: true });
      region.firstChild.dispatchEvent(event);
      return event.defaultPrevented;
    });
    assert.equal(selected, true, "no text selection outside fields");
    const menu = await page.evaluate(() => {
      const event = new MouseEvent("contextmenu", { bubbles: true, cancelable: true });
      document.querySelector(".hv-window section").dispatchEvent(event);
      return event.defaultPrevented;
    });
    assert.equal(menu, true, "no browser menu on the frame");

    await page.keyboard.press("Control+r");
    await page.waitForFunction(() => window.__before === undefined, null, { timeout: 5000 });
    await page.getByTestId("app-frame").waitFor({ timeout: 5000 });
    await context.close();
  });

  test("a capture named in the address stays open while the captures are still loading", async () => {
    const id = (await api("/api/captures", { method: "POST", body: { workspaceId, title: "deep link", status: "inbox" } })).capture.id;
    const { context, page, problems: errors } = await newTestPage(browser, { apiPort: dataServer.port, viewport: { width: 1100, height: 700 } });
    let release = () => {};
    const released = new Promise((resolve) => (release = resolve));
    await context.route(
      (url) => url.pathname === "/api/captures" && !url.searchParams.has("query"),
      async (route) => {
        await released;
        await route.continue();
      },
    );
    await page.goto(`${assets.origin}/?capture=${id}`);
    await page.getByTestId("app-frame").waitFor({ timeout: 5000 });
    // Well past the layout's 220 ms check, by the page's own clock.
    const mountedBy = await page.evaluate(() => performance.now());
    await page.waitForFunction((since) => performance.now() > since + 500, mountedBy, { polling: 50 });
    assert.equal(params(page).capture, id, "not closed while the list is on its way");

    release();
    await page.locator('[data-inbox-count]:not([data-inbox-count="0"])').waitFor();
    await rendered(page);
    assert.equal(params(page).capture, id, "kept once the list holds it");
    assert.equal(await view(page), "capture");
    assert.deepEqual(errors, []);
    await context.close();
    await api(`/api/captures/${id}`, { method: "DELETE" });
  });

  test("offline banner, drop overlay, and the frame's screenshot", async () => {
    const { context, page, errors } = await openFrame();
    const banner = page.getByText("You're offline. Changes may not be saved.");
    await context.setOffline(true);
    await banner.waitFor();
    await context.setOffline(false);
    await banner.waitFor({ state: "detached" });

    const drag = (type) =>
      page.evaluate((t) => {
        const data = new DataTransfer();
        data.items.add(new File(["hello"], "note.txt", { type: "text/plain" }));
        const event = new DragEvent(t, { bubbles: true, cancelable: true, dataTransfer: data });
        document.querySelector(".hv-window").dispatchEvent(event);
        return event.defaultPrevented;
      }, type);
    const overlay = page.getByTestId("drop-overlay");
    // A project's board shows where a drop lands itself (the feed of all captures gets the overlay).
    const projectId = (await api("/api/projects", { method: "POST", body: { workspaceId, name: "Drops" } })).project.id;
    await go(page, `?project=${projectId}`);
    await page.locator(".hv-board-grid").waitFor();
    await drag("dragenter");
    await rendered(page);
    assert.equal(await overlay.count(), 0, "on the board the board takes the drop");
    await drag("dragleave");

    await go(page, `?group=${groupId}`);
    await page.locator('[data-current-view="group"]').waitFor();
    await drag("dragenter");
    await overlay.getByText("Drop to capture").waitFor();
    assert.equal(await overlay.evaluate((el) => getComputedStyle(el).pointerEvents), "none");
    await page.screenshot({ path: screenshotPath("frame-drop-overlay") });
    assert.equal(await drag("drop"), true, "a file the page does not take never replaces the page");
    await overlay.waitFor({ state: "detached" });

    await go(page, "?view=feed");
    await page.locator('[data-current-view="board"]').waitFor();
    await page.screenshot({ path: screenshotPath("frame") });
    assert.deepEqual(errors, []);
    await context.close();
  });
});
