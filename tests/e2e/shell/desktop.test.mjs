// The application among the desktop's programs, on a private session bus: links go to the user's
// chosen browser (a recorder chosen by a test mimeapps.list), a page moves its window by dragging,
// the file-system plugin keeps to the temporary folder, every window shows the icon, and an
// install into the HOME makes halvi:// links reach the running instance.
import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import { existsSync, mkdirSync, readFileSync, statSync, writeFileSync } from "node:fs";
import { join } from "node:path";
import { after, before, describe, test } from "node:test";
import { halviBinary, installRecorder, repoRoot, shellEnvironment, sleep, startSessionBus, temporaryFolder, visibleWindow, waitFor, windowGeometry, xdotool } from "./harness.mjs";
import { startDriver } from "./webdriver.mjs";

const APP_ID = "app.halvi.desktop";

// xprop draws each icon of the property, after a line naming its size.
const hasIcon = (env, window) =>
  /_NET_WM_ICON\(CARDINAL\) =\s*Icon \(16 x 16\)/.test(
    execFileSync("xprop", ["-id", window, "_NET_WM_ICON"], { env, encoding: "utf8" }).slice(0, 200).replace(/\\t/g, " "),
  );

// Whether a menu of the process is open on the screen.
function menuOpen(env, pid) {
  try {
    const windows = xdotool(env, "search", "--onlyvisible", "--pid", String(pid), "--name", "").split("\n");
    return windows.some((window) => execFileSync("xprop", ["-id", window, "_NET_WM_WINDOW_TYPE"], { env, encoding: "utf8" }).includes("_POPUP_MENU"));
  } catch {
    return false; // nothing matched, or a window went away while it was looked at
  }
}

