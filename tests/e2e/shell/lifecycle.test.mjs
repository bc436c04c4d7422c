// The application's commands, its single instance and how it ends, on the real executable: the page
// invokes the program's commands; closing hides the main window and a later launch shows it again
// or hands over its files and links; Quit from the menu and SIGTERM stop both child processes.
import assert from "node:assert/strict";
import { spawn } from "node:child_process";
import { existsSync, mkdirSync, readFileSync, truncateSync, writeFileSync } from "node:fs";
import { join } from "node:path";
import { after, before, describe, test } from "node:test";
import {
  childPids,
  halviBinary,
  isAlive,
  launchShell,
  shellEnvironment,
  stopProcess,
  stopShell,
  temporaryFolder,
  waitFor,
  waitForWebView,
  xKeys,
} from "./harness.mjs";
import { startDriver } from "./webdriver.mjs";

const CALLBACK_LINK = "halvi://auth/callback?code=x&state=y";

const keys = xKeys();
after(() => keys.remove());
const pressKeys = keys.press;
const pressKeysOnceShown = keys.pressOnceShown;

const pageState = (session) => session.execute("return { visibility: document.visibilityState, focus: document.hasFocus() }");

function serverPid(dataFolder) {
  try {
    return Number(readFileSync(join(dataFolder, ".server.pid"), "utf8"));
  } catch {
    return null;
  }
}

describe("commands from the page", () => {
  let home, driver, session;

  before(async () => {
    home = temporaryFolder();
    // A model file of exactly 1,000,000,000 bytes (sparse): present, but not a downloaded model.
    mkdirSync(join(home.path, ".halvi", "models"), { recursive: true });
    writeFileSync(join(home.path, ".halvi", "models", "SmolLM3-Q4_K_M.gguf"), "");
    truncateSync(join(home.path, ".halvi", "models", "SmolLM3-Q4_K_M.gguf"), 1_000_000_000);
    driver = await startDriver({ env: shellEnvironment({ home: home.path }) });
    session = await driver.newSession({ binary: halviBinary, args: ["--automation"] });
    await session.waitForLoad();
  });

  after(async () => {
    await driver?.stop(session);
    home?.remove();
  });

  test("answer the shell's state synchronously", async () => {
    const started = /Starting server: .* on port (\d+) /.exec(driver.output.text);
    assert.ok(started, driver.output.text);
    assert.deepEqual(await session.invoke("get_api_port"), { value: Number(started[1]) });
    // Any model file starts the model server (this one cannot load, but the port stays answered).
    const modelServer = /Starting llama-server: .* on port (\d+) /.exec(driver.output.text);
    assert.ok(modelServer, driver.output.text);
    assert.deepEqual(await session.invoke("get_llm_port"), { value: Number(modelServer[1]) });
    assert.deepEqual(await session.invoke("get_app_version"), { value: "0.5.40" });
    assert.deepEqual(await session.invoke("get_vault_path"), { value: join(home.path, "Documents", "Halvi") });
    assert.deepEqual(await session.invoke("get_llm_model_status"), {
      value: {
        downloaded: false,
        path: join(home.path, ".halvi", "models", "SmolLM3-Q4_K_M.gguf"),
        size_bytes: 1_000_000_000,
      },
    });
  });

  test("pick_vault_folder answers the folder chosen in the dialog, or null when cancelled", async () => {
    const [app] = childPids(driver.child.pid);
    const title = "Choose where to create the Halvi folder";
    const cancelled = session.invoke("pick_vault_folder");
    await pressKeysOnceShown(app, "Escape", title);
    assert.deepEqual(await cancelled, { value: null });

    // The dialog opens in the home folder; Select with nothing selected takes the folder shown.
    const chosen = session.invoke("pick_vault_folder");
    await pressKeysOnceShown(app, "alt+s", title);
    assert.deepEqual(await chosen, { value: home.path });
  });

  test("refuse undecodable arguments and names that differ in case", async () => {
    assert.deepEqual(await session.invoke("trash_files"), {
      error: "invalid args `paths` for command `trash_files`: missing field `paths`",
    });
    const wrongType = await session.invoke("trash_files", { paths: "a.pdf" });
    assert.match(wrongType.error, /^invalid args `paths` for command `trash_files`: invalid type: string "a.pdf"/);
    assert.deepEqual(await session.invoke("GET_API_PORT"), { error: "Command GET_API_PORT not found" });
  });

  test("trash_files moves a file of the home folder to the Trash and counts it", async () => {
    const dropped = join(home.path, "dropped.txt");
    writeFileSync(dropped, "x");
    assert.deepEqual(await session.invoke("trash_files", { paths: [dropped, join(home.path, "gone.txt")] }), { value: 1 });
    assert.equal(existsSync(dropped), false);
    const trash = join(home.path, ".local", "share", "Trash");
    assert.ok(existsSync(join(trash, "files", "dropped.txt")));
    assert.match(readFileSync(join(trash, "info", "dropped.txt.trashinfo"), "utf8"), new RegExp(`^\\[Trash Info\\]\nPath=${dropped}\n`));
    const outside = await session.invoke("trash_files", { paths: ["/etc/hostname"] });
    assert.equal(outside.error, 'Cannot trash files outside home directory: "/etc/hostname"');
  });

  test("trash_files keeps the web view's own folders, and its first refusal ends the command", async () => {
    // The page keeps its local storage in the website-data folder the shell gives the web view.
    await session.execute('localStorage.setItem("halvi-trash-probe", "kept"); return true');
    const storage = join(home.path, ".local", "share", "app.halvi.desktop-website-data");
    const cache = join(home.path, ".cache", "app.halvi.desktop");
    await waitFor(() => existsSync(join(storage, "localstorage")) && existsSync(cache), { what: "the web view's folders" });
    const first = join(home.path, "first.txt");
    const later = join(home.path, "later.txt");
    writeFileSync(first, "x");
    writeFileSync(later, "x");
    const refused = await session.invoke("trash_files", { paths: [first, storage, later] });
    assert.equal(refused.error, `Cannot trash the web view's storage: "${storage}"`);
    assert.equal(existsSync(first), false, "the path before the refusal went to the Trash");
    assert.equal(existsSync(later), true, "the path after it was not touched");
    const inCache = await session.invoke("trash_files", { paths: [join(storage, "localstorage"), cache] });
    assert.equal(inCache.error, `Cannot trash what is in the web view's storage: "${join(storage, "localstorage")}"`);
    assert.deepEqual(await session.invoke("trash_files", { paths: [cache] }), { error: `Cannot trash the web view's cache: "${cache}"` });
    assert.equal(await session.execute('return localStorage.getItem("halvi-trash-probe")'), "kept");
    assert.ok(existsSync(join(storage, "localstorage")));
  });
});

