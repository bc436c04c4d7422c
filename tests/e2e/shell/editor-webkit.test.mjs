// The note editor's test page (tests/e2e/web/fixtures/editor) in WebKitGTK, the engine the shell shows
// the web UI with, driven by WebKitWebDriver through WebKitGTK's own MiniBrowser: the note's Markdown
// in and out, typing (signs typed as text included), the slash menu and a code block's language picker
// give what they give in Chromium.
import assert from "node:assert/strict";
import { existsSync } from "node:fs";
import { after, before, describe, test } from "node:test";
import { startFixturePage } from "../web/harness.mjs";
import { shellEnvironment, temporaryFolder, waitFor } from "./harness.mjs";
import { startDriver } from "./webdriver.mjs";

const miniBrowser = process.env.WEBKIT_MINIBROWSER ?? "/usr/lib/x86_64-linux-gnu/webkit2gtk-4.1/MiniBrowser";
const NOTE = "# Plan\n\n- [ ] nested\n  - [x] tasks\n\n> [!tip]\n> A callout.\n\n```rust\nfn main() {}\n```";
const ENTER = "\uE007";
const END = "\uE010";
const ARROW_DOWN = "\uE015";

describe("the note editor in WebKitGTK", { skip: !existsSync(miniBrowser) && `${miniBrowser} is missing` }, () => {
  let site, home, driver, session, loads = 0;

  before(async () => {
    site = await startFixturePage("editor");
    home = temporaryFolder();
    driver = await startDriver({ env: shellEnvironment({ home: home.path }) });
    session = await driver.newSession({ binary: miniBrowser, args: ["--automation"] });
  });

  after(async () => {
    await driver?.stop(session);
    await site?.close();
    home?.remove();
  });

  const pageState = async () => JSON.parse(await session.execute(`return document.querySelector("[data-testid=state]")?.textContent ?? "null"`));

  async function untilState(check, what) {
    let last;
    await waitFor(async () => {
      last = await pageState();
      return last && check(last);
    }, { what }).catch((error) => assert.fail(`${error.message}; last state ${JSON.stringify(last)}`));
    assert.equal(last.field, last.last ?? last.field, "the hidden field holds what the editor reported");
    return last;
  }

  async function openNote(note) {
    loads += 1;
    await session.navigate(`${site.origin}/?load=${loads}#${encodeURIComponent(note)}`);
    await waitFor(() => session.execute(`return !!document.querySelector(".hv-editor")`), { what: "the editor" });
    return session.findElement(".hv-editor");
  }

  test("a note's Markdown is unchanged by loading it, and typing reports the Markdown the field holds", async () => {
    const editor = await openNote(NOTE);
    let state = await untilState((s) => s.field !== null, "the editor's field");
    assert.deepEqual(state.changes, []);
    assert.equal(state.field, NOTE);
    await session.clickElement(await session.findElement(".hv-editor h1"));
    await session.sendKeys(editor, `${END} ahead`);
    state = await untilState((s) => s.last?.startsWith("# Plan ahead"), "the typed heading");
    assert.equal(state.last, NOTE.replace("# Plan", "# Plan ahead"));
  });

  test("signs typed as text stay text: the editor shows them as typed and writes them escaped", async () => {
    const typed = "5 * 3 * 2, a < b & c, snake_case and Type &lt;script&gt; to test";
    const editor = await openNote("");
    await untilState((s) => s.field !== null, "the editor's field");
    await session.clickElement(editor);
    await session.sendKeys(editor, typed);
    const state = await untilState((s) => (s.last ?? "").endsWith("to test"), "the typed line");
    assert.equal(state.last, "5 \\* 3 \\* 2, a &lt; b &amp; c, snake\\_case and Type &amp;lt;script&amp;gt; to test");
    assert.equal(await session.execute(`return document.querySelector(".hv-editor").innerText.trim()`), typed);
  });

  test("the slash menu filters its commands and its choice makes the block", async () => {
    const editor = await openNote("");
    await session.clickElement(editor);
    await session.sendKeys(editor, "/list");
    await waitFor(() => session.execute(`return !!document.querySelector(".hv-slash-menu")`), { what: "the slash menu" });
    const titles = await session.execute(`return [...document.querySelectorAll(".hv-slash-menu .hv-slash-title")].map((t) => t.textContent)`);
    assert.deepEqual(titles, ["Bullet List", "Numbered List", "Task List"]);
    await session.sendKeys(editor, `\uE013${ENTER}todo`);
    const state = await untilState((s) => s.last?.endsWith("todo"), "the task list");
    assert.equal(state.last, "- [ ] todo");

    await openNote("");
    await session.clickElement(await session.findElement(".hv-editor"));
    await session.sendKeys(await session.findElement(".hv-editor"), `/heading${ARROW_DOWN}${ENTER}Title`);
    assert.equal((await untilState((s) => s.last?.endsWith("Title"), "the heading")).last, "## Title");
  });

  test("a code block's language picker offers the languages once focused and its choice sets the fence", async () => {
    await openNote("```\nplain\n```");
    const picker = `document.querySelector("[aria-label='Code language']")`;
    assert.deepEqual(await session.execute(`return [...${picker}.options].map((o) => o.textContent)`), ["Plain text"]);
    const offered = await session.execute(`${picker}.focus(); return [...${picker}.options].map((o) => o.textContent)`);
    assert.deepEqual(offered, ["Plain text", "TypeScript", "JavaScript", "Python", "Rust", "HTML", "CSS", "JSON", "Bash", "SQL", "Go"]);
    await session.execute(`${picker}.value = "sql"; ${picker}.dispatchEvent(new Event("change", { bubbles: true }))`);
    assert.equal((await untilState((s) => s.last?.startsWith("```sql"), "the new language")).last, "```sql\nplain\n```");
  });
});
