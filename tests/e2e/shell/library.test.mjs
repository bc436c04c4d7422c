// The library's files among the desktop's programs, in the real application on a private session
// bus: a library file is shown by a file manager of the tests over FileManager1 (or, without one,
// its folder opens), opened with the application a test mimeapps.list chooses, dropped sources go to
// the freedesktop Trash under counted names, and the Storage section moves the library through the
// native folder picker.
import assert from "node:assert/strict";
import { spawn } from "node:child_process";
import { existsSync, mkdirSync, readFileSync, writeFileSync } from "node:fs";
import { join } from "node:path";
import { after, before, describe, test } from "node:test";
import { pathToFileURL } from "node:url";
import {
  buildTool,
  childPids,
  halviBinary,
  installRecorder,
  shellEnvironment,
  startSessionBus,
  temporaryFolder,
  waitFor,
  xKeys,
} from "./harness.mjs";
import { startDriver } from "./webdriver.mjs";

const fileManagerTool = buildTool("fake-file-manager.c", ["gio-2.0"]);
const keys = xKeys();
after(() => {
  fileManagerTool.remove();
  keys.remove();
});

const uriOf = (path) => pathToFileURL(path).href;
const linesOf = (file) => (existsSync(file) ? readFileSync(file, "utf8").split("\n").filter(Boolean) : []);

async function startFileManager(env, record) {
  const child = spawn(fileManagerTool.binary, [record], { env, stdio: ["ignore", "pipe", "inherit"] });
  let text = "";
  child.stdout.on("data", (chunk) => (text += chunk));
  await waitFor(() => text.includes("ready"), { what: "the test's file manager on the bus" });
  const exited = new Promise((resolve) => child.once("exit", resolve));
  return { stop: () => (child.kill("SIGTERM"), exited) };
}