describe("one instance", () => {
  let home, driver, session, env, app;

  before(async () => {
    home = temporaryFolder();
    env = shellEnvironment({ home: home.path });
    driver = await startDriver({ env });
    session = await driver.newSession({ binary: halviBinary, args: ["--automation"] });
    await session.waitForLoad();
    [app] = childPids(driver.child.pid);
    await session.executeAsync(`const done = arguments[0];
      window.__received = [];
      const shell = window.__HALVI_SHELL__;
      const keep = (event) => window.__received.push([event.event, event.payload]);
      Promise.all([shell.listen("dock-files-dropped", keep), shell.listen("native-opened-urls", keep)]).then(() => done());`);
  });

  after(async () => {
    await driver?.stop(session);
    home?.remove();
  });

  // A launch as a file manager or browser would make it, run to its end.
  async function launchAgain(args, cwd = home.path) {
    const launch = launchShell({ env, cwd, args });
    const result = await Promise.race([launch.exited, new Promise((r) => setTimeout(() => r(null), 20000))]);
    if (!result) launch.child.kill("SIGKILL");
    return { ...result, ...launch.output };
  }

  test("a page's own shortcut is left to the page; otherwise Ctrl+W hides the main window", async () => {
    await session.execute(`window.__keys = [];
      window.__keepW = (e) => { window.__keys.push(e.key); if (e.ctrlKey && e.key === "w") e.preventDefault(); };
      addEventListener("keydown", window.__keepW);`);
    pressKeys(app, "ctrl+w");
    // The web view hands the page one key at a time, each once the last is done with: by the time
    // the page has the next key, the window has dealt with Ctrl+W.
    pressKeys(app, "F2");
    await waitFor(() => session.execute(`return window.__keys.includes("F2")`), { what: "the key after Ctrl+W" });
    assert.equal((await pageState(session)).visibility, "visible");

    await session.execute(`removeEventListener("keydown", window.__keepW);`);
    pressKeys(app, "ctrl+w");
    await waitFor(async () => (await pageState(session)).visibility === "hidden", { what: "the main window to hide" });
  });

  test("a plain second launch shows the hidden main window and focuses it, and ends at once", async () => {
    const again = await launchAgain([]);
    assert.equal(again.code, 0, again.stderr);
    assert.equal(again.stdout, "");
    await waitFor(async () => {
      const state = await pageState(session);
      return state.visibility === "visible" && state.focus;
    }, { what: "the main window to be shown with the focus" });
  });

  test("the Edit menu's keys select, copy and paste inside the page's text fields", async () => {
    await session.execute(`document.body.insertAdjacentHTML("beforeend", '<input id="e2e-from" value="copied text"><input id="e2e-to">');
      window.__copied = false;
      document.addEventListener("copy", () => { window.__copied = true; });
      document.getElementById("e2e-from").focus();`);
    // Key events reach the page asynchronously: each step waits for the page to have seen the last,
    // so a busy machine cannot move the focus before the copy has happened.
    const keysUntil = (combination, condition, what) =>
      waitFor(async () => {
        pressKeys(app, combination);
        return waitFor(() => session.execute(condition), { timeout: 2000, what }).catch(() => false);
      }, { what });
    await keysUntil("ctrl+a", `const from = document.getElementById("e2e-from");
      return document.activeElement === from && from.selectionStart === 0 && from.selectionEnd === from.value.length`, "the selection");
    await keysUntil("ctrl+c", "return window.__copied", "the copy");
    await session.execute(`document.getElementById("e2e-to").focus();`);
    await keysUntil("ctrl+v", `return document.getElementById("e2e-to").value !== ""`, "the pasted text");
    assert.equal(await session.execute(`return document.getElementById("e2e-to").value`), "copied text");
  });

  test("a launch with a file and a link hands both to the running page without touching its data server", async () => {
    const dataServer = serverPid(join(home.path, ".halvi"));
    assert.ok(dataServer && isAlive(dataServer));
    const folder = join(home.path, "Papers and notes");
    mkdirSync(folder);
    const file = join(folder, "Résumé – été.pdf");
    writeFileSync(file, "%PDF-1.4\n");

    // Hidden first, so the hand-over must show it again.
    pressKeys(app, "ctrl+w");
    await waitFor(async () => (await pageState(session)).visibility === "hidden", { what: "the main window to hide" });

    const again = await launchAgain(["Papers and notes/Résumé – été.pdf", CALLBACK_LINK]);
    assert.equal(again.code, 0, again.stderr);
    assert.equal(again.stdout, "", "the second launch starts nothing: no cache check, no clean-up");

    const received = await waitFor(async () => {
      const events = await session.execute("return window.__received");
      return events.length >= 2 ? events : null;
    }, { what: "the opened files and links" });
    assert.deepEqual(received, [
      ["dock-files-dropped", [file]],
      ["native-opened-urls", [CALLBACK_LINK]],
    ]);
    assert.equal((await pageState(session)).visibility, "visible");
    assert.equal(serverPid(join(home.path, ".halvi")), dataServer);
    assert.ok(isAlive(dataServer), "the running data server was left alone");
  });
});

