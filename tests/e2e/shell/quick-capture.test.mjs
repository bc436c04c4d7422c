// Quick capture in the real application under Xvfb, with a window manager (openbox) started by the
// test: Ctrl+Shift+Space pressed through XTest builds the window, which its page shows once loaded,
// centred, focused, kept above, with the main window sent behind; what is typed reaches the main
// window's page; Escape hides it, also after a click on its header and after a drop; a later press
// brings it back at the pointer, and the first key then reaches its page; its header drags it; Hide Others and Show All act on another application's window;
// with another client holding the keys the application warns and starts all the same; and with a
// compositor (xcompmgr) the window below shows through the margin around the card.
import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import { mkdirSync, writeFileSync } from "node:fs";
import { join } from "node:path";
import { after, before, describe, test } from "node:test";
import {
  clientStarted,
  halviBinary,
  launchShell,
  shellEnvironment,
  sleep,
  startProgram,
  startWindowManager,
  stopShell,
  temporaryFolder,
  waitFor,
  waitForWebView,
} from "./harness.mjs";
import { screenshot } from "./screen.mjs";
import { startApplication, startDriver } from "./webdriver.mjs";

const TITLE = "Quick Capture";
const tools = temporaryFolder("halvi-xgrab-");
const xgrab = join(tools.path, "xgrab");
execFileSync("cc", ["-o", xgrab, join(import.meta.dirname, "xgrab.c"), "-lX11"]);
// A window that offers a file for dragging, as a file manager does.
const dragSource = join(tools.path, "drag-source");
const gtkFlags = execFileSync("pkg-config", ["--cflags", "--libs", "gtk+-3.0"], { encoding: "utf8" }).trim().split(/\s+/);
execFileSync("cc", ["-o", dragSource, join(import.meta.dirname, "drag-source.c"), ...gtkFlags]);
after(() => tools.remove());

const xdotool = (...args) => execFileSync("xdotool", args, { encoding: "utf8" }).trim();
const rootProperty = (name) => execFileSync("xprop", ["-root", name], { encoding: "utf8" });
const windowProperty = (window, name) => execFileSync("xprop", ["-id", window, name], { encoding: "utf8" });

function shownWindow(pid, title) {
  try {
    return xdotool("search", "--all", "--onlyvisible", "--pid", String(pid), "--name", `^${title}$`).split("\n")[0] || null;
  } catch {
    return null; // xdotool fails when nothing matches
  }
}

function geometry(window) {
  const text = xdotool("getwindowgeometry", "--shell", window);
  const read = (key) => Number(new RegExp(`${key}=(-?\\d+)`).exec(text)[1]);
  return { x: read("X"), y: read("Y"), width: read("WIDTH"), height: read("HEIGHT") };
}

// Bottom to top, as the window manager keeps them.
function stacking() {
  return (rootProperty("_NET_CLIENT_LIST_STACKING").split("#")[1] ?? "").split(",").map((id) => Number.parseInt(id.trim(), 16));
}

const MAGENTA = [255, 0, 255];

const activeWindow = () => Number.parseInt(rootProperty("_NET_ACTIVE_WINDOW").split("#")[1], 16);

describe("a quick-capture shortcut held by another client", () => {
  test("with the keys held by another client the application warns and starts all the same", async () => {
    const holder = await startProgram(xgrab, ["ctrl+shift+space"], { ready: (text) => text.includes("grabbed") });
    const otherHome = temporaryFolder();
    let launched;
    try {
      launched = launchShell({ env: shellEnvironment({ home: otherHome.path }) });
      await waitForWebView(launched.child.pid);
      await waitFor(() => launched.output.stderr.includes("Warning: could not register the quick-capture shortcut"), {
        what: "the warning",
      });
      assert.match(launched.output.stderr, /Warning: could not register the quick-capture shortcut CommandOrControl\+Shift\+Space: .*taken/);
      await waitFor(() => /Starting server: /.test(launched.output.stdout), { what: "the data server to start" });
      assert.equal(launched.child.exitCode, null, "the application runs on");
    } finally {
      if (launched) await stopShell(launched);
      await holder.stop();
      otherHome.remove();
    }
  });
});

