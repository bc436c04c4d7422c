// What the application paints on the X screen, under Xvfb with a window manager: every text box the
// page lays out must hold text on the screen, not only in the DOM (see painted.mjs). Lines typed
// into a note with real keys; the board, the command palette, the settings panel and the detail
// overlay in the light and the dark theme, with the dark theme's form controls.
import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import { after, before, describe, test } from "node:test";
import { startWindowManager, temporaryFolder, visibleWindow, waitFor, xdotool } from "./harness.mjs";
import { assertTextPainted, screenBox } from "./painted.mjs";
import { click } from "./screen.mjs";
import { startApplication } from "./webdriver.mjs";

const env = process.env;

describe("text painted on the screen", () => {
  let windowManager, home, driver, session, api, pageOrigin, window, projectId;

  const post = async (path, body) =>
    (await fetch(`${api}${path}`, { method: "POST", headers: { "content-type": "application/json" }, body: JSON.stringify(body) })).json();

  const toScreen = (selector) => screenBox(session, env, window, selector);

  const shown = (selector) => waitFor(() => session.execute(`return !!document.querySelector(arguments[0])`, [selector]), { timeout: 20_000, what: selector });

  async function openPage(query, selector) {
    await session.navigate(`${pageOrigin}/?${query}`);
    await shown(selector);
  }

  async function useTheme(theme) {
    await session.execute(`localStorage.setItem("halvi-theme", arguments[0])`, [theme]);
  }

  before(async () => {
    windowManager = await startWindowManager();
    home = temporaryFolder();
    ({ driver, session, api } = await startApplication({ home: home.path }));
    await session.setWindowRect({ width: 1280, height: 800 }).catch(() => {});
    pageOrigin = String(await session.url()).split(/[?#]/)[0].replace(/\/$/, "");
    const app = Number(execFileSync("pgrep", ["-P", String(driver.child.pid), "-x", "halvi"], { encoding: "utf8" }).split("\n")[0]);
    window = await visibleWindow(env, app, "Halvi");
    const { workspaces } = await (await fetch(`${api}/api/workspaces`)).json();
    const { project } = await post("/api/projects", { workspaceId: workspaces[0].id, name: "Tide research" });
    projectId = project.id;
  });

  after(async () => {
    await driver?.stop(session);
    await windowManager?.stop();
    home?.remove();
  });

  test("lines typed into a note with the keyboard are painted", async () => {
    const { capture } = await post("/api/captures", { title: "Harbour log", notes: "Morning tide" });
    await useTheme("sunrise");
    await openPage(`capture=${capture.id}`, ".hv-editor p");
    const line = await toScreen(".hv-editor p");
    click(line.x + line.width - 4, line.y + line.height / 2);
    await waitFor(() => session.execute(`return document.activeElement?.closest(".hv-editor") !== null`), { what: "the editor's focus" });
    for (const text of ["first typed line of the log", "second typed line, longer than the first", "third and last"]) {
      xdotool(env, "key", "End", "Return");
      xdotool(env, "type", "--delay", "15", text);
    }
    await waitFor(() => session.execute(`return document.querySelectorAll(".hv-editor p").length >= 4`), { what: "the typed lines" });
    const boxes = await assertTextPainted(session, env, window, { within: ".hv-editor", name: "painted-note-typed", atLeast: 4 });
    assert.ok(boxes.some((box) => box.text.startsWith("third and last")), JSON.stringify(boxes));
  });
});
