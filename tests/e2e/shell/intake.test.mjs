// Capture intake inside the real application: files opened with a second launch become inbox
// captures and, with the default file-drop setting, only the imported ones go to the Trash.
import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import { existsSync, mkdirSync, readdirSync, writeFileSync } from "node:fs";
import { join } from "node:path";
import { after, before, describe, test } from "node:test";
import { halviBinary, launchShell, shellEnvironment, sleep, temporaryFolder, waitFor } from "./harness.mjs";
import { startDriver } from "./webdriver.mjs";

describe("capture intake in the application", () => {
  let home, env, driver, session, api;

  before(async () => {
    home = temporaryFolder();
    env = shellEnvironment({ home: home.path });
    driver = await startDriver({ env });
    session = await driver.newSession({ binary: halviBinary, args: ["--automation"] });
    await session.setWindowRect({ x: 0, y: 0, width: 1200, height: 760 }).catch(() => {});
    const port = await session.invoke("get_api_port");
    assert.equal(port.error, undefined, port.error);
    api = `http://127.0.0.1:${port.value}`;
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
});
