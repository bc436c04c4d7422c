// A data server that ends while the application runs, in the real application under Xvfb: the shell
// reaps it (no zombie stays) and says so in its log, starts no other, and the open window keeps its
// screen and says in the page's own words that a change could not be saved, never the engine's.
import assert from "node:assert/strict";
import { readFileSync } from "node:fs";
import { join } from "node:path";
import { after, before, describe, test } from "node:test";
import { temporaryFolder, waitFor } from "./harness.mjs";
import { screenshot } from "./screen.mjs";
import { startApplication } from "./webdriver.mjs";

const END = "\uE010";

// The process's state letter, or null once it is gone (reaped); "Z" while it is a zombie.
function processState(pid) {
  try {
    const stat = readFileSync(`/proc/${pid}/stat`, "utf8");
    return stat.slice(stat.lastIndexOf(")") + 2, stat.lastIndexOf(")") + 3);
  } catch {
    return null;
  }
}

// The number of distinct colours in a rectangle of the screen: text has dozens, a flat box one or two.
function colours(screen, { x, y, width, height }) {
  const seen = new Set();
  for (let j = Math.round(y); j < y + height; j += 1) for (let i = Math.round(x); i < x + width; i += 1) seen.add(screen.pixel(i, j).join());
  return seen.size;
}

describe("a data server that ends while the application runs", () => {
  let home, driver, session, api, pageOrigin;

  before(async () => {
    home = temporaryFolder();
    ({ driver, session, api } = await startApplication({ home: home.path }));
    pageOrigin = String(await session.url()).split(/[?#]/)[0].replace(/\/$/, "");
  });

  after(async () => {
    await driver?.stop(session);
    home?.remove();
  });

  test("is reaped and logged, and a save then says so in the page's words", async () => {
    const note = (await (await fetch(`${api}/api/captures`, {
      method: "POST",
      headers: { "content-type": "application/json" },
      body: JSON.stringify({ title: "Field notes", notes: "Day one" }),
    })).json()).capture;
    const title = "form[aria-label='Capture detail'] input[name=title]";
    await session.navigate(`${pageOrigin}/?capture=${note.id}`);
    await waitFor(() => session.execute(`return !!document.querySelector(arguments[0])`, [title]), { timeout: 20000, what: "the note's detail" });

    const pid = Number(readFileSync(join(home.path, ".halvi", ".server.pid"), "utf8"));
    assert.equal(processState(pid) !== null && processState(pid) !== "Z", true, "the data server runs");
    process.kill(pid, "SIGKILL");
    await waitFor(() => processState(pid) === null, { what: "the ended data server reaped, no zombie left" }).catch((error) => {
      throw new Error(`${error.message}: state ${processState(pid)}`);
    });
    await waitFor(() => driver.output.text.includes(`Warning: The data server (PID ${pid}) was killed by signal 9; it is not restarted`),
      { what: "the shell's log line" });
    assert.equal(await fetch(`${api}/api/health`).then(() => "answered", () => "no answer"), "no answer", "no other server on its port");

    const field = await session.findElement(title);
    await session.clickElement(field);
    await session.sendKeys(field, `${END} kept`);
    const status = '[role="status"][data-save-state="error"]';
    await waitFor(() => session.execute(`return !!document.querySelector(arguments[0])`, [status]), { timeout: 20000, what: "the save's failure" });
    assert.equal(await session.execute(`return document.querySelector(arguments[0]).textContent`, [status]), "Could not save capture changes.");
    assert.doesNotMatch(await session.execute("return document.body.innerText"), /Load failed|Failed to fetch|NetworkError/);

    // On the screen: the status line's text painted, and the note's detail still there around it.
    const box = await session.execute(`const r = document.querySelector(arguments[0]).getBoundingClientRect();
      return { x: r.x, y: r.y, width: r.width, height: r.height, chrome: outerHeight - innerHeight, left: screenX, top: screenY }`, [status]);
    await waitFor(() => {
      const screen = screenshot();
      const origin = { x: box.left, y: box.top + box.chrome };
      return colours(screen, { x: origin.x + box.x, y: origin.y + box.y, width: Math.min(box.width, 400), height: box.height }) > 8;
    }, { what: "the status line painted" }).finally(() => screenshot().save("data-server-ended.png"));

    // Back on the screen below, the captures read before stay shown, painted.
    await session.execute(`document.querySelector('[data-detail-phase] button[aria-label="Close"]').click()`);
    await waitFor(() => session.execute(`return !document.querySelector("[data-detail-phase]")`), { what: "the overlay closed" });
    const card = await waitFor(() => session.execute(`const card = document.querySelector("[data-card-id=" + JSON.stringify(arguments[0]) + "]");
      const r = card?.getBoundingClientRect();
      return r && r.width > 0 ? { x: r.x, y: r.y, width: r.width, height: r.height } : null;`, [note.id]), { what: "the note's card" });
    await waitFor(() => {
      const screen = screenshot();
      return colours(screen, { x: box.left + card.x, y: box.top + box.chrome + card.y, width: card.width, height: card.height }) > 8;
    }, { what: "the card painted" }).finally(() => screenshot().save("data-server-ended-feed.png"));
  });
});
