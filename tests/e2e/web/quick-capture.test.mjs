// The quick-capture page in Chromium, served as the shell serves it, with the real data server: what
// it hands the main window for a link, a note and files, the main window taking them into its inbox,
// the page's reset and dismissal, and the text it saves itself when no main window answers or the main
// window could not save it, or gives back when the data server refuses it there too. Two pages
// stand for the two windows; a relay of the test's own carries events between them with the sending
// window's label, as the shell does.
import assert from "node:assert/strict";
import { after, before, beforeEach, describe, test } from "node:test";
import { writeFileSync } from "node:fs";
import { join } from "node:path";
import { temporaryFolder, TINY_PNG, until as waitUntil } from "../common.mjs";
import { screenshotPath, startAppRig, stopAppRig } from "./harness.mjs";

let assets, dataServer, browser, call, workspaceId, projectId;

before(async () => {
  ({ assets, dataServer, browser, call } = await startAppRig());
  workspaceId = (await call("GET", "/api/workspaces")).workspaces[0].id;
  projectId = (await call("POST", "/api/projects", { workspaceId, name: "Reading" })).project.id;
});
after(() => stopAppRig({ assets, dataServer, browser }));

// The bridge of one window: commands the page may use answered, every call recorded, events sent
// through the relay to every window (or to one, for emit_to).
function windowBridge({ apiPort }) {
  const label = new URLSearchParams(location.search).get("window") === "quick-capture" ? "quick-capture" : "main";
  const test = { label, calls: [], received: [] };
  window.__halviTest = test;
  const listeners = new Map();
  let nextId = 1;
  window.__halviDeliver = (event, payload, windowLabel) => {
    if (event !== "quick-capture-show") test.received.push({ event, payload, windowLabel });
    for (const [id, listener] of listeners) {
      if (listener.event !== event) continue;
      const received = { event, id, payload };
      if (windowLabel) received.windowLabel = windowLabel;
      listener.handler(received);
    }
  };
  const answers = { show_quick_capture: null, close_quick_capture: null, "plugin:window|set_size": null, "plugin:window|start_dragging": null };
  window.__HALVI_SHELL__ = {
    invoke(command, args) {
      test.calls.push({ command, args });
      if (command === "get_api_port") return Promise.resolve(apiPort);
      if (command === "plugin:event|emit_to") return window.__halviRelay(args.event, args.payload ?? null, args.target);
      if (command === "take_dropped_files") return Promise.resolve(window.__shellDroppedPaths ?? []);
      if (command in answers) return Promise.resolve(answers[command]);
      return Promise.reject(`Command ${command} not found`);
    },
    listen(event, handler) {
      const id = nextId++;
      listeners.set(id, { event, handler });
      return Promise.resolve(() => listeners.delete(id));
    },
    emit(event, payload) {
      return window.__halviRelay(event, payload === undefined ? null : payload, null);
    },
  };
}

async function openWindows({ withMainWindow = true, mainProjectId = projectId } = {}) {
  const context = await browser.newContext({ viewport: { width: 1200, height: 700 } });
  const pages = new Map();
  await context.exposeBinding("__halviRelay", async ({ page: from }, event, payload, target) => {
    for (const [label, page] of pages) {
      if (target !== null && target !== label) continue;
      const source = pages.get("main") === from ? "main" : "quick-capture";
      await page.evaluate(([e, p, s]) => window.__halviDeliver(e, p, s), [event, payload, source]);
    }
  });
  await context.addInitScript(windowBridge, { apiPort: dataServer.port });
  let main = null;
  if (withMainWindow) {
    main = await context.newPage();
    pages.set("main", main);
    await main.goto(`${assets.origin}/?project=${mainProjectId}`);
    await main.locator(".hv-main").waitFor({ timeout: 15_000 });
  }
  const quick = await context.newPage();
  const problems = [];
  quick.on("pageerror", (error) => problems.push(String(error)));
  pages.set("quick-capture", quick);
  await quick.goto(`${assets.origin}/index.html?window=quick-capture`);
  await quick.getByPlaceholder("Paste a URL, type a note...").waitFor();
  return { context, main, quick, problems, input: quick.getByPlaceholder("Paste a URL, type a note...") };
}

const receivedBy = (page) => page.evaluate(() => window.__halviTest.received);
const callsOf = (page, command) => page.evaluate((name) => window.__halviTest.calls.filter((c) => c.command === name), command);

// Waits for `check` to answer something other than false, null or an empty list.
const until = (check, what, timeout = 8000) =>
  waitUntil(
    async () => {
      const value = await check();
      return Array.isArray(value) && value.length === 0 ? null : value;
    },
    what,
    timeout,
  );

async function inboxCaptures() {
  return (await call("GET", `/api/captures?workspaceId=${workspaceId}&status=inbox&limit=100`)).captures;
}

const toast = (page, text) => page.locator("[data-sonner-toast]").filter({ hasText: text });
const noticeOf = (quick) => quick.getByTestId("quick-capture-notice").textContent();

