// What the application paints on the X screen, under Xvfb with a window manager: every text box the
// page lays out must hold text on the screen, not only in the DOM (see painted.mjs). Lines typed
// into a note with real keys; the board, the command palette, the settings panel and the detail
// overlay in the light and the dark theme, with the dark theme's form controls; the quick-capture card.
import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import { after, before, describe, test } from "node:test";
import { clientStarted, startProgram, startWindowManager, temporaryFolder, visibleWindow, waitFor, xdotool } from "./harness.mjs";
import { assertTextPainted, screenBox } from "./painted.mjs";
import { click } from "./screen.mjs";
import { startApplication } from "./webdriver.mjs";

const env = process.env;

describe("text painted on the screen", () => {
  let windowManager, home, driver, session, call, pageOrigin, window, workspaceId, projectId;

  const toScreen = (selector) => screenBox(session, env, window, selector);

  const shown = (selector) => waitFor(() => session.execute(`return !!document.querySelector(arguments[0])`, [selector]), { timeout: 20_000, what: selector });

  async function openPage(query, selector) {
    await session.navigate(`${pageOrigin}/?${query}`);
    await shown(selector);
  }

  async function useTheme(theme) {
    await session.execute(`localStorage.setItem("halvi-theme", arguments[0])`, [theme]);
  }

  // A project of a few placed captures, and a note with a task list, made once.
  let taskNote;
  async function seedBoard() {
    if (taskNote) return;
    const ids = [];
    for (const [title, notes] of [["Spring tides", "Highest in March"], ["Neap tides", "Half a week later"], ["Harbour chart", "Soundings in metres"],
      ["Moon phases", "Full and new"], ["Tide gauge", "Read at noon"], ["Storm surge", "Wind from the west"]]) {
      ids.push((await call("POST", "/api/captures", { workspaceId, projectId, status: "ready", title, notes })).capture.id);
    }
    await call("PUT", "/api/board-positions", { assignments: ids.map((id, i) => ({ type: "capture", id, column: i % 3, fi: `a${i}` })) });
    taskNote = (await call("POST", "/api/captures", { workspaceId, title: "Checklist", notes: "Before the survey:\n\n- [ ] charge the gauge\n- [x] print the tables" })).capture.id;
  }

  before(async () => {
    windowManager = await startWindowManager();
    home = temporaryFolder();
    ({ driver, session, call } = await startApplication({ home: home.path, windowRect: { width: 1280, height: 800 } }));
    pageOrigin = String(await session.url()).split(/[?#]/)[0].replace(/\/$/, "");
    const app = Number(execFileSync("pgrep", ["-P", String(driver.child.pid), "-x", "halvi"], { encoding: "utf8" }).split("\n")[0]);
    window = await visibleWindow(env, app, "Halvi");
    const { workspaces } = await call("GET", "/api/workspaces");
    workspaceId = workspaces[0].id;
    const { project } = await call("POST", "/api/projects", { workspaceId, name: "Tide research" });
    projectId = project.id;
  });

  after(async () => {
    await driver?.stop(session);
    await windowManager?.stop();
    home?.remove();
  });

  test("lines typed into a note with the keyboard are painted", async () => {
    const { capture } = await call("POST", "/api/captures", { title: "Harbour log", notes: "Morning tide" });
    await useTheme("sunrise");
    await openPage(`capture=${capture.id}`, ".hv-editor p");
    const line = await toScreen(".hv-editor p");
    click(line.x + line.width - 4, line.y + line.height / 2);
    await waitFor(() => session.execute(`return document.activeElement?.closest(".hv-editor") !== null`), { what: "the editor's focus" });
    for (const text of ["first typed line of the log", "second typed line, longer than the first", "third and last"]) {
      xdotool(env, "key", "End", "Return");
      xdotool(env, "type", "--delay", "15", text);
    }
    await waitFor(() => session.execute(`return document.querySelector(".hv-editor").textContent.endsWith("third and last")`), { what: "the typed lines" });
    const boxes = await assertTextPainted(session, env, window, {
      within: ".hv-editor",
      name: "painted-note-typed",
      shows: (found) => found.some((box) => box.text === "third and last"),
    });
    assert.deepEqual(
      boxes.map((box) => box.text),
      ["Morning tide", "first typed line of the log", "second typed line, longer than the first", "third and last"],
    );
  });

  // Each screen in each theme: the page is opened afresh, as a start with the stored theme would.
  for (const theme of ["sunrise", "sunset"]) {
    test(`the board, the palette, the settings panel and the detail overlay are painted in ${theme}`, async () => {
      await seedBoard();
      await useTheme(theme);
      await session.openBoard(projectId);
      await waitFor(() => session.execute(`return document.querySelectorAll(".hv-board-card").length >= 6`), { timeout: 20_000, what: "the board's cards" });
      assert.equal(await session.execute(`return document.documentElement.dataset.theme`), theme);
      // The capture bar's project select is among the boxes, drawn by the engine as a form control.
      await assertTextPainted(session, env, window, {
        name: `painted-board-${theme}`,
        atLeast: 20,
        shows: (boxes) => boxes.some((box) => box.tag === "select") && boxes.some((box) => box.text === "Storm surge"),
      });

      xdotool(env, "key", "ctrl+k");
      await shown(`[aria-label="Command palette"] [cmdk-item]`);
      await assertTextPainted(session, env, window, { within: `[aria-label="Command palette"]`, name: `painted-palette-${theme}`, atLeast: 5 });
      xdotool(env, "key", "Escape");
      await waitFor(async () => !(await session.execute(`return !!document.querySelector('[aria-label="Command palette"]')`)), { what: "the palette to close" });

      await session.execute(`window.dispatchEvent(new CustomEvent("halvi:open-settings"))`);
      const settings = `[role=dialog][aria-labelledby=settings-dialog-title]`;
      await shown(`${settings} [data-settings-section]`);
      await assertTextPainted(session, env, window, {
        within: settings,
        name: `painted-settings-${theme}`,
        atLeast: 8,
        shows: (boxes) => boxes.some((box) => box.text === "Settings"),
      });
      await session.clickElement(await session.findElement(`${settings} [data-settings-section=ai-enrichment]`));
      await waitFor(() => session.execute(`return document.querySelector(arguments[0] + " [data-settings-section=ai-enrichment]").getAttribute("aria-current") === "page"`, [settings]), { what: "the AI section" });
      await assertTextPainted(session, env, window, {
        within: settings,
        name: `painted-settings-ai-${theme}`,
        atLeast: 8,
        shows: (boxes) => boxes.some((box) => box.text.startsWith("Local LLM auto-summaries")),
      });
      xdotool(env, "key", "Escape");
      await waitFor(async () => !(await session.execute(`return !!document.querySelector(arguments[0])`, [settings])), { what: "the settings to close" });

      await openPage(`capture=${taskNote}`, `.hv-editor input[type=checkbox]`);
      // The detail fades in over the board; the task list's checkboxes are among its boxes.
      await assertTextPainted(session, env, window, {
        name: `painted-detail-${theme}`,
        atLeast: 10,
        shows: (boxes) => boxes.filter((box) => box.tag === "input" && box.text.startsWith("Task item checkbox")).length === 2 && boxes.some((box) => box.text === "charge the gauge"),
      });
    });
  }
});

// A shown window of the process with this title, or null.
function shownWindowOf(pid, title) {
  try {
    return xdotool(env, "search", "--all", "--onlyvisible", "--pid", String(pid), "--name", `^${title}$`).split("\n")[0] || null;
  } catch {
    return null; // xdotool fails while nothing matches
  }
}

// The card of the quick-capture window as the first press shows it, read from that window's own page,
// with a window manager, without and with a compositor (which decides how the window is drawn).
describe("the quick-capture card painted on the screen", () => {
  for (const composited of [false, true]) {
    test(`its texts are on the screen ${composited ? "with" : "without"} a compositor`, async () => {
      const windowManager = await startWindowManager();
      const compositor = composited ? await startProgram("xcompmgr", [], { ready: () => clientStarted("xcompmgr") }) : null;
      const home = temporaryFolder();
      let driver, session;
      try {
        ({ driver, session } = await startApplication({ home: home.path }));
        const app = Number(execFileSync("pgrep", ["-P", String(driver.child.pid), "-x", "halvi"], { encoding: "utf8" }).split("\n")[0]);
        const main = await session.windowHandle();
        xdotool(env, "key", "ctrl+shift+space");
        const quick = await visibleWindow(env, app, "Quick Capture");
        const handles = await waitFor(async () => {
          const all = await session.windowHandles();
          return all.length > 1 && all;
        }, { what: "the quick-capture page among the session's windows" });
        await session.switchToWindow(handles.find((handle) => handle !== main));
        const shows = (boxes) => boxes.some((box) => box.text === "Save to Inbox");
        const name = `painted-quick-capture${composited ? "-composited" : ""}`;
        await assertTextPainted(session, env, quick, { name, atLeast: 8, shows });
        // Hidden and shown again, the window is drawn anew from what WebKit holds of the page, while the
        // page itself changes only its field (cleared by the press).
        await waitFor(() => session.execute(`return document.activeElement?.tagName === "INPUT"`), { what: "the field's focus" });
        xdotool(env, "key", "Escape");
        await waitFor(() => shownWindowOf(app, "Quick Capture") === null, { what: "Escape to hide the window" });
        xdotool(env, "key", "ctrl+shift+space");
        const again = await visibleWindow(env, app, "Quick Capture");
        await assertTextPainted(session, env, again, { name: `${name}-again`, atLeast: 8, shows });
      } finally {
        await driver?.stop(session);
        await compositor?.stop();
        await windowManager.stop();
        home.remove();
      }
    });
  }
});
