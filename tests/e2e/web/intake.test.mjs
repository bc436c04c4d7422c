// Capture intake in Chromium, served as the shell serves it, with the real data server: files and
// links dropped on the window, pastes, the capture bar, files opened with the application and the
// quick-capture window's hand-over (delivered through the test bridge as the shell delivers them).
import assert from "node:assert/strict";
import { writeFileSync } from "node:fs";
import { join } from "node:path";
import { after, before, describe, test } from "node:test";
import { installTestBridge, screenshotPath, startAppRig, stopAppRig, temporaryFolder, until } from "./harness.mjs";

let assets, dataServer, browser, call;

before(async () => ({ assets, dataServer, browser, call } = await startAppRig()));
after(() => stopAppRig({ assets, dataServer, browser }));

/** A workspace of its own with one project, so each test sees only what it made. */
async function newWorkspace(name) {
  const workspaceId = (await call("POST", "/api/workspaces", { name })).workspace.id;
  const projectId = (await call("POST", "/api/projects", { workspaceId, name: `${name} project` })).project.id;
  return { workspaceId, projectId };
}

const capturesOf = async (workspaceId) => (await call("GET", `/api/captures?workspaceId=${workspaceId}&limit=200`)).captures;

/** The application in a page of its own, with the test bridge answering `commands`. */
async function openApp(workspaceId, address, { commands = {}, viewport = { width: 1400, height: 800 } } = {}) {
  const context = await browser.newContext({ viewport });
  await installTestBridge(context, { apiPort: dataServer.port, commands });
  await context.addInitScript((workspace) => localStorage.setItem("halvi.active-workspace", workspace), workspaceId);
  const page = await context.newPage();
  const problems = [];
  page.on("pageerror", (error) => problems.push(String(error)));
  await page.goto(`${assets.origin}/${address}`);
  await page.locator(".hv-main").waitFor({ timeout: 15_000 });
  return { context, page, problems };
}

/** Drag events at a point of the page, as a drag from another application delivers them. */
function dropAt(page, point, { files = [], uriList = null, types = ["dragenter", "dragover", "drop"] } = {}) {
  return page.evaluate(
    ({ point: { x, y }, files, uriList, types }) => {
      const data = new DataTransfer();
      for (const file of files) data.items.add(new File([file.body], file.name, { type: file.type }));
      if (uriList !== null) data.setData("text/uri-list", uriList);
      const target = document.elementFromPoint(x, y);
      for (const type of types) {
        target.dispatchEvent(new DragEvent(type, { bubbles: true, cancelable: true, clientX: x, clientY: y, dataTransfer: data }));
      }
    },
    { point, files, uriList, types },
  );
}

async function centreOf(locator) {
  const box = await locator.boundingBox();
  return { x: box.x + box.width / 2, y: box.y + Math.min(box.height / 2, 120) };
}

const column = (page, index) => page.locator(`.hv-board-slot[data-column-index="${index}"]`);
const cardTitles = (page, index) =>
  column(page, index).locator("[data-card-id]").evaluateAll((cards) => cards.map((card) => card.getAttribute("aria-label")));
const toast = (page, text) => page.locator("[data-sonner-toast]").filter({ hasText: text });
const textFile = (name, body = "some words") => ({ name, body, type: "text/plain" });

/** Records every text the page's statuses show from now on: the capture bar shows its outcome for
 *  two seconds only, which a loaded machine can let pass before the test looks. */
async function recordStatusTexts(page) {
  await page.evaluate(() => {
    window.statusTexts = [];
    const look = () => {
      for (const status of document.querySelectorAll('[role="status"]')) {
        if (status.textContent !== "" && !window.statusTexts.includes(status.textContent)) window.statusTexts.push(status.textContent);
      }
    };
    new MutationObserver(look).observe(document.body, { subtree: true, childList: true, characterData: true });
  });
}
const untilStatusShown = (page, text) =>
  until(async () => (await page.evaluate(() => window.statusTexts)).includes(text), `the status "${text}"`, 30_000);

