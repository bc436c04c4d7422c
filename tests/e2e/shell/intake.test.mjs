// Capture intake inside the real application: files opened with a second launch become inbox
// captures and, with the default file-drop setting, only the imported ones go to the Trash; a file
// dragged onto the window from another application keeps its own name, and its source goes too.
import assert from "node:assert/strict";
import { execFileSync, spawn } from "node:child_process";
import { existsSync, mkdirSync, readdirSync, writeFileSync } from "node:fs";
import { join } from "node:path";
import { createInterface } from "node:readline";
import { after, before, describe, test } from "node:test";
import { buildTool, childPids, launchShell, shellEnvironment, sleep, temporaryFolder, visibleWindow, waitFor, windowGeometry, xdotool } from "./harness.mjs";
import { startApplication } from "./webdriver.mjs";

const dragSource = buildTool("drag-source.c", ["gtk+-3.0"]);
after(() => dragSource.remove());

describe("capture intake in the application", () => {
  let home, env, driver, session, api;

  before(async () => {
    home = temporaryFolder();
    env = shellEnvironment({ home: home.path });
    ({ driver, session, api } = await startApplication({ home: home.path, windowRect: { x: 0, y: 0, width: 1200, height: 760 } }));
    await waitFor(() => session.execute(`return document.querySelector('.hv-main') !== null`), { timeout: 30_000, what: "the application frame" });
  });

  after(async () => {
    await driver?.stop(session);
    home?.remove();
  });

  const captures = async () => (await (await fetch(`${api}/api/captures?limit=200`)).json()).captures;
  const trashed = () => {
    const folder = join(home.path, ".local/share/Trash/files");
    return existsSync(folder) ? readdirSync(folder).sort() : [];
  };

  test("three files opened with a second launch, one of them not a file to read: two inbox captures, two sources in the Trash", async () => {
    const folder = join(home.path, "Downloads");
    mkdirSync(folder);
    writeFileSync(join(folder, "Quarterly report.pdf"), "%PDF-1.4\n");
    writeFileSync(join(folder, "Reading list.txt"), "one\ntwo\n");
    // A named pipe is no regular file: the data server refuses to import it.
    execFileSync("mkfifo", [join(folder, "Stream.txt")]);

    const launch = launchShell({ env, cwd: folder, args: ["Quarterly report.pdf", "Stream.txt", "Reading list.txt"] });
    const ended = await Promise.race([launch.exited, sleep(20_000).then(() => null)]);
    if (!ended) launch.child.kill("SIGKILL");
    assert.equal(ended?.code, 0, launch.output.stderr);

    await waitFor(
      () => session.execute(`return [...document.querySelectorAll("[data-sonner-toast]")].some((t) => t.textContent.includes("2 files saved to inbox"))`),
      { timeout: 20_000, what: "the toast" },
    );
    assert.equal(await session.execute(`return document.querySelector("[data-inbox-shown]")?.getAttribute("data-inbox-shown")`), "true");
    const made = (await captures()).filter((c) => c.source === "file");
    assert.deepEqual(made.map((c) => [c.fileName, c.status]).sort(), [
      ["Quarterly report.pdf", "inbox"],
      ["Reading list.txt", "inbox"],
    ]);
    await waitFor(() => trashed().length === 2, { what: "the two sources in the Trash" });
    assert.deepEqual(trashed(), ["Quarterly report.pdf", "Reading list.txt"]);
    assert.deepEqual(readdirSync(folder), ["Stream.txt"]);
  });

  test("a file dragged onto the window from another application keeps its name, and its source goes to the Trash", async () => {
    const source = join(home.path, "Drafts", "Field notes.txt");
    mkdirSync(join(home.path, "Drafts"));
    writeFileSync(source, "notes from the field\n");
    const [app] = childPids(driver.child.pid);
    const main = windowGeometry(env, await visibleWindow(env, app, "Halvi"));
    const target = { x: main.x + Math.round(main.width * 0.6), y: main.y + Math.round(main.height * 0.5) };

    const offer = spawn(dragSource.binary, [source, "1500", "100"], { env, stdio: ["ignore", "pipe", "inherit"] });
    try {
      await new Promise((resolve, reject) => {
        createInterface({ input: offer.stdout }).once("line", resolve);
        offer.once("exit", () => reject(new Error("the drag source ended")));
      });
      const box = windowGeometry(env, await visibleWindow(env, offer.pid, "Drag source"));
      const from = { x: box.x + 60, y: box.y + 60 };

      // A drag as a hand makes it: press, a few steps past the drag threshold, across, and release
      // once the window under the pointer has had its motion.
      xdotool(env, "mousemove", "--sync", String(from.x), String(from.y));
      xdotool(env, "mousedown", "1");
      for (let step = 1; step <= 4; step += 1) {
        xdotool(env, "mousemove", "--sync", String(from.x - step * 8), String(from.y + step * 4));
        await sleep(60);
      }
      for (let step = 1; step <= 10; step += 1) {
        const x = Math.round(from.x + ((target.x - from.x) * step) / 10);
        const y = Math.round(from.y + ((target.y - from.y) * step) / 10);
        xdotool(env, "mousemove", "--sync", String(x), String(y));
        await sleep(60);
      }
      await waitFor(() => session.execute(`return document.querySelector(".hv-board-group-file-drop, [data-testid=drop-overlay]") !== null`), {
        what: "the window to show the drag",
      }).catch(() => {});
      xdotool(env, "mouseup", "1");

      const made = await waitFor(async () => (await captures()).find((c) => c.fileName === "Field notes.txt"), {
        timeout: 20_000,
        what: "the dropped file's capture",
      });
      assert.equal(made.title, "Field notes");
      assert.equal(made.source, "file");
      await waitFor(() => trashed().includes("Field notes.txt"), { what: "the dropped source in the Trash" });
      assert.equal(existsSync(source), false);
    } finally {
      offer.kill("SIGTERM");
    }
  });
});