describe("quick capture on the desktop", () => {
  let home, driver, session, app, windowManager, other, mainWindow;

  before(async () => {
    windowManager = await startWindowManager();
    home = temporaryFolder();
    driver = await startDriver({ env: shellEnvironment({ home: home.path }) });
    session = await driver.newSession({ binary: halviBinary, args: ["--automation"] });
    await session.waitForLoad();
    // A command that answers means setup has returned, shortcut and all.
    assert.ok((await session.invoke("get_api_port")).value > 0);
    app = Number(execFileSync("pgrep", ["-P", String(driver.child.pid), "-x", "halvi"], { encoding: "utf8" }).split("\n")[0]);
    mainWindow = await waitFor(() => shownWindow(app, "Halvi"), { what: "the main window" });
    // Another application's window, for the main window to go behind.
    other = await startProgram("xmessage", ["-geometry", "300x100+40+40", "another application"], {
      ready: () => {
        try {
          return xdotool("search", "--onlyvisible", "--name", "^xmessage$") !== "";
        } catch {
          return false;
        }
      },
    });
    // What the quick-capture window hands over, as the main window's page receives it.
    await session.execute(`window.__handed = [];
      window.__HALVI_SHELL__.listen("quick-capture-submit", (e) => window.__handed.push({ payload: e.payload, windowLabel: e.windowLabel }));`);
  });

  after(async () => {
    await other?.stop();
    await driver?.stop(session);
    await windowManager?.stop();
    home?.remove();
  });

  test("the first press builds the window, shown centred and focused once loaded, the main window behind", async () => {
    xdotool("windowactivate", "--sync", mainWindow);
    assert.ok(stacking().indexOf(Number(mainWindow)) > stacking().indexOf(Number(xdotool("search", "--name", "^xmessage$"))));
    xdotool("key", "ctrl+shift+space");
    const quick = await waitFor(() => shownWindow(app, TITLE), { what: "the quick-capture window" });
    await waitFor(() => activeWindow() === Number(quick), { what: "the quick-capture window to have the focus" });

    const place = geometry(quick);
    assert.equal(place.x, (1920 - 420) / 2);
    assert.equal(place.y, (1080 - 300) / 2);
    assert.equal(place.width, 420);
    // The page fits the window's height to its card.
    await waitFor(() => geometry(quick).height !== 300, { what: "the window to fit its card" });
    assert.ok(geometry(quick).height > 150 && geometry(quick).height < 300, JSON.stringify(geometry(quick)));
    assert.match(windowProperty(quick, "_NET_WM_STATE"), /_NET_WM_STATE_ABOVE/);
    assert.doesNotMatch(windowProperty(quick, "_NET_FRAME_EXTENTS"), /= [1-9]/, "no frame around it");
    const order = stacking();
    const xmessage = Number(xdotool("search", "--name", "^xmessage$"));
    assert.ok(order.indexOf(Number(mainWindow)) < order.indexOf(xmessage), `main window behind the other: ${order}`);

    // No compositor here: the transparent margin around the card is painted in the theme's colour,
    // never left black.
    const shot = screenshot();
    const margin = shot.pixel(place.x + 2, place.y + 2);
    assert.ok(margin.every((value) => value > 100), `margin pixel ${margin}`);

    xdotool("type", "--delay", "20", "typed in the quick-capture window");
    xdotool("key", "Return");
    const handed = await waitFor(async () => {
      const all = await session.execute("return window.__handed");
      return all.length > 0 && all;
    }, { what: "the main window to get the text" });
    assert.deepEqual(handed, [{ payload: { text: "typed in the quick-capture window" }, windowLabel: "quick-capture" }]);

    xdotool("key", "Escape");
    await waitFor(() => shownWindow(app, TITLE) === null, { what: "Escape to hide the window" });
  });

  test("a later press brings the window back at the pointer with its form cleared", async () => {
    xdotool("mousemove", "1000", "600");
    xdotool("key", "ctrl+shift+space");
    const quick = await waitFor(() => shownWindow(app, TITLE), { what: "the quick-capture window again" });
    await waitFor(() => {
      const { x, y } = geometry(quick);
      return x === 790 && y === 450;
    }, { what: "the window at the pointer, at 790,450" });
    await waitFor(() => activeWindow() === Number(quick), { what: "the focus" });
    // The typed key must be in the field before the press, or the press's reset could come before it
    // reaches the page: one key, which takes the placeholder away, so the field's band of the screen
    // (right of where the caret blinks) changes once the page has it.
    const fieldBand = () => {
      const shot = screenshot();
      const { x, y } = geometry(quick);
      let pixels = "";
      for (let row = y + 50; row < y + 90; row += 2) for (let column = x + 72; column < x + 300; column += 2) pixels += shot.pixel(column, row).join(",");
      return pixels;
    };
    const emptyField = fieldBand();
    // One key, typed once: the first key after the window is shown again reaches its page.
    xdotool("type", "h");
    await waitFor(() => fieldBand() !== emptyField, { what: "the typed key in the field" });
    xdotool("key", "ctrl+shift+space");
    xdotool("type", "--delay", "20", "fresh");
    xdotool("key", "Return");
    await waitFor(async () => (await session.execute("return window.__handed")).length === 2, { what: "the second text" });
    assert.deepEqual((await session.execute("return window.__handed"))[1].payload, { text: "fresh" }, "the press cleared the form");
    xdotool("key", "Escape");
    await waitFor(() => shownWindow(app, TITLE) === null, { what: "Escape to hide the window" });
  });

  test("Escape pressed as soon as the window is shown again hides it, however it was shown", async () => {
    const shows = [
      ["the shortcut", () => xdotool("key", "ctrl+shift+space")],
      ["show_quick_capture", () => session.invoke("show_quick_capture")],
      ["the shortcut once more", () => xdotool("key", "ctrl+shift+space")],
    ];
    for (const [how, show] of shows) {
      await show();
      const quick = await waitFor(() => shownWindow(app, TITLE), { what: `the window shown by ${how}` });
      await waitFor(() => activeWindow() === Number(quick), { what: `the focus, shown by ${how}` });
      xdotool("key", "Escape");
      await waitFor(() => shownWindow(app, TITLE) === null, { timeout: 5000, what: `the first Escape to hide the window shown by ${how}` });
    }
  });

  test("Hide Others iconifies the other application's window and Show All shows it again", async () => {
    const xmessage = xdotool("search", "--name", "^xmessage$");
    const state = (window) => /window state: (\w+)/.exec(windowProperty(window, "WM_STATE"))?.[1];
    const menuOpen = () => {
      try {
        const windows = xdotool("search", "--onlyvisible", "--pid", String(app), "--name", "").split("\n");
        return windows.some((window) => windowProperty(window, "_NET_WM_WINDOW_TYPE").includes("_POPUP_MENU"));
      } catch {
        return false;
      }
    };
    assert.equal(state(xmessage), "Normal");
    xdotool("windowactivate", "--sync", mainWindow);
    xdotool("key", "ctrl+alt+h");
    await waitFor(() => state(xmessage) === "Iconic", { what: "the other application's window to be iconified" });
    assert.equal(state(mainWindow), "Normal", "our own window stays");

    // Show All has no key: the application menu's fourth item (About, Hide, Hide Others, Show All).
    xdotool("windowactivate", "--sync", mainWindow);
    xdotool("key", "F10");
    await waitFor(menuOpen, { what: "the application menu" });
    xdotool("key", "Down", "Down", "Down", "Down", "Return");
    await waitFor(() => state(xmessage) === "Normal", { what: "Show All to show the other window again" });
    assert.equal(state(mainWindow), "Normal");
  });

  test("a press held on the header and moved drags the window along", async () => {
    xdotool("mousemove", "700", "400");
    xdotool("key", "ctrl+shift+space");
    const quick = await waitFor(() => shownWindow(app, TITLE), { what: "the quick-capture window" });
    await waitFor(() => activeWindow() === Number(quick), { what: "the focus" });
    await waitFor(() => geometry(quick).height !== 300, { what: "the window to fit its card" });
    const from = geometry(quick);
    xdotool("mousemove", String(from.x + 120), String(from.y + 22), "mousedown", "1");
    // The move starts once the page's press has reached the shell: the pointer moves on until it has.
    await waitFor(() => {
      xdotool("mousemove_relative", "--", "3", "2");
      return geometry(quick).x !== from.x;
    }, { what: "the window to follow the pointer", interval: 200 });
    xdotool("mousemove_relative", "--", "60", "40", "mouseup", "1");
    await waitFor(() => {
      const to = geometry(quick);
      return to.x > from.x + 55 && to.y > from.y + 35;
    }, { what: "the window moved with the pointer" });
    const rest = geometry(quick);
    xdotool("mousemove_relative", "--", "50", "50");
    assert.deepEqual(geometry(quick), rest, "the move ended with the release");
    assert.deepEqual(await session.invoke("close_quick_capture"), { value: null });
    await waitFor(() => shownWindow(app, TITLE) === null, { what: "the window hidden" });
  });

  test("a file dragged from another application onto the text field, outside the drop zone, is captured", async () => {
    xdotool("mousemove", "1000", "600");
    xdotool("key", "ctrl+shift+space");
    const quick = await waitFor(() => shownWindow(app, TITLE), { what: "the quick-capture window" });
    await waitFor(() => activeWindow() === Number(quick), { what: "the focus" });
    await waitFor(() => geometry(quick).x === 790 && geometry(quick).height !== 300, { what: "the window in place, fitted to its card" });
    const place = geometry(quick);
    mkdirSync(join(home.path, "Drafts"), { recursive: true });
    const source = join(home.path, "Drafts", "Dropped on the field.txt");
    writeFileSync(source, "notes\n");
    const offer = await startProgram(dragSource, [source, "1500", "100"], { ready: (text) => text.includes("ready") });
    try {
      const box = geometry(await waitFor(() => shownWindow(offer.child.pid, "Drag source"), { what: "the drag source" }));
      const from = { x: box.x + 60, y: box.y + 60 };
      // The middle of the text field, well above the drop zone.
      const to = { x: place.x + Math.round(place.width / 2), y: place.y + 70 };
      // The drop zone's band of the screen, which changes once the window shows the drag.
      const zoneBand = () => {
        const shot = screenshot();
        let pixels = "";
        for (let row = place.y + 110; row < place.y + 170; row += 3) for (let column = place.x + 30; column < place.x + place.width - 30; column += 3) pixels += shot.pixel(column, row).join(",");
        return pixels;
      };
      const restingZone = zoneBand();
      xdotool("mousemove", "--sync", String(from.x), String(from.y));
      xdotool("mousedown", "1");
      for (let step = 1; step <= 4; step += 1) {
        xdotool("mousemove", "--sync", String(from.x - step * 8), String(from.y + step * 4));
        await sleep(60);
      }
      for (let step = 1; step <= 10; step += 1) {
        xdotool("mousemove", "--sync", String(Math.round(from.x + ((to.x - from.x) * step) / 10)), String(Math.round(from.y + ((to.y - from.y) * step) / 10)));
        await sleep(60);
      }
      await waitFor(() => zoneBand() !== restingZone, { what: "the drop zone to show the drag over the field" });
      xdotool("mouseup", "1");
      const handed = await waitFor(async () => (await session.execute("return window.__handed")).find((e) => e.payload?.captures), {
        timeout: 20_000,
        what: "the dropped file handed to the main window",
      });
      assert.deepEqual(handed.payload.captures.map((c) => [c.title, c.fileName, c.source, c.status]), [
        ["Dropped on the field", "Dropped on the field.txt", "file", "inbox"],
      ]);
    } finally {
      await offer.stop();
    }
    xdotool("key", "Escape");
    await waitFor(() => shownWindow(app, TITLE) === null, { timeout: 5000, what: "Escape after the drop to hide the window" });
  });
});