describe("drops on the window", () => {
  test("two files dropped on a column land at its top, saved there; outside the grid they go to the first column", async () => {
    const { workspaceId, projectId } = await newWorkspace("Drops");
    const existing = (await call("POST", "/api/captures", { workspaceId, projectId, status: "ready", title: "Already here" })).capture;
    await call("PUT", "/api/board-positions", { assignments: [{ type: "capture", id: existing.id, column: 2, fi: "a0" }] });
    const { context, page, problems } = await openApp(workspaceId, `?project=${projectId}`);
    await column(page, 2).locator(`[data-card-id="${existing.id}"]`).waitFor();

    const point = await centreOf(column(page, 2));
    await dropAt(page, point, { files: [textFile("Alpha notes.txt"), textFile("Beta notes.txt")], types: ["dragenter", "dragover"] });
    // The column under the pointer is marked while the drag is over it, the others dimmed.
    await column(page, 2).and(page.locator(".hv-board-group-file-drop")).waitFor();
    assert.equal(await page.locator(".hv-board-group-file-drop-dim").count(), 3);
    await dropAt(page, point, { files: [textFile("Alpha notes.txt"), textFile("Beta notes.txt")], types: ["drop"] });
    assert.equal(await page.locator(".hv-board-group-file-drop, .hv-board-group-file-drop-dim").count(), 0, "the marks go with the drop");

    await until(async () => (await cardTitles(page, 2)).length === 3, "three cards in the third column");
    const titles = await cardTitles(page, 2);
    assert.deepEqual(new Set(titles.slice(0, 2)), new Set(["Alpha notes", "Beta notes"]));
    assert.equal(titles[2], "Already here");
    const saved = await until(async () => {
      const made = (await capturesOf(workspaceId)).filter((c) => c.title.endsWith("notes"));
      return made.length === 2 && made.every((c) => c.boardColumn === 2 && c.fi !== null && c.fi < "a0") ? made : null;
    }, "both positions saved at the top of the third column");
    assert.deepEqual(saved.map((c) => c.fileName).sort(), ["Alpha notes.txt", "Beta notes.txt"]);

    // Left of the grid (over the sidebar) the drop still counts, in the first column.
    await dropAt(page, { x: 30, y: 400 }, { files: [textFile("Gamma notes.txt")] });
    await until(async () => (await cardTitles(page, 0))[0] === "Gamma notes", "the file in the first column");
    await until(async () => (await capturesOf(workspaceId)).find((c) => c.title === "Gamma notes")?.boardColumn === 0, "its position saved");
    // A project is chosen: no library toast.
    assert.equal(await toast(page, "saved to library").count(), 0);
    assert.deepEqual(problems, []);
    await context.close();
  });

  test("the columns an inbox card's drag dimmed are clear again when a project row takes the card", async () => {
    const { workspaceId, projectId } = await newWorkspace("Inbox drags");
    const card = (await call("POST", "/api/captures", { workspaceId, title: "Waiting card", status: "inbox" })).capture;
    const { context, page, problems } = await openApp(workspaceId, `?project=${projectId}`);
    await page.locator(".hv-board-grid").waitFor();
    const inboxDrag = (point, types, target = null) =>
      page.evaluate(
        ({ point: { x, y }, types, id, target }) => {
          const data = new DataTransfer();
          data.setData("application/x-inbox-capture", id);
          data.setData("text/plain", id);
          const element = target ? [...document.querySelectorAll("aside *")].find((el) => el.textContent === target) : document.elementFromPoint(x, y);
          for (const type of types) element.dispatchEvent(new DragEvent(type, { bubbles: true, cancelable: true, clientX: x, clientY: y, dataTransfer: data }));
        },
        { point, types, id: card.id, target },
      );
    // A pointer resting on a column goes on getting drag-overs: one sent before the board has settled
    // must not decide the check alone.
    const overColumn = await centreOf(column(page, 1));
    await until(async () => {
      await inboxDrag(overColumn, ["dragover"]);
      return (await page.locator(".hv-board-group-file-drop-dim").count()) === 3;
    }, "the other columns dimmed");
    await page.locator("aside").getByText("Inbox drags project", { exact: true }).first().waitFor();
    await inboxDrag({ x: 0, y: 0 }, ["dragenter", "dragover", "drop"], "Inbox drags project");
    await until(async () => (await page.locator(".hv-board-group-file-drop-dim").count()) === 0, "no column dimmed");
    assert.deepEqual(problems, []);
    await context.close();
  });

  test("a dragged link makes a capture of it, even after comment lines", async () => {
    const { workspaceId, projectId } = await newWorkspace("Links");
    const { context, page, problems } = await openApp(workspaceId, `?project=${projectId}`);
    await page.locator(".hv-board-grid").waitFor();
    await dropAt(page, await centreOf(column(page, 1)), { uriList: "# from a browser\r\nhttps://dragged.example/article\r\n" });
    const made = await until(async () => (await capturesOf(workspaceId)).find((c) => c.url === "https://dragged.example/article"), "the link's capture");
    assert.equal(made.projectId, projectId);
    await until(async () => (await capturesOf(workspaceId)).find((c) => c.id === made.id)?.boardColumn === 1, "its place in the second column");
    assert.deepEqual(problems, []);
    await context.close();
  });

  test("in the feed without a project, dropped files go to the library with a way into a project", async () => {
    const { workspaceId, projectId } = await newWorkspace("Library drops");
    const { context, page, problems } = await openApp(workspaceId, "?project=all&view=feed");
    await page.locator(".hv-feed").waitFor();
    await dropAt(page, { x: 900, y: 400 }, { files: [textFile("One.txt"), textFile("Two.txt")], types: ["dragenter"] });
    await page.getByTestId("drop-overlay").waitFor();
    await dropAt(page, { x: 900, y: 400 }, { files: [textFile("One.txt"), textFile("Two.txt")], types: ["dragover", "drop"] });
    await page.getByTestId("drop-overlay").waitFor({ state: "detached" });
    const message = toast(page, "2 items saved to library");
    await message.waitFor();
    await page.screenshot({ path: screenshotPath("intake-library-toast") });
    const made = (await capturesOf(workspaceId)).filter((c) => c.source === "file");
    assert.equal(made.length, 2);
    assert.ok(made.every((c) => c.projectId === null && c.boardColumn === null));
    await message.getByRole("button", { name: "Add to project..." }).click();
    await page.getByRole("dialog", { name: "Add to project" }).getByRole("button", { name: "Library drops project" }).click();
    await toast(page, "Moved to Library drops project").waitFor();
    const moved = (await capturesOf(workspaceId)).filter((c) => c.source === "file");
    assert.deepEqual(moved.map((c) => c.projectId), [projectId, projectId]);
    assert.deepEqual(problems, []);
    await context.close();
  });
});