describe("library files in the application", () => {
  let home, bus, env, driver, session, app, fileManager, shown, opened, library;

  before(async () => {
    home = temporaryFolder();
    bus = await startSessionBus();
    shown = join(home.path, "shown.txt");
    opened = join(home.path, "opened.txt");
    // The default application for text files and folders.
    installRecorder(home.path, opened, { field: "%f", types: ["text/plain", "inode/directory"] });
    library = join(home.path, "Documents", "Halvi");
    mkdirSync(join(library, "My Workspace", "Reading List"), { recursive: true });
    writeFileSync(join(library, "My Workspace", "Reading List", "notes 1.txt"), "notes");
    env = shellEnvironment({ home: home.path, extra: { DBUS_SESSION_BUS_ADDRESS: bus.address } });
    fileManager = await startFileManager(env, shown);
    driver = await startDriver({ env });
    session = await driver.newSession({ binary: halviBinary, args: ["--automation"] });
    await session.waitForLoad();
    [app] = childPids(driver.child.pid);
  });

  after(async () => {
    await driver?.stop(session);
    await fileManager?.stop();
    bus?.stop();
    home?.remove();
  });

  test("reveal asks the file manager to show the file; without one, the file's folder opens", async () => {
    const file = join(library, "My Workspace", "Reading List", "notes 1.txt");
    assert.deepEqual(await session.invoke("reveal_library_file", { libraryPath: "My Workspace/Reading List/notes 1.txt" }), {
      value: null,
    });
    assert.deepEqual(linesOf(shown), [`ShowItems ${uriOf(file)}`]);

    assert.deepEqual(await session.invoke("reveal_library_file", { libraryPath: "../shown.txt" }), {
      error: "Path traversal detected: '..' not allowed in library paths",
    });
    assert.deepEqual(await session.invoke("reveal_library_file", { libraryPath: "My Workspace/gone.pdf" }), {
      error: "File not found: My Workspace/gone.pdf",
    });

    await fileManager.stop();
    fileManager = null;
    assert.deepEqual(await session.invoke("reveal_library_file", { libraryPath: "My Workspace/Reading List/notes 1.txt" }), {
      value: null,
    });
    await waitFor(() => linesOf(opened).includes(join(library, "My Workspace", "Reading List")), {
      what: "the folder opened with the default application",
    });
    assert.equal(linesOf(shown).length, 1, "no file manager was there to ask");
  });

  test("open hands the file to the application mimeapps.list chooses for its type", async () => {
    const file = join(library, "My Workspace", "Reading List", "notes 1.txt");
    assert.deepEqual(await session.invoke("open_library_file", { libraryPath: "My Workspace/Reading List/notes 1.txt" }), {
      value: null,
    });
    await waitFor(() => linesOf(opened).includes(file), { what: "the recorder to get the file" });
    assert.deepEqual(await session.invoke("open_library_file", { libraryPath: "/etc/hostname" }), {
      error: "Absolute paths not allowed for library paths",
    });
  });

  test("trash moves dropped files into the freedesktop Trash with their records, under counted names", async () => {
    const trash = join(home.path, ".local/share/Trash");
    mkdirSync(join(trash, "files"), { recursive: true });
    mkdirSync(join(trash, "info"), { recursive: true });
    writeFileSync(join(trash, "files", "report.pdf"), "older");
    const dropped = [join(home.path, "Downloads", "report.pdf"), join(home.path, "Desktop", "report.pdf")];
    for (const path of dropped) {
      mkdirSync(join(path, ".."), { recursive: true });
      writeFileSync(path, path);
    }

    assert.deepEqual(await session.invoke("trash_files", { paths: dropped }), { value: 2 });
    for (const [index, path] of dropped.entries()) {
      const name = `report ${index + 1}.pdf`;
      assert.equal(existsSync(path), false);
      assert.equal(readFileSync(join(trash, "files", name), "utf8"), path);
      assert.match(
        readFileSync(join(trash, "info", `${name}.trashinfo`), "utf8"),
        new RegExp(`^\\[Trash Info\\]\nPath=${path}\nDeletionDate=\\d{4}-\\d\\d-\\d\\dT\\d\\d:\\d\\d:\\d\\d\n$`),
      );
    }
    assert.equal(readFileSync(join(trash, "files", "report.pdf"), "utf8"), "older");

    for (const [path, refusal] of [
      [library, "Cannot trash the library folder"],
      [join(home.path, ".halvi"), "Cannot trash Halvi's data folder"],
      [join(home.path, "Documents"), "Cannot trash a folder that holds the library folder"],
      [home.path, "Cannot trash the home folder"],
    ]) {
      assert.deepEqual(await session.invoke("trash_files", { paths: [path] }), { error: `${refusal}: "${path}"` });
      assert.ok(existsSync(path), path);
    }
  });

  test("the Storage section shows the library folder and moves it to the folder chosen in the picker", async () => {
    const section = `document.querySelector('section[aria-label="Storage"]')`;
    await waitFor(() => session.execute(`return document.querySelector('.hv-main') !== null`), {
      timeout: 20_000,
      what: "the application frame",
    });
    await session.execute(`window.dispatchEvent(new CustomEvent("halvi:open-settings"))`);
    // The panel opens on Appearance; its Storage tab shows the section.
    await waitFor(
      () => session.execute(`const tab = document.querySelector('[data-settings-section="storage"]'); tab?.click(); return tab !== null`),
      { what: "the settings panel's Storage tab" },
    );
    const pathShown = () => session.execute(`return ${section}?.querySelector("[data-library-path]")?.textContent ?? null`);
    await waitFor(async () => (await pathShown()) === library, { what: "the library folder in the Storage section" });

    // The path button opens the library folder itself.
    await session.execute(`${section}.querySelector("[data-library-path]").click()`);
    await waitFor(() => linesOf(opened).includes(library), { what: "the library folder opened" });

    const clickButton = (label) =>
      session.execute(`[...${section}.querySelectorAll("button")].find((b) => b.textContent.trim() === ${JSON.stringify(label)}).click()`);
    await clickButton("Choose location...");
    // The picker opens in the home folder; Select with nothing selected takes the folder shown.
    await keys.pressOnceShown(app, "alt+s", "Choose where to create the Halvi folder");

    const moved = join(home.path, "Halvi");
    await waitFor(
      () => session.execute(`return [...${section}.querySelectorAll("button")].some((b) => b.textContent.trim() === "Restart now")`),
      { what: "the restart offer" },
    );
    assert.equal(await pathShown(), moved);
    assert.equal(await session.execute(`return ${section}.textContent.includes("Restart required to use new location")`), true);
    assert.equal(readFileSync(join(moved, "My Workspace", "Reading List", "notes 1.txt"), "utf8"), "notes");
    assert.equal(existsSync(join(library, "My Workspace")), false);
    assert.deepEqual(JSON.parse(readFileSync(join(home.path, ".halvi", "config.json"), "utf8")), { vault_path: moved });
    assert.deepEqual(await session.invoke("get_vault_path"), { value: moved });
  });
});
