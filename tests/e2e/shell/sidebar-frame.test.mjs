// The sidebar's frame inside the real application: the strip across its top drags the window with
// the pointer, and in the dark theme the sidebar is drawn in the theme's own colour, not on white.
import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import { after, before, describe, test } from "node:test";
import { halviBinary, shellEnvironment, sleep, temporaryFolder, waitFor } from "./harness.mjs";
import { screenshot } from "./screen.mjs";
import { startDriver } from "./webdriver.mjs";

const MARKER = [255, 0, 255];
const DARK_BACKGROUND = [0x10, 0x12, 0x1a];

describe("the sidebar frame in the application", () => {
  let home, env, driver, session, app;
  const xdotool = (...args) => execFileSync("xdotool", args, { env, encoding: "utf8" }).trim();

  const mainWindow = () =>
    waitFor(
      () => {
        try {
          return xdotool("search", "--onlyvisible", "--pid", String(app), "--name", "^Halvi$").split("\n")[0];
        } catch {
          return null;
        }
      },
      { what: "the main window" },
    );
  const windowPosition = (window) => {
    const text = xdotool("getwindowgeometry", "--shell", window);
    return { x: Number(/X=(-?\d+)/.exec(text)[1]), y: Number(/Y=(-?\d+)/.exec(text)[1]) };
  };
  const nextFrames = () => session.executeAsync(`requestAnimationFrame(() => requestAnimationFrame(arguments[0]))`);

  // Where the page's top-left corner is on the screen: a marker drawn there for a moment.
  async function pageOrigin() {
    await session.execute(`const marker = document.createElement("div");
      marker.id = "origin-marker";
      marker.style.cssText = "position:fixed;left:0;top:0;width:12px;height:12px;background:#ff00ff;z-index:2147483647;pointer-events:none";
      document.body.appendChild(marker);`);
    await nextFrames();
    const found = await waitFor(() => screenshot().boundsOf(MARKER), { what: "the marker on screen", interval: 200 });
    await session.execute(`document.getElementById("origin-marker").remove()`);
    await nextFrames();
    return found;
  }

  before(async () => {
    home = temporaryFolder();
    env = shellEnvironment({ home: home.path });
    driver = await startDriver({ env });
    session = await driver.newSession({ binary: halviBinary, args: ["--automation"] });
    await session.setWindowRect({ x: 100, y: 80, width: 1100, height: 720 }).catch(() => {});
    app = Number(execFileSync("pgrep", ["-P", String(driver.child.pid), "-x", "halvi"], { encoding: "utf8" }).split("\n")[0]);
    await waitFor(() => session.execute(`return document.querySelector("[data-halvi-drag-region]") !== null`), {
      timeout: 30_000,
      what: "the sidebar with its drag strip",
    });
  });

  after(async () => {
    await driver?.stop(session);
    home?.remove();
  });

  test("in the dark theme the sidebar is drawn in the theme's background, not on white", async () => {
    await session.execute(`localStorage.setItem("halvi-theme", "sunset"); location.reload();`);
    await waitFor(
      () =>
        session.execute(
          `return document.documentElement.dataset.theme === "sunset" && document.querySelector("[data-sidebar-workspace]") !== null`,
        ),
      { timeout: 30_000, what: "the dark theme's sidebar" },
    );
    const origin = await pageOrigin();
    const shot = screenshot();
    shot.save("sidebar-dark.png", { x: origin.x, y: origin.y, width: 480, height: 640 });
    // The drag strip, an empty part of the sidebar below the tree, and its left edge.
    for (const [x, y] of [
      [60, 20],
      [112, 520],
      [4, 300],
    ]) {
      const pixel = shot.pixel(origin.x + x, origin.y + y);
      assert.ok(shot.is(origin.x + x, origin.y + y, DARK_BACKGROUND), `sidebar at ${x},${y} is ${pixel}, not the dark background`);
    }
  });

  test("pressing in the top strip and moving the pointer moves the window", async () => {
    const window = await mainWindow();
    const origin = await pageOrigin();
    const before = windowPosition(window);
    const start = { x: origin.x + 60, y: origin.y + 20 };
    await session.execute(`window.__stripPressed = false;
      document.querySelector("[data-halvi-drag-region]").addEventListener("mousedown", () => (window.__stripPressed = true), { once: true });`);
    xdotool("mousemove", "--sync", String(start.x), String(start.y));
    xdotool("mousedown", "1");
    try {
      await waitFor(() => session.execute(`return window.__stripPressed`), { what: "the press on the strip" });
      // The page's request to drag went out before this one, so once this is answered the drag runs.
      await session.invoke("get_app_version");
      for (let step = 1; step <= 5; step += 1) {
        xdotool("mousemove", "--sync", String(start.x + step * 30), String(start.y + step * 20));
        await sleep(50);
      }
    } finally {
      xdotool("mouseup", "1");
    }
    await waitFor(
      () => {
        const now = windowPosition(window);
        return Math.abs(now.x - before.x - 150) <= 2 && Math.abs(now.y - before.y - 100) <= 2;
      },
      { what: "the window to follow the pointer" },
    );
  });
});