/** A paste event on the page with the given clipboard content. */
function paste(page, { text = null, html = null, image = false }) {
  return page.evaluate(
    ({ text, html, image }) => {
      const data = new DataTransfer();
      if (text !== null) data.setData("text/plain", text);
      if (html !== null) data.setData("text/html", html);
      if (image) data.items.add(new File([Uint8Array.from(atob(image), (c) => c.charCodeAt(0))], "pasted.png", { type: "image/png" }));
      const event = new ClipboardEvent("paste", { bubbles: true, cancelable: true, clipboardData: data });
      (document.activeElement ?? document.body).dispatchEvent(event);
      return event.defaultPrevented;
    },
    { text, html, image },
  );
}

// A 1 × 1 PNG.
const PNG = "iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mP8z8BQDwAEhQGAhKmMIQAAAABJRU5ErkJggg==";

describe("pastes", () => {
  test("a picture, a short passage with its page, a long text; nothing while typing or without a project", async () => {
    const { workspaceId, projectId } = await newWorkspace("Pastes");
    const { context, page, problems } = await openApp(workspaceId, `?project=${projectId}`);
    await page.locator(".hv-board-grid").waitFor();
    await page.mouse.move(...Object.values(await centreOf(column(page, 3))));

    assert.equal(await paste(page, { image: PNG }), true);
    const picture = await until(async () => (await capturesOf(workspaceId)).find((c) => c.source === "file"), "the pasted picture");
    assert.equal(picture.mimeType, "image/png");
    await until(async () => (await capturesOf(workspaceId)).find((c) => c.id === picture.id)?.boardColumn === 3, "at the column under the pointer");

    const html = '<html><body><!--StartFragment--><p>Tides <b>rise</b> <a href="https://other.example/">twice</a></p><img src=x onerror="window.__pwned=1"><!--EndFragment--></body></html><!-- SourceURL: https://source.example/tides -->';
    await paste(page, { text: "Tides rise twice", html });
    const rich = await until(async () => (await capturesOf(workspaceId)).find((c) => c.url === "https://source.example/tides"), "the passage with its page");
    assert.match(rich.notes, /<b>rise<\/b>/);
    assert.doesNotMatch(rich.notes, /onerror|SourceURL/, "the kept HTML is sanitised");

    const long = "one\ntwo\nthree\nfour\nfive";
    await paste(page, { text: long, html: "<!--SourceURL: https://long.example/--><p>one</p>" });
    const plain = await until(async () => (await capturesOf(workspaceId)).find((c) => c.notes?.includes("five") || c.title.includes("one")), "the long text");
    assert.equal(plain.url, null);
    assert.doesNotMatch(plain.notes ?? "", /<p>/);

    const known = new Set((await capturesOf(workspaceId)).map((c) => c.id));
    await page.getByRole("textbox", { name: "Capture note" }).focus();
    assert.equal(await paste(page, { text: "typed into the bar" }), false, "the capture bar keeps its paste");
    await page.getByRole("textbox", { name: "Capture note" }).blur();
    await page.goto(`${assets.origin}/?project=all`);
    await page.locator(".hv-main").waitFor();
    assert.equal(await paste(page, { text: "no project chosen" }), false);
    // A note saved from the capture bar afterwards: a capture the paste had set off would have gone
    // to the data server before it.
    await page.getByRole("textbox", { name: "Capture note" }).fill("Saved after the paste");
    await page.keyboard.press("Enter");
    await page.getByRole("status").filter({ hasText: "Saved to library." }).waitFor();
    assert.deepEqual(
      (await capturesOf(workspaceId)).filter((c) => !known.has(c.id)).map((c) => c.title),
      ["Saved after the paste"],
    );
    assert.equal(await page.evaluate(() => window.__pwned), undefined);
    assert.deepEqual(problems, []);
    await context.close();
  });
});

