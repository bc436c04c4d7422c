// A picture copied by another program as image data (no file, no text), pasted over a project's
// board of the real application with Ctrl+V and with Edit > Paste: each paste makes an image
// capture holding that picture, and its card shows it on the screen.
import assert from "node:assert/strict";
import { spawn } from "node:child_process";
import { writeFileSync } from "node:fs";
import { join } from "node:path";
import { createInterface } from "node:readline";
import { after, before, describe, test } from "node:test";
import { inflateSync } from "node:zlib";
import { buildTool, childPids, xdotool, shellEnvironment, temporaryFolder, visibleWindow, waitFor, windowGeometry, xKeys } from "./harness.mjs";
import { pressKey, screenshot } from "./screen.mjs";
import { solidPng } from "./png.mjs";
import { startApplication } from "./webdriver.mjs";

// The width, height and first pixel of an 8-bit RGB or RGBA PNG with no interlacing.
function pngFacts(bytes) {
  const width = bytes.readUInt32BE(16);
  const height = bytes.readUInt32BE(20);
  const channels = bytes[25] === 6 ? 4 : 3;
  const idat = [];
  for (let at = 8; at < bytes.length; ) {
    const length = bytes.readUInt32BE(at);
    const type = bytes.toString("ascii", at + 4, at + 8);
    if (type === "IDAT") idat.push(bytes.subarray(at + 8, at + 8 + length));
    at += 12 + length;
  }
  const raw = inflateSync(Buffer.concat(idat));
  // Every filter leaves the first row's first pixel as it is: it has no neighbour to the left or above.
  return { width, height, first: [...raw.subarray(1, 1 + Math.min(channels, 3))] };
}

const MAGENTA = [230, 20, 200];
const TEAL = [20, 160, 150];

describe("a picture pasted from the desktop's clipboard in the application", () => {
  let home, env, driver, session, api, call, workspaceId, projectId, keys, holder, tool;

  before(async () => {
    home = temporaryFolder();
    env = shellEnvironment({ home: home.path });
    tool = buildTool("clipboard-image.c", ["gtk+-3.0"]);
    keys = xKeys();
    ({ driver, session, api, call } = await startApplication({ home: home.path, windowRect: { x: 0, y: 0, width: 1200, height: 760 } }));
    await waitFor(() => session.execute(`return document.querySelector('[data-testid="app-frame"]') !== null`), { timeout: 20_000, what: "the frame" });
    workspaceId = (await call("GET", "/api/workspaces")).workspaces[0].id;
    projectId = (await call("POST", "/api/projects", { workspaceId, name: "Pictures" })).project.id;
    await session.openBoard(projectId);
    await waitFor(() => session.execute(`return document.querySelector("[data-column-index]") !== null`), { timeout: 20_000, what: "the board" });
  });

  after(async () => {
    holder?.kill("SIGTERM");
    await driver?.stop(session);
    keys?.remove();
    tool?.remove();
    home?.remove();
  });

  // Another program takes the clipboard with a picture of this colour.
  const copyPicture = async (colour) => {
    holder?.kill("SIGTERM");
    const file = join(home.path, "copied.png");
    writeFileSync(file, solidPng(160, 120, colour));
    holder = spawn(tool.binary, [file], { env, stdio: ["ignore", "pipe", "inherit"] });
    await new Promise((resolve, reject) => {
      createInterface({ input: holder.stdout }).once("line", resolve);
      holder.once("exit", () => reject(new Error("the clipboard holder ended")));
    });
  };
  const projectCaptures = async () => (await call("GET", `/api/captures?workspaceId=${workspaceId}&projectId=${projectId}&limit=100`)).captures;

  // The capture made of the paste, its stored picture, and that picture painted in its card.
  const checkPasted = async (app, count, colour) => {
    const made = await waitFor(async () => {
      const captures = await projectCaptures();
      return captures.length === count ? captures[0] : null;
    }, { timeout: 20_000, what: `capture ${count} made of the paste` });
    assert.equal(made.mimeType, "image/png");
    const stored = await fetch(`${api}/api/uploads/${encodeURIComponent(made.imageName)}`);
    assert.equal(stored.status, 200);
    assert.deepEqual(pngFacts(Buffer.from(await stored.arrayBuffer())), { width: 160, height: 120, first: colour });

    // The page's point (x, y) is on the screen at the window's origin plus the menu bar's height.
    const window = windowGeometry(env, await visibleWindow(env, app, "Halvi"));
    const top = window.y + window.height - (await session.execute("return innerHeight"));
    const box = await waitFor(
      () =>
        session.execute(
          `const image = document.querySelector('[data-card-wrapper-id="' + arguments[0] + '"] img:not([aria-hidden])');
          if (!image || !image.complete || image.naturalWidth === 0) return null;
          const r = image.getBoundingClientRect();
          return { x: Math.round(r.left), y: Math.round(r.top), width: Math.round(r.width), height: Math.round(r.height) };`,
          [made.id],
        ),
      { timeout: 20_000, what: "the card's picture" },
    );
    const onScreen = { x: window.x + box.x + 4, y: top + box.y + 4, width: box.width - 8, height: box.height - 8 };
    await waitFor(() => screenshot().count(onScreen, colour) > 0.9 * onScreen.width * onScreen.height, { what: "the picture painted in its card" });
    return made;
  };

  test("Ctrl+V over the board, then Edit > Paste, each make an image capture with the copied picture", async () => {
    const [app] = childPids(driver.child.pid);
    await visibleWindow(env, app, "Halvi");

    await copyPicture(MAGENTA);
    keys.press(app, "ctrl+v", "Halvi");
    const first = await checkPasted(app, 1, MAGENTA);

    await copyPicture(TEAL);
    // Edit > Paste by the menu bar's keys, sent where the input goes (focusing the window would close
    // the menu): F10 opens the first menu; once it is shown, Right opens the Edit menu, and Paste is
    // its fifth item (the first Down selects Undo).
    const shownWindows = () => xdotool(env, "search", "--onlyvisible", "--pid", String(app), "").split("\n").length;
    const closed = shownWindows();
    keys.press(app, "F10", "Halvi");
    await waitFor(() => shownWindows() > closed, { what: "the first menu" });
    for (const key of ["Right", "Down", "Down", "Down", "Down", "Down", "Return"]) pressKey(key);
    const second = await checkPasted(app, 2, TEAL);
    assert.notEqual(first.id, second.id);
    const window = windowGeometry(env, await visibleWindow(env, app, "Halvi"));
    screenshot().save("paste-image-board.png", window);
  });
});