const receiptsIn = async (page) => (await receivedBy(page)).filter((e) => e.event === "quick-capture-received");

describe("the quick-capture page", () => {
  let windows;
  beforeEach(async () => {
    await windows?.context.close();
    windows = await openWindows();
  });
  after(() => windows?.context.close());

  test("shows its window once loaded, fits it to the card, and hides it on Escape", async () => {
    const { quick, problems } = windows;
    await until(async () => (await callsOf(quick, "show_quick_capture")).length === 1, "show_quick_capture");
    const [sized] = await until(() => callsOf(quick, "plugin:window|set_size"), "the window's size");
    const cardHeight = await quick.getByTestId("quick-capture").evaluate((wrapper) => wrapper.scrollHeight);
    assert.deepEqual(sized.args, { value: { width: 420, height: cardHeight } });
    assert.ok(cardHeight > 150 && cardHeight < 300, `height ${cardHeight}`);
    assert.equal(await quick.evaluate(() => getComputedStyle(document.body).backgroundColor), "rgba(0, 0, 0, 0)");
    assert.ok(await quick.getByText("Ctrl+Shift+Space").isVisible());
    await quick.screenshot({ path: screenshotPath("quick-capture-page") });

    await quick.keyboard.press("Escape");
    await until(async () => (await callsOf(quick, "close_quick_capture")).length === 1, "close_quick_capture");
    assert.deepEqual(problems, []);
  });

  test("hands a link and a note to the main window, named as sent by the quick-capture window", async () => {
    const { main, quick, input } = windows;
    const save = quick.getByRole("button", { name: "Save to Inbox" });
    await input.fill("   ");
    assert.ok(await save.isDisabled(), "blank text cannot be saved");
    await input.press("Enter");

    await input.fill("  HTTPS://Example.com/Path?q=1  ");
    await input.press("Enter");
    await input.fill("https://example.com read later");
    await input.press("Shift+Enter");
    assert.equal(await input.inputValue(), "https://example.com read later", "Shift+Enter does not submit");
    await save.click();

    const received = await until(async () => {
      const all = (await receivedBy(main)).filter((e) => e.event === "quick-capture-submit");
      return all.length === 2 && all;
    }, "two submissions in the main window");
    assert.deepEqual(received, [
      { event: "quick-capture-submit", payload: { url: "HTTPS://Example.com/Path?q=1" }, windowLabel: "quick-capture" },
      { event: "quick-capture-submit", payload: { text: "https://example.com read later" }, windowLabel: "quick-capture" },
    ]);
    assert.equal(await input.inputValue(), "");
    assert.equal(await quick.evaluate(() => document.activeElement?.getAttribute("placeholder")), "Paste a URL, type a note...");
  });

  test("uploads picked files as inbox file captures and hands the records over", async () => {
    const { main, quick } = windows;
    await quick.getByTestId("quick-capture-file-input").setInputFiles([
      { name: "Quarterly report.final.png", mimeType: "image/png", buffer: TINY_PNG },
      { name: ".env", mimeType: "text/plain", buffer: Buffer.from("A=1\n") },
    ]);
    const [handed] = await until(async () => (await receivedBy(main)).filter((e) => e.payload?.captures), "the captures");
    assert.equal(handed.windowLabel, "quick-capture");
    const captures = handed.payload.captures;
    assert.equal(captures.length, 2);
    assert.deepEqual(captures.map((c) => [c.source, c.status]), [["file", "inbox"], ["file", "inbox"]]);
    assert.equal(captures[0].title, "Quarterly report.final");
    const stored = (await inboxCaptures()).map((c) => c.id);
    for (const capture of captures) assert.ok(stored.includes(capture.id), `${capture.title} is stored in the inbox`);
    // The main window opens its inbox with the handed cards in it.
    await main.locator('[data-inbox-shown="true"]').waitFor();
    for (const capture of captures) await main.locator(`[data-inbox-card-id="${capture.id}"]`).waitFor();
  });

  test("the main window takes a link into its inbox and answers, so the page saves nothing itself", async () => {
    const { main, quick, input } = windows;
    const inboxCount = async () => Number(await main.locator("[data-inbox-count]").getAttribute("data-inbox-count"));
    const before = await inboxCount();
    await input.fill("https://example.com/taken-by-the-main-window");
    await input.press("Enter");
    await main.locator('[data-inbox-shown="true"]').waitFor();
    const [receipt] = await until(() => receiptsIn(quick), "the main window's receipt");
    assert.deepEqual(receipt, { event: "quick-capture-received", payload: { url: "https://example.com/taken-by-the-main-window" }, windowLabel: "main" });
    const made = (await inboxCaptures()).filter((c) => c.url === "https://example.com/taken-by-the-main-window");
    assert.equal(made.length, 1, "one capture, made by the main window");
    assert.equal(made[0].projectId, projectId, "in the project the main window shows");
    await until(async () => (await inboxCount()) === before + 1, "the card in the main window's inbox");
    assert.equal(await quick.getByTestId("quick-capture-notice").textContent(), "");
  });

  test("a drop from another application, which the page sees without its files, captures the paths the shell kept, wherever on the window it lands", async () => {
    const { main, quick } = windows;
    const folder = temporaryFolder("halvi-quick-drop-");
    const zone = quick.getByTestId("quick-capture-drop-zone");
    for (const [place, target] of [
      ["the drop zone", zone],
      ["the text field", quick.getByRole("textbox", { name: "Link or note" })],
      ["the header", quick.getByText("Quick Capture", { exact: true })],
      ["the margin around the card", quick.getByTestId("quick-capture")],
    ]) {
      const name = `Field notes from ${place}.2024.txt`;
      const source = join(folder.path, name);
      writeFileSync(source, "observations\n");
      await quick.evaluate((path) => (window.__shellDroppedPaths = [path]), source);
      // As WebKitGTK shows another application's drag: it names a list of links but gives none.
      const drag = (types) =>
        target.evaluate((element, types) => {
          const data = new DataTransfer();
          data.setData("text/uri-list", "");
          for (const type of types) element.dispatchEvent(new DragEvent(type, { bubbles: true, cancelable: true, dataTransfer: data }));
        }, types);
      await drag(["dragenter", "dragover"]);
      await until(async () => (await zone.textContent()).includes("Drop to capture"), `the drop zone to show a drag over ${place}`);
      await drag(["drop"]);
      const handed = await until(
        async () => (await receivedBy(main)).find((e) => e.payload?.captures?.some((c) => c.title === name.slice(0, -4))),
        `the capture dropped on ${place}`,
      );
      assert.deepEqual(handed.payload.captures.map((c) => [c.source, c.status]), [["file", "inbox"]]);
      assert.match(await zone.textContent(), /Drop files or click to browse/);
    }
    // Text dragged onto the field is the field's to take.
    const typedIn = await quick.getByRole("textbox", { name: "Link or note" }).evaluate((input) => {
      const data = new DataTransfer();
      data.setData("text/plain", "dragged words");
      return input.dispatchEvent(new DragEvent("drop", { bubbles: true, cancelable: true, dataTransfer: data }));
    });
    assert.equal(typedIn, true, "the text drop is not taken from the field");
    folder.remove();
  });

  test("starts afresh when the shortcut shows it again", async () => {
    const { quick, input } = windows;
    await input.fill("half-typed");
    await quick.evaluate(() => window.__halviDeliver("quick-capture-show", null));
    await until(async () => (await input.inputValue()) === "", "the text to be cleared");
  });
});