describe("the capture bar", () => {
  test("an empty note is refused, Enter saves once, Shift+Enter breaks the line", async () => {
    const { workspaceId, projectId } = await newWorkspace("Capture bar");
    const { context, page, problems } = await openApp(workspaceId, `?project=${projectId}`);
    const field = page.getByRole("textbox", { name: "Capture note" });
    await page.locator(".hv-board-grid").waitFor();
    const posts = [];
    page.on("request", (request) => {
      if (request.method() === "POST" && new URL(request.url()).pathname === "/api/captures") posts.push(request);
    });

    await recordStatusTexts(page);
    await field.focus();
    await page.keyboard.press("Enter");
    await toast(page, "Type a note to capture.").waitFor();
    assert.equal(posts.length, 0);

    await page.keyboard.type("First line");
    await page.keyboard.press("Shift+Enter");
    await page.keyboard.type("second line");
    assert.equal(await field.inputValue(), "First line\nsecond line");
    // The second Enter comes while the first save is on its way.
    await page.keyboard.press("Enter");
    await page.keyboard.press("Enter");
    await untilStatusShown(page, "Saved.");
    assert.equal(await field.inputValue(), "");
    // A note typed afterwards: a second save of the first would have gone before its own.
    await page.keyboard.type("Another note");
    await page.keyboard.press("Enter");
    await until(() => posts.length >= 2, "the next note's save");
    assert.deepEqual(
      posts.map((request) => /name="title"\r\n\r\n([^\r\n]*)/.exec(request.postData() ?? "")?.[1]),
      ["First line", "Another note"],
    );
    const made = (await capturesOf(workspaceId)).filter((c) => c.title.startsWith("First line"));
    assert.equal(made.length, 1);
    assert.equal(made[0].status, "ready");
    assert.equal(made[0].projectId, projectId);
    await until(async () => (await capturesOf(workspaceId)).find((c) => c.id === made[0].id)?.boardColumn === 0, "its place on the board");

    await page.goto(`${assets.origin}/?project=all`);
    await recordStatusTexts(page);
    await field.fill("A loose thought");
    await page.keyboard.press("Enter");
    await untilStatusShown(page, "Saved to library.");
    const loose = (await capturesOf(workspaceId)).find((c) => c.title === "A loose thought");
    assert.equal(loose.status, "inbox");
    assert.equal(loose.projectId, null);
    assert.deepEqual(problems, []);
    await context.close();
  });

  test("a note saved before the workspaces are read waits for them and lands in the chosen workspace", async () => {
    const { workspaceId } = await newWorkspace("Early note");
    const context = await browser.newContext({ viewport: { width: 1400, height: 800 } });
    await installTestBridge(context, { apiPort: dataServer.port });
    await context.addInitScript((workspace) => localStorage.setItem("halvi.active-workspace", workspace), workspaceId);
    // The list of workspaces is held back until the note has been typed and Enter pressed.
    let releaseWorkspaces;
    const workspacesHeld = new Promise((resolve) => (releaseWorkspaces = resolve));
    let workspacesAnswered = false;
    await context.route(
      (url) => url.pathname === "/api/workspaces",
      async (route) => {
        await workspacesHeld;
        workspacesAnswered = true;
        await route.continue();
      },
    );
    const page = await context.newPage();
    const problems = [];
    page.on("pageerror", (error) => problems.push(String(error)));
    const postedEarly = [];
    page.on("request", (request) => {
      if (request.method() === "POST" && new URL(request.url()).pathname === "/api/captures" && !workspacesAnswered) postedEarly.push(request);
    });
    await page.goto(`${assets.origin}/?project=all`);
    await recordStatusTexts(page);
    const field = page.getByRole("textbox", { name: "Capture note" });
    await field.fill("Typed at once");
    await page.keyboard.press("Enter");
    await page.locator('[data-capture-submit="running"]').waitFor();
    releaseWorkspaces();

    await untilStatusShown(page, "Saved to library.");
    const made = (await capturesOf(workspaceId)).find((c) => c.title === "Typed at once");
    assert.equal(made?.status, "inbox", "the note is in the chosen workspace's inbox");
    assert.deepEqual(postedEarly, []);
    assert.deepEqual(problems, []);
    await context.close();
  });
});