describe("the application on the desktop", () => {
  let home, bus, env, driver, session, app, record, temp;

  before(async () => {
    home = temporaryFolder();
    bus = await startSessionBus();
    record = join(home.path, "opened-links.txt");
    temp = join(home.path, "tmp");
    mkdirSync(temp);
    // A "browser" that only writes down the links it is given.
    installRecorder(home.path, record, {
      field: "%u",
      types: ["x-scheme-handler/http", "x-scheme-handler/https", "x-scheme-handler/mailto"],
      defaults: ["x-scheme-handler/http", "x-scheme-handler/https"],
    });
    env = shellEnvironment({ home: home.path, extra: { DBUS_SESSION_BUS_ADDRESS: bus.address, TMPDIR: temp } });
    driver = await startDriver({ env });
    session = await driver.newSession({ binary: halviBinary, args: ["--automation"] });
    await session.waitForLoad();
    // The driver starts the application as its own child.
    app = Number(execFileSync("pgrep", ["-P", String(driver.child.pid), "-x", "halvi"], { encoding: "utf8" }).split("\n")[0]);
  });

  after(async () => {
    await driver?.stop(session);
    bus?.stop();
    home?.remove();
  });

  test("a link the page opens reaches the user's browser; a file: link is refused", async () => {
    assert.deepEqual(await session.invoke("plugin:shell|open", { path: "https://example.com/a?b=c" }), { value: null });
    await waitFor(() => existsSync(record) && readFileSync(record, "utf8").includes("https://example.com/a?b=c"), {
      what: "the recorder to get the link",
    });
    const refused = await session.invoke("plugin:shell|open", { path: `file://${home.path}/x.pdf` });
    assert.match(refused.error, /not allowed/);
  });

  test("every window has the icon and the desktop entry's WM_CLASS", async () => {
    const main = await visibleWindow(env, app, "Halvi");
    assert.ok(hasIcon(env, main), "the main window has _NET_WM_ICON");
    assert.match(execFileSync("xprop", ["-id", main, "WM_CLASS"], { env, encoding: "utf8" }), new RegExp(`"${APP_ID}"`));
  });

  test("the About dialog shows the icon", async () => {
    const main = await visibleWindow(env, app, "Halvi");
    // The application menu from the keyboard, while the page's own key handling is in place: its
    // first menu's first item is "About Halvi". Keys reach the menu in order once it is open.
    await waitFor(() => session.execute(`return document.querySelector('[data-testid="app-frame"]') !== null`), { timeout: 20_000, what: "the application frame" });
    xdotool(env, "windowfocus", "--sync", main);
    xdotool(env, "key", "F10");
    await waitFor(() => menuOpen(env, app), { what: "the application menu" });
    xdotool(env, "key", "Down", "Return");
    const about = await visibleWindow(env, app, "About Halvi");
    assert.ok(hasIcon(env, about), "the About dialog has _NET_WM_ICON");
    xdotool(env, "windowfocus", "--sync", about);
    xdotool(env, "key", "Escape");
  });

  test("start_dragging lets the pointer move the window", async () => {
    const main = await visibleWindow(env, app, "Halvi");
    const before = windowGeometry(env, main);
    xdotool(env, "mousemove", "--sync", String(before.x + 300), String(before.y + 200));
    xdotool(env, "mousedown", "1");
    assert.deepEqual(await session.invoke("plugin:window|start_dragging"), { value: null });
    for (let step = 1; step <= 5; step += 1) {
      xdotool(env, "mousemove", "--sync", String(before.x + 300 + step * 30), String(before.y + 200 + step * 20));
      await sleep(50);
    }
    xdotool(env, "mouseup", "1");
    await waitFor(
      () => {
        const now = windowGeometry(env, main);
        return Math.abs(now.x - before.x - 150) <= 2 && Math.abs(now.y - before.y - 100) <= 2;
      },
      { what: "the window to follow the pointer" },
    );
  });

  test("the fs commands write and remove only inside the temporary folder", async () => {
    const inside = join(temp, "halvi-upload-0a1b2c3d.txt");
    assert.deepEqual(await session.invoke("plugin:fs|write_file", { path: inside, data: btoaText("dropped") }), { value: null });
    assert.equal(readFileSync(inside, "utf8"), "dropped");
    assert.equal(statSync(inside).mode & 0o777, 0o600);

    const outside = join(home.path, "outside.txt");
    for (const path of [outside, join(temp, "..", "outside.txt")]) {
      const refused = await session.invoke("plugin:fs|write_file", { path, data: btoaText("x") });
      assert.match(refused.error ?? "", /not allowed by the file-system scope/, path);
    }
    assert.equal(existsSync(outside), false);
    writeFileSync(outside, "keep");
    assert.match((await session.invoke("plugin:fs|remove", { path: outside })).error ?? "", /not allowed/);
    assert.equal(existsSync(outside), true);

    assert.deepEqual(await session.invoke("plugin:fs|remove", { path: inside }), { value: null });
    assert.equal(existsSync(inside), false);
  });

  test("make install registers halvi:// and a launch through gio open reaches the running instance", async () => {
    const prefix = join(home.path, ".local");
    const run = (command, args) => execFileSync(command, args, { env, cwd: repoRoot, encoding: "utf8" });
    run("bash", ["scripts/install-desktop", "install", prefix]);
    assert.equal(run("xdg-mime", ["query", "default", "x-scheme-handler/halvi"]).trim(), `${APP_ID}.desktop`);
    assert.ok(existsSync(join(prefix, "share/icons/hicolor/256x256/apps", `${APP_ID}.png`)));

    await session.execute(`window.__opened = []; window.__HALVI_SHELL__.listen("deep-link://new-url", (e) => window.__opened.push(e.payload));`);
    run("gio", ["open", "halvi://x"]);
    await waitFor(() => session.execute("return window.__opened.length > 0"), { what: "the link in the running page" });
    assert.deepEqual(await session.execute("return window.__opened"), [["halvi://x"]]);
    assert.deepEqual(await session.invoke("plugin:deep-link|get_current"), { value: ["halvi://x"] });

    run("bash", ["scripts/install-desktop", "uninstall", prefix]);
    for (const left of ["lib/halvi", "bin/halvi", `share/applications/${APP_ID}.desktop`, `share/icons/hicolor/256x256/apps/${APP_ID}.png`]) {
      assert.equal(existsSync(join(prefix, left)), false, left);
    }
    assert.doesNotMatch(readFileSync(join(home.path, ".config/mimeapps.list"), "utf8"), /halvi/);
    assert.match(readFileSync(join(home.path, ".config/mimeapps.list"), "utf8"), /recorder\.desktop/, "the user's own choices stay");
  });
});

function btoaText(text) {
  return Buffer.from(text, "utf8").toString("base64");
}