describe("quick capture with a compositor", () => {
  let home, driver, session, app, windowManager, compositor, below;

  before(async () => {
    windowManager = await startWindowManager();
    // Started before the window is built, which is when it chooses how it is drawn.
    compositor = await startProgram("xcompmgr", [], { ready: () => clientStarted("xcompmgr") });
    home = temporaryFolder();
    ({ driver, session } = await startApplication({ home: home.path }));
    app = Number(execFileSync("pgrep", ["-P", String(driver.child.pid), "-x", "halvi"], { encoding: "utf8" }).split("\n")[0]);
    // A magenta window over the middle of the screen, where the quick-capture window will stand.
    below = await startProgram("xmessage", ["-bg", "#ff00ff", "-fg", "#ff00ff", "-geometry", "900x500+500+250", "below"], {
      ready: () => clientStarted("xmessage"),
    });
  });

  after(async () => {
    await below?.stop();
    await driver?.stop(session);
    await compositor?.stop();
    await windowManager?.stop();
    home?.remove();
  });

  test("the margin around the card shows the window below it", async () => {
    await waitFor(() => screenshot().is(960, 540, MAGENTA), { what: "the magenta window on the screen" });
    xdotool("key", "ctrl+shift+space");
    const quick = await waitFor(() => shownWindow(app, TITLE), { what: "the quick-capture window" });
    await waitFor(() => geometry(quick).height !== 300, { what: "the window to fit its card" });
    const place = geometry(quick);
    await waitFor(() => {
      const shot = screenshot();
      const cardDrawn = !shot.is(place.x + place.width / 2, place.y + place.height / 2, MAGENTA);
      return cardDrawn && shot.is(place.x + 2, place.y + 2, MAGENTA) && shot.is(place.x + place.width - 3, place.y + place.height - 3, MAGENTA);
    }, { what: "the card drawn, with the window below showing in its margin" });
    screenshot().save("quick-capture-composited.png", { x: place.x - 20, y: place.y - 20, width: place.width + 40, height: place.height + 40 });
    xdotool("key", "Escape");
    await waitFor(() => shownWindow(app, TITLE) === null, { what: "Escape to hide the window" });
  });
});