describe("what the shell hands over", () => {
  test("opened files go to the inbox; only imported sources go to the Trash", async () => {
    const { workspaceId } = await newWorkspace("Opened files");
    const folder = temporaryFolder("halvi-web-e2e-opened-");
    const paths = ["Quarterly report.pdf", "Notes.txt"].map((name) => join(folder.path, name));
    for (const path of paths) writeFileSync(path, "%PDF-1.4\n");
    const missing = join(folder.path, "Gone.txt");
    const { context, page, problems } = await openApp(workspaceId, "?project=all", {
      commands: { trash_files: 2, get_vault_path: "/home/nobody/Documents/Halvi" },
    });
    await until(() => page.evaluate(() => window.__halviTest.calls.some((c) => c.listen === "dock-files-dropped")), "the listener");

    await page.evaluate((list) => window.__halviTest.deliver("dock-files-dropped", list), [paths[0], missing, paths[1]]);
    await toast(page, "2 files saved to inbox").waitFor();
    await page.locator('[data-inbox-shown="true"]').waitFor();
    const trashed = await until(
      () => page.evaluate(() => window.__halviTest.calls.find((c) => c.command === "trash_files")?.args),
      "the Trash step",
    );
    assert.deepEqual(trashed, { paths });
    const made = (await capturesOf(workspaceId)).filter((c) => c.source === "file");
    assert.deepEqual(made.map((c) => c.fileName).sort(), ["Notes.txt", "Quarterly report.pdf"]);
    assert.ok(made.every((c) => c.status === "inbox"));
    folder.remove();
    assert.deepEqual(problems, []);
    await context.close();
  });

  test("the quick-capture window's links and captures are taken from it alone, and answered", async () => {
    const { workspaceId, projectId } = await newWorkspace("Hand-over");
    const { context, page, problems } = await openApp(workspaceId, `?project=${projectId}`, { commands: { "plugin:event|emit_to": null } });
    await until(() => page.evaluate(() => window.__halviTest.calls.some((c) => c.listen === "quick-capture-submit")), "the listener");
    const deliver = (payload, from) => page.evaluate(([p, f]) => window.__halviTest.deliver("quick-capture-submit", p, f), [payload, from]);
    // Each submission taken is answered to the quick-capture window alone, with the submission itself.
    const receipts = () =>
      page.evaluate(() =>
        window.__halviTest.calls
          .filter((c) => c.command === "plugin:event|emit_to" && c.args.event === "quick-capture-received")
          .map((c) => [c.args.target, c.args.payload]),
      );

    await deliver({ url: "https://forged.example/" }, "main");
    await deliver({ url: "https://forged.example/" }, undefined);
    await deliver({ url: "https://QUICK.example/Page" }, "quick-capture");
    const made = await until(async () => (await capturesOf(workspaceId)).find((c) => c.url === "https://QUICK.example/Page"), "the link's capture");
    assert.equal(made.status, "inbox");
    assert.equal(made.projectId, projectId, "in the project the main window shows");
    await page.locator('[data-inbox-shown="true"]').waitFor();
    await until(async () => (await receipts()).length === 1, "the answer");
    assert.deepEqual(await receipts(), [["quick-capture", { url: "https://QUICK.example/Page" }]]);
    assert.equal((await capturesOf(workspaceId)).filter((c) => c.url === "https://forged.example/").length, 0);

    // Files the quick-capture page already captured are shown at once; entries that are no record are left out.
    const captured = (await call("POST", "/api/captures", { workspaceId, title: "From quick capture", status: "inbox" })).capture;
    await deliver({ captures: [captured, { id: 7 }, "junk"] }, "quick-capture");
    await until(async () => (await receipts()).length === 2, "the second answer");
    assert.equal(await page.locator("[data-inbox-count]").getAttribute("data-inbox-count"), "2");
    assert.deepEqual(problems, []);
    await context.close();
  });
});