// A private session bus: the running instance owns the application's name there, so a launch in the
// same session hands over through the bus even with another data folder.
// It activates no services, so nothing it would start can outlive the test.
async function startSessionBus(folder) {
  const config = join(folder, "session-bus.conf");
  writeFileSync(config, `<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
    "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
    <busconfig><type>session</type><listen>unix:tmpdir=${folder}</listen>
    <policy context="default"><allow send_destination="*" eavesdrop="true"/><allow eavesdrop="true"/><allow own="*"/></policy>
    </busconfig>`);
  const daemon = spawn("dbus-daemon", [`--config-file=${config}`, "--nofork", "--print-address=1"], {
    stdio: ["ignore", "pipe", "ignore"],
  });
  let text = "";
  daemon.stdout.on("data", (chunk) => (text += chunk));
  const address = await waitFor(() => text.includes("\n") && text.trim(), { what: "the session bus" });
  return { address, stop: () => daemon.kill("SIGTERM") };
}

describe("one instance per session bus", () => {
  let home, other, bus, driver, session;

  before(async () => {
    home = temporaryFolder();
    other = temporaryFolder();
    bus = await startSessionBus(other.path);
    const env = shellEnvironment({ home: home.path, extra: { DBUS_SESSION_BUS_ADDRESS: bus.address } });
    driver = await startDriver({ env });
    session = await driver.newSession({ binary: halviBinary, args: ["--automation"] });
    await session.waitForLoad();
  });

  after(async () => {
    await driver?.stop(session);
    bus?.stop();
    home?.remove();
    other?.remove();
  });

  test("a launch with another data folder hands its link over through the bus", async () => {
    await session.executeAsync(`const done = arguments[0];
      window.__links = [];
      window.__HALVI_SHELL__.listen("native-opened-urls", (event) => window.__links.push(event.payload)).then(() => done());`);
    const env = shellEnvironment({ home: other.path, extra: { DBUS_SESSION_BUS_ADDRESS: bus.address } });
    const launch = launchShell({ env, cwd: other.path, args: [CALLBACK_LINK] });
    const ended = await launch.exited;
    assert.equal(ended.code, 0, launch.output.stderr);
    assert.equal(launch.output.stdout, "");
    assert.deepEqual(await waitFor(async () => (await session.execute("return window.__links")).at(0)), [CALLBACK_LINK]);
    assert.equal(existsSync(join(other.path, ".halvi")), false, "the later launch made nothing of its own");
  });
});

