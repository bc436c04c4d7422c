// The data export as a real file in the application: the web view's download asks where to save it
// in the native save dialog (answered here with real keys), writes it there, leaves nothing behind
// and puts the export dialog back at its start when the save dialog is cancelled, and tells the
// export dialog when the file could not be written.
import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import { mkdirSync, readdirSync, readFileSync, renameSync, symlinkSync, writeFileSync } from "node:fs";
import { join } from "node:path";
import { after, before, describe, test } from "node:test";
import { childPids, temporaryFolder, waitFor, xKeys } from "./harness.mjs";
import { startApplication } from "./webdriver.mjs";

const keys = xKeys();
after(() => keys.remove());

const EXPORT_NAME = /^halvi-export-\d{4}-\d{2}-\d{2}\.(json|md)$/;
const DIALOG_TITLE = "Save File";

describe("the export download in the application", () => {
  let home, downloads, driver, session, app, call;

  const saveDialogShown = () => {
    try {
      execFileSync("xdotool", ["search", "--all", "--onlyvisible", "--pid", String(app), "--name", `^${DIALOG_TITLE}$`], { stdio: "ignore" });
      return true;
    } catch {
      return false;
    }
  };

  before(async () => {
    home = temporaryFolder();
    downloads = join(home.path, "Exports");
    mkdirSync(downloads, { recursive: true });
    mkdirSync(join(home.path, ".config"), { recursive: true });
    // The save dialog opens in the download folder that the desktop's user-dirs file names.
    writeFileSync(join(home.path, ".config", "user-dirs.dirs"), `XDG_DOWNLOAD_DIR="${downloads}"\n`);
    ({ driver, session, call } = await startApplication({ home: home.path }));
    [app] = childPids(driver.child.pid);
    await waitFor(() => session.execute(`return document.querySelector('.hv-main') !== null`), {
      timeout: 20_000,
      what: "the application frame",
    });
  });

  after(async () => {
    await driver?.stop(session);
    home?.remove();
  });

  const exportDialog = `document.querySelector('[aria-labelledby="export-dialog-title"]')`;

  // Opens the settings panel on Data, then the export dialog with the format chosen, and exports.
  async function startExport(format) {
    await session.execute(`window.dispatchEvent(new CustomEvent("halvi:open-settings"))`);
    await waitFor(
      () => session.execute(`const tab = document.querySelector('[data-settings-section="data"]'); tab?.click(); return tab !== null`),
      { what: "the settings panel's Data tab" },
    );
    await waitFor(
      () =>
        session.execute(`const open = [...document.querySelectorAll('section[aria-label="Data"] button')]
          .find((b) => b.textContent.includes("Export all data")); open?.click(); return open !== undefined`),
      { what: "the Export all data button" },
    );
    await waitFor(() => session.execute(`return ${exportDialog} !== null`), { what: "the export dialog" });
    await session.execute(
      `[...${exportDialog}.querySelectorAll('[role="radio"]')].find((b) => b.textContent.startsWith(${JSON.stringify(format)})).click()`,
    );
    await session.execute(`${exportDialog}.querySelector("[data-export-button]").click()`);
  }

  const exportState = () =>
    session.execute(`const dialog = ${exportDialog};
      return dialog && { button: dialog.querySelector("[data-export-button]").textContent.trim(),
                         error: dialog.querySelector("[data-export-error]")?.textContent ?? null }`);

  async function closePanel() {
    await session.execute(`document.querySelector('[aria-label="Close export dialog"]')?.click()`);
    await session.execute(`document.querySelector('[aria-label="Close settings"]')?.click()`);
    await waitFor(() => session.execute(`return document.querySelector('[aria-labelledby="settings-dialog-title"]') === null`), {
      what: "the settings panel closed",
    });
  }

  test("Save writes the export to the folder of the dialog; Cancel writes nothing", async () => {
    const workspaceId = (await call("GET", "/api/workspaces")).workspaces[0].id;
    const project = (await call("POST", "/api/projects", { workspaceId, name: "Field notes" })).project;
    const captures = [];
    for (const title of ["First note", 'A "quoted" note']) {
      captures.push((await call("POST", "/api/captures", { workspaceId, projectId: project.id, title, status: "ready" })).capture);
    }

    await startExport("JSON");
    await keys.pressOnceShown(app, "alt+c", DIALOG_TITLE);
    await waitFor(() => !saveDialogShown(), { what: "the save dialog closed" });
    // Nothing was saved, so the export dialog is back at its start, with no failure shown.
    const cancelled = await waitFor(
      async () => {
        const now = await exportState();
        return now?.button === "Export" ? now : null;
      },
      { what: "the export dialog back at its start after the cancel" },
    );
    assert.equal(cancelled.error, null);
    await closePanel();
    assert.deepEqual(readdirSync(downloads), []);

    await startExport("JSON");
    await keys.pressOnceShown(app, "alt+s", DIALOG_TITLE);
    const [saved] = await waitFor(
      () => {
        const names = readdirSync(downloads);
        return names.length === 1 && EXPORT_NAME.test(names[0]) && names;
      },
      { what: "the export file in the chosen folder" },
    );
    assert.ok(saved.endsWith(".json"), saved);
    // WebKit writes the file under its own name and renames it once complete.
    const bundle = await waitFor(
      () => {
        try {
          return JSON.parse(readFileSync(join(downloads, saved), "utf8"));
        } catch {
          return null;
        }
      },
      { what: "the whole export file" },
    );
    const ids = (records) => records.map((record) => record.id).sort();
    assert.deepEqual(ids(bundle.projects), [project.id]);
    assert.deepEqual(ids(bundle.captures), ids(captures));
    assert.ok(bundle.workspaces.some((workspace) => workspace.id === workspaceId));
    assert.equal((await exportState()).error, null);
    await closePanel();
  });

  test("a file that cannot be written is told in the export dialog", async () => {
    // The dialog's folder now leads into /proc, which takes no new files, whoever runs the test.
    renameSync(downloads, `${downloads}-before`);
    symlinkSync("/proc", downloads);
    await startExport("Markdown");
    await keys.pressOnceShown(app, "alt+s", DIALOG_TITLE);
    const state = await waitFor(
      async () => {
        const now = await exportState();
        return now?.error ? now : null;
      },
      { what: "the failure in the export dialog" },
    );
    assert.equal(state.button, "Retry");
    assert.match(state.error, /^Could not save halvi-export-\d{4}-\d{2}-\d{2}\.md: ./);
    await closePanel();
  });
});