describe("quick capture's header", () => {
  let home, driver, session, app, windowManager;

  before(async () => {
    windowManager = await startWindowManager();
    home = temporaryFolder();
    ({ driver, session } = await startApplication({ home: home.path }));
    app = Number(execFileSync("pgrep", ["-P", String(driver.child.pid), "-x", "halvi"], { encoding: "utf8" }).split("\n")[0]);
  });

  after(async () => {
    await driver?.stop(session);
    await windowManager?.stop();
    home?.remove();
  });

  test("a click on the header moves nothing and Escape then hides the window", async () => {
    xdotool("key", "ctrl+shift+space");
    const quick = await waitFor(() => shownWindow(app, TITLE), { what: "the quick-capture window" });
    await waitFor(() => activeWindow() === Number(quick), { what: "the focus" });
    await waitFor(() => geometry(quick).height !== 300, { what: "the window to fit its card" });
    const place = geometry(quick);
    // The button is let go before the page's press reaches the shell: no move may start then, or
    // the window manager would move the window until the next press, holding the keyboard.
    xdotool("mousemove", String(place.x + 120), String(place.y + 22), "click", "1");
    await sleep(500);
    xdotool("mousemove_relative", "--", "40", "40");
    await sleep(300);
    assert.deepEqual(geometry(quick), place, "the window stays where it was");
    xdotool("key", "Escape");
    await waitFor(() => shownWindow(app, TITLE) === null, { what: "Escape to hide the window after the click" });
  });
});