describe("the end of the application", () => {
  test("Quit from the menu's key stops both children and removes the pid file", async () => {
    const home = temporaryFolder();
    const driver = await startDriver({ env: shellEnvironment({ home: home.path }) });
    let session;
    try {
      session = await driver.newSession({ binary: halviBinary, args: ["--automation"] });
      await session.waitForLoad();
      const [app] = childPids(driver.child.pid);
      const dataFolder = join(home.path, ".halvi");
      const dataServer = serverPid(dataFolder);
      assert.ok(dataServer && isAlive(dataServer));

      pressKeys(app, "ctrl+q");
      await waitFor(() => !isAlive(app), { what: "the application to end" });
      assert.equal(isAlive(dataServer), false);
      assert.equal(existsSync(join(dataFolder, ".server.pid")), false);
    } finally {
      await driver.stop();
      home.remove();
    }
  });

  test("SIGTERM stops both children, and the next start finds no orphan", async () => {
    const home = temporaryFolder();
    const env = shellEnvironment({ home: home.path });
    const dataFolder = join(home.path, ".halvi");
    try {
      const shell = launchShell({ env, cwd: home.path });
      await waitForWebView(shell.child.pid);
      const dataServer = await waitFor(() => serverPid(dataFolder), { what: "the data server" });
      const children = childPids(shell.child.pid);
      assert.ok(children.includes(dataServer));

      const ended = await stopProcess(shell.child, shell.exited);
      assert.equal(ended.code, 0, shell.output.stderr);
      assert.equal(isAlive(dataServer), false);
      // The web view's processes end by themselves once their parent is gone.
      await waitFor(() => children.every((pid) => !isAlive(pid)), { timeout: 5000, what: "every child to end" });
      assert.equal(existsSync(join(dataFolder, ".server.pid")), false);

      const next = launchShell({ env, cwd: home.path });
      await waitForWebView(next.child.pid);
      await waitFor(() => serverPid(dataFolder), { what: "the next data server" });
      await stopShell(next);
      assert.doesNotMatch(next.output.stdout, new RegExp(`Killing orphaned node-server \\(PID ${dataServer}\\)`));
    } finally {
      home.remove();
    }
  });
});