describe("the quick-capture page with no main window listening", () => {
  test("a submitted note still becomes an inbox capture, and the page says so", async () => {
    const { context, quick, input } = await openWindows({ withMainWindow: false });
    await input.fill("nobody took this note");
    await input.press("Enter");
    await until(async () => /Saved to your inbox/.test(await quick.getByTestId("quick-capture-notice").textContent()), "the notice");
    const saved = (await inboxCaptures()).filter((c) => c.title === "nobody took this note");
    assert.equal(saved.length, 1);
    assert.equal(saved[0].status, "inbox");
    assert.equal(await input.inputValue(), "");
    await context.close();
  });
});

describe("a link or note the main window takes but cannot save", () => {
  test("is handed back and saved by the page in the inbox, when the main window's project went away meanwhile", async () => {
    const doomed = (await call("POST", "/api/projects", { workspaceId, name: "Deleted while open" })).project.id;
    const { context, main, quick, input } = await openWindows({ mainProjectId: doomed });
    await call("DELETE", `/api/projects/${doomed}`);
    await input.fill("kept although its project went");
    await input.press("Enter");
    await toast(main, "That project no longer exists.").waitFor();
    await until(async () => (await noticeOf(quick)) === "Saved to your inbox. The main window could not save it.", "the page's notice");
    const saved = (await inboxCaptures()).filter((c) => c.title === "kept although its project went");
    assert.deepEqual(saved.map((c) => [c.status, c.projectId]), [["inbox", null]]);
    assert.equal(await input.inputValue(), "");
    await context.close();
  });

  test("comes back into the text field with the data server's reason, when the page cannot save it either", async () => {
    const { context, main, quick, input } = await openWindows();
    const tooLong = `https://example.com/${"a".repeat(9000)}`;
    await input.fill(tooLong);
    await input.press("Enter");
    await until(() => receiptsIn(quick), "the main window's receipt");
    await toast(main, "url: must be at most 8192 characters.").waitFor();
    await until(async () => (await noticeOf(quick)) === "Not saved: url: must be at most 8192 characters.", "the page's error");
    assert.equal(await input.inputValue(), tooLong);
    assert.match(await quick.getByTestId("quick-capture-notice").getAttribute("class"), /text-hv-error/);
    assert.equal((await inboxCaptures()).filter((c) => c.url?.startsWith("https://example.com/aaaa")).length, 0);
    await context.close();
  });
});
