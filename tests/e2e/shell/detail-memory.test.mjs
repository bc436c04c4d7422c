// Note details opened and closed again and again in the real application (WebKitGTK) under Xvfb, as
// the page itself opens them (through the address) and closes them (Escape): after a warm-up and a
// few hundred cycles, no editor is left undestroyed, and once the page has been still a moment
// every one has been collected, counted through the page's census of editors. Left to its own
// schedule, WebKit's collector held dozens of closed details, with their DOM, for as long as the
// page stayed open.
import assert from "node:assert/strict";
import { after, before, describe, test } from "node:test";
import { temporaryFolder, waitFor } from "./harness.mjs";
import { startApplication } from "./webdriver.mjs";

const NOTES = 20;
const WARM_UP = 20;
const CYCLES = 200;
// The shell's web-process module collects 2 s after the page last changed its address or sent a
// request, up to 5 s later if the page is busy; WebKit's own collector, with the page still, took
// 17 s or longer.
const COLLECTED_WITHIN_MS = 12_000;

function noteText(i) {
  return [
    `# Heading ${i}`,
    "Some text **bold** and _it_.",
    "- one\n- two\n  - nested",
    "```js\nconst x = " + i + ";\n```",
    `> [!NOTE]\n> A callout ${i}`,
    `More words ${"lorem ipsum ".repeat(30)}`,
  ].join("\n\n");
}

describe("note details opened and closed many times", () => {
  let home, driver, session, call;
  const ids = [];

  before(async () => {
    home = temporaryFolder();
    ({ driver, session, call } = await startApplication({ home: home.path }));
    const workspaceId = (await call("GET", "/api/workspaces")).workspaces[0].id;
    const projectId = (await call("POST", "/api/projects", { workspaceId, name: "Notes" })).project.id;
    for (let i = 0; i < NOTES; i++) {
      ids.push((await call("POST", "/api/captures", { workspaceId, projectId, status: "ready", title: `Note ${i}`, notes: noteText(i) })).capture.id);
    }
    await call("PUT", "/api/board-positions", {
      assignments: ids.map((id, i) => ({ type: "capture", id, column: i % 3, fi: `a${String(i).padStart(3, "0")}1` })),
    });
    await session.openBoard(projectId);
    await waitFor(() => session.execute(`return !!document.querySelector("[data-card-id]")`), { timeout: 20000, what: "the board's cards" });
  });

  after(async () => {
    await driver?.stop(session);
    home?.remove();
  });

  const census = () => session.execute(`return { ...window.__halviEditors }`);

  async function openAndClose(id) {
    await session.execute(`const u = new URL(location.href);
      u.searchParams.set("capture", arguments[0]);
      history.pushState(history.state, "", u);
      dispatchEvent(new PopStateEvent("popstate", { state: history.state }));`, [id]);
    await waitFor(() => session.execute(`return !!document.querySelector("[data-detail-phase=open] .ProseMirror")`), { timeout: 20000, interval: 20, what: "the note's editor" });
    await session.execute(`document.activeElement?.blur?.();
      document.dispatchEvent(new KeyboardEvent("keydown", { key: "Escape", bubbles: true }));`);
    await waitFor(() => session.execute(`return !document.querySelector("[data-detail-phase]")`), { timeout: 20000, interval: 20, what: "the detail to close" });
  }

  test("leave no editor behind", { timeout: 30 * 60_000 }, async () => {
    for (let i = 0; i < WARM_UP; i++) await openAndClose(ids[i % NOTES]);
    for (let i = 0; i < CYCLES; i++) await openAndClose(ids[i % NOTES]);
    await waitFor(async () => (await census()).live === 0, { what: "every editor destroyed" });
    // The page does nothing more: what collects the closed details is the quiet after the last.
    let left;
    try {
      await waitFor(async () => (left = (await census()).uncollected) === 0, { timeout: COLLECTED_WITHIN_MS, interval: 500, what: "the editors collected" });
    } catch {
      assert.fail(`${left} of ${WARM_UP + CYCLES} editors still held ${COLLECTED_WITHIN_MS / 1000} s after their details closed`);
    }
    assert.deepEqual(await census(), { live: 0, uncollected: 0 });
  });
});
