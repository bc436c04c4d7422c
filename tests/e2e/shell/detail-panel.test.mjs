// The capture detail panel in the real application under Xvfb: a note edited there is still edited
// after the application starts again, a PDF capture shows in the embedded page's own viewer, and an
// MP4 capture plays in the panel's video player. The PDF goes from the screen with the page that
// showed it, and Escape closes the detail with the caret in a code block of the note.
import assert from "node:assert/strict";
import { copyFileSync, writeFileSync } from "node:fs";
import { join } from "node:path";
import { after, before, describe, test } from "node:test";
import { bluePdf, temporaryFolder, waitFor } from "./harness.mjs";
import { pressKey, screenshot } from "./screen.mjs";
import { startApplication } from "./webdriver.mjs";

const BLUE = [0, 0, 255];
const END = "\uE010";

describe("the capture detail panel in the application", () => {
  let home, driver, session, api, pageOrigin;

  async function start() {
    ({ driver, session, api } = await startApplication({ home: home.path }));
    // The asset scheme's address without its query: its origin reads "null" to the URL parser.
    pageOrigin = String(await session.url()).split(/[?#]/)[0].replace(/\/$/, "");
  }

  async function stop() {
    await driver?.stop(session);
    driver = session = null;
  }

  const post = async (body) =>
    (await (await fetch(`${api}/api/captures`, { method: "POST", headers: { "content-type": "application/json" }, body: JSON.stringify(body) })).json()).capture;
  const readCapture = async (id) =>
    (await (await fetch(`${api}/api/captures?limit=200`)).json()).captures.find((capture) => capture.id === id);

  async function openDetail(id, selector) {
    await session.navigate(`${pageOrigin}/?capture=${id}`);
    await waitFor(() => session.execute(`return !!document.querySelector(arguments[0])`, [selector]), { timeout: 20000, what: selector });
  }

  before(async () => {
    home = temporaryFolder();
    await start();
  });

  after(async () => {
    await stop();
    home?.remove();
  });

  test("a note edited in the detail view is still edited after a restart", async () => {
    const note = await post({ title: "Journal", notes: "Day one" });
    const title = "form[aria-label='Capture detail'] input[name=title]";
    await openDetail(note.id, title);
    const field = await session.findElement(title);
    await session.clickElement(field);
    await session.sendKeys(field, `${END} entry`);
    await waitFor(async () => (await readCapture(note.id)).title === "Journal entry", { what: "the title saved" });

    await stop();
    await start();
    assert.equal((await readCapture(note.id)).title, "Journal entry");
    await openDetail(note.id, title);
    assert.equal(await session.execute(`return document.querySelector(arguments[0]).value`, [title]), "Journal entry");
    assert.equal((await readCapture(note.id)).notes, "Day one");
  });

  test("a PDF capture shows in the embedded viewer", async () => {
    writeFileSync(join(home.path, "blue.pdf"), bluePdf());
    const pdf = await post({ sourceFilePath: join(home.path, "blue.pdf") });
    await openDetail(pdf.id, "[data-embedded-page-placeholder]");
    // The viewer fills the placeholder and shows the page across its width, not in a small default frame.
    const fills = async () => {
      const placeholder = await session.execute(
        `const r = document.querySelector("[data-embedded-page-placeholder]").getBoundingClientRect(); return { width: r.width, height: r.height }`,
      );
      const page = screenshot().boundsOf(BLUE);
      return page && page.width > placeholder.width * 0.9 && page.height > placeholder.height * 0.8;
    };
    await waitFor(fills, {
      what: "the PDF's blue page across the detail's placeholder",
      timeout: 30_000,
      interval: 300,
    }).catch((error) => {
      screenshot().save("detail-panel-pdf-missing.png");
      throw error;
    });
    screenshot().save("detail-panel-pdf.png");
  });

  test("an MP4 capture plays in the detail view", async () => {
    copyFileSync(join(import.meta.dirname, "fixtures/test-pattern.mp4"), join(home.path, "test-pattern.mp4"));
    const clip = await post({ sourceFilePath: join(home.path, "test-pattern.mp4") });
    await openDetail(clip.id, "video[data-file-video]");
    const outcome = await session.executeAsync(
      `const done = arguments[0];
      const video = document.querySelector("video[data-file-video]");
      video.muted = true;
      video.addEventListener("timeupdate", () => { if (video.currentTime > 0.2) done("advanced"); });
      video.addEventListener("error", () => done("failed " + (video.error?.code ?? "") + " " + (video.error?.message ?? "")));
      video.play().catch((error) => done("refused " + error));`,
    );
    assert.equal(outcome, "advanced");
  });

  test("a PDF shown in the detail goes from the screen when the page moves to another address", async () => {
    writeFileSync(join(home.path, "blue-again.pdf"), bluePdf());
    const pdf = await post({ sourceFilePath: join(home.path, "blue-again.pdf") });
    await openDetail(pdf.id, "[data-embedded-page-placeholder]");
    await waitFor(() => (screenshot().boundsOf(BLUE)?.width ?? 0) > 200, { what: "the PDF on screen", timeout: 30_000, interval: 300 });
    await session.execute(`window.__left = true; location.href = location.pathname + "?project=all"`);
    await waitFor(() => session.execute(`return !window.__left && document.readyState === "complete"`).catch(() => false), { what: "the page at its new address", timeout: 20_000 });
    await waitFor(() => screenshot().boundsOf(BLUE) === null, { what: "the PDF gone from the screen" }).catch((error) => {
      screenshot().save("detail-panel-pdf-left-behind.png");
      throw error;
    });
  });

  test("Escape closes the detail with the caret in the note, in a paragraph or a code block, once the slash menu is shut", async () => {
    const note = await post({ title: "Snippets", notes: "Before\n\n```js\nconst answer = 42;\n```\n\nAfter" });
    const caretIn = (selector) => session.execute(`const node = getSelection().anchorNode;
      const element = node?.nodeType === 1 ? node : node?.parentElement;
      return !!element?.closest(arguments[0]) && document.activeElement?.closest(".hv-editor") !== null;`, [selector]);
    const detailOpen = () => session.execute(`return !!document.querySelector("[data-detail-phase]")`);
    for (const [block, slashMenu] of [[".hv-editor pre code", false], [".hv-editor p", false], [".hv-editor p", true]]) {
      await openDetail(note.id, `[data-detail-phase='open'] ${block}`);
      await session.clickElement(await session.findElement(block));
      await waitFor(() => caretIn(block), { what: `the caret in ${block}` });
      if (slashMenu) {
        pressKey("slash");
        await waitFor(() => session.execute(`return !!document.querySelector(".hv-slash-layer")`), { what: "the slash menu" });
        pressKey("Escape");
        await waitFor(() => session.execute(`return !document.querySelector(".hv-slash-layer")`), { what: "the slash menu shut by Escape" });
        assert.equal(await detailOpen(), true, "the first Escape was the menu's alone");
      }
      pressKey("Escape");
      await waitFor(async () => !(await detailOpen()), { what: `the detail closed by Escape in ${block}` });
    }
  });
});
