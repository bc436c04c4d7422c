// The note editor in Chromium (fixtures/editor): Markdown in and out through the form's hidden
// field, the slash menu's commands, the formatting toolbar and its link form, the block handle and
// its menu, Copy on a code block, task items' checkboxes, the paste of Markdown-looking plain text,
// a long note shown a part at a time, and closing the editor.
import assert from "node:assert/strict";
import { after, before, describe, test } from "node:test";
import { launchBrowser, readPageState, screenshotPath, startFixturePage, untilPageState } from "./harness.mjs";

let site, browser;

before(async () => {
  site = await startFixturePage("editor");
  browser = await launchBrowser();
});

after(async () => {
  await browser?.close();
  await site?.close();
});

let loads = 0;

// Loads the page afresh (a new query, so not only the fragment changes) with `note` in the editor.
async function loadNote(page, note = "") {
  loads += 1;
  await page.goto(`${site.origin}/?load=${loads}#${encodeURIComponent(note)}`);
  await page.locator(".hv-editor").waitFor();
}

// Keeps the page's idle callbacks until the test runs them with window.runIdleCallbacks(), which
// runs them, and those they ask for, until none is left.
function holdIdleCallbacks() {
  const waiting = new Map();
  let last = 0;
  window.requestIdleCallback = (callback) => {
    last += 1;
    waiting.set(last, callback);
    return last;
  };
  window.cancelIdleCallback = (handle) => waiting.delete(handle);
  window.runIdleCallbacks = () => {
    while (waiting.size > 0) {
      const [handle, callback] = waiting.entries().next().value;
      waiting.delete(handle);
      callback({ didTimeout: false, timeRemaining: () => 50 });
    }
  };
}

async function openEditor(note = "", { permissions = [], holdIdle = false } = {}) {
  const context = await browser.newContext({ viewport: { width: 1000, height: 700 }, permissions });
  if (holdIdle) await context.addInitScript(holdIdleCallbacks);
  const page = await context.newPage();
  const problems = [];
  page.on("pageerror", (error) => problems.push(String(error)));
  await loadNote(page, note);
  return { context, page, editor: page.locator(".hv-editor"), problems };
}

// The Markdown last reported, once it passes `check`; the form's field must hold the same text.
async function reportedMarkdown(page, check, what) {
  const state = await untilPageState(page, (s) => s.last !== null && check(s.last), what);
  assert.equal(state.field, state.last, "the hidden field holds what the editor reported");
  return state.last;
}

const NOTE = "# Plan\n\n- [ ] nested\n  - [x] tasks\n\n> [!tip]\n> A callout.\n\n```rust\nfn main() {}\n```";

describe("the note editor", () => {
  test("a note is unchanged by focus and blur, and typing reports the Markdown the field holds", async () => {
    const { context, page, editor, problems } = await openEditor(NOTE);
    await editor.getByText("A callout.").click();
    await page.getByTestId("outside").click();
    let state = await readPageState(page);
    assert.deepEqual(state.changes, [], "a blur without a change reports nothing");
    assert.equal(state.field, NOTE);

    await editor.getByText("Plan").click();
    await page.keyboard.press("End");
    await page.keyboard.type(" ahead");
    const markdown = await reportedMarkdown(page, (m) => m.startsWith("# Plan ahead"), "the typed heading");
    assert.equal(markdown, NOTE.replace("# Plan", "# Plan ahead"));
    state = await readPageState(page);
    assert.equal(state.changes.length, " ahead".length, "one report per keystroke");
    assert.equal(await editor.evaluate((el) => el.closest("[data-notion-editor]")?.getAttribute("data-notion-editor")), "true");
    await page.screenshot({ path: screenshotPath("editor-note") });
    assert.deepEqual(problems, []);
    await context.close();
  });

  const COMMANDS = [
    ["Text", "x"],
    ["Heading 1", "# x"],
    ["Heading 2", "## x"],
    ["Bullet List", "- x"],
    ["Numbered List", "1. x"],
    ["Task List", "- [ ] x"],
    ["Quote", "> x"],
    ["Callout", "> [!note]\n> x"],
    ["Code", "```\nx\n```"],
    ["Divider", "---\n\nx"],
  ];

  test("each slash command turns the block into its own kind", async () => {
    const { context, page, editor, problems } = await openEditor();
    for (const [title, expected] of COMMANDS) {
      await loadNote(page);
      await editor.click();
      await page.keyboard.type("/");
      await page.getByRole("option", { name: new RegExp(`^${title}`) }).click();
      await page.keyboard.type("x");
      assert.equal(await reportedMarkdown(page, (m) => m.includes("x"), `the block of ${title}`), expected, title);
    }
    assert.deepEqual(problems, []);
    await context.close();
  });

  test("the table command inserts a 3 by 3 grid with a header row, and the image command asks for an address", async () => {
    const { context, page, editor } = await openEditor();
    await editor.click();
    await page.keyboard.type("/table");
    await page.keyboard.press("Enter");
    await page.keyboard.type("x");
    const table = await reportedMarkdown(page, (m) => m.includes("x"), "the table");
    assert.deepEqual(
      table.split("\n").map((line) => line.split("|").length - 2),
      [3, 3, 3, 3],
    );
    assert.match(table, /^\| x/);

    await loadNote(page);
    await editor.click();
    page.once("dialog", (dialog) => dialog.accept("https://example.com/a.png"));
    await page.keyboard.type("/image");
    await page.keyboard.press("Enter");
    assert.equal(await reportedMarkdown(page, (m) => m.includes("!["), "the image"), "![](https://example.com/a.png)");

    await loadNote(page);
    await editor.click();
    await page.keyboard.type("Before ");
    page.once("dialog", (dialog) => dialog.dismiss());
    await page.keyboard.type("/image");
    await page.keyboard.press("Enter");
    await untilPageState(page, (s) => s.last === "Before ", "only the typed command removed");
    assert.equal(await editor.locator("img").count(), 0);
    await context.close();
  });

  test("the slash menu filters by title and description, groups by category and wraps its selection", async () => {
    const { context, page, editor } = await openEditor();
    await editor.click();
    const menu = page.locator(".hv-slash-menu");
    const shown = () =>
      menu.evaluate((el) => ({
        groups: [...el.querySelectorAll("[role=group]")].map((g) => g.getAttribute("aria-label")),
        items: [...el.querySelectorAll("[role=option]")].map((o) => o.querySelector(".hv-slash-title").textContent),
        selected: el.querySelector("[aria-selected=true] .hv-slash-title")?.textContent ?? null,
        text: el.textContent,
      }));

    await page.keyboard.type("/");
    assert.deepEqual((await shown()).groups, ["Basic", "Lists", "Blocks"]);
    await page.keyboard.type("list");
    let view = await shown();
    assert.deepEqual(view.groups, ["Lists"]);
    assert.deepEqual(view.items, ["Bullet List", "Numbered List", "Task List"]);
    assert.match(view.text, /^Filter: list/);
    assert.equal(view.selected, "Bullet List");
    await page.keyboard.press("ArrowUp");
    assert.equal((await shown()).selected, "Task List");
    await page.keyboard.press("ArrowDown");
    assert.equal((await shown()).selected, "Bullet List");

    for (let i = 0; i < 4; i += 1) await page.keyboard.press("Backspace");
    await page.keyboard.type("img");
    view = await shown();
    assert.deepEqual(view.items, []);
    assert.match(view.text, /No results/);
    await page.screenshot({ path: screenshotPath("editor-slash-menu") });
    await page.keyboard.press("Escape");
    await menu.waitFor({ state: "detached" });
    await context.close();
  });

  test("the toolbar's buttons toggle their marks over the selection, and the link form links it", async () => {
    const { context, page, editor } = await openEditor();
    const MARKS = [
      ["Bold", "Ctrl+B", "**world**"],
      ["Italic", "Ctrl+I", "*world*"],
      ["Underline", "Ctrl+U", "++world++"],
      ["Strikethrough", "Ctrl+Shift+S", "~~world~~"],
      ["Code", "Ctrl+E", "`world`"],
    ];
    for (const [label, shortcut, marked] of MARKS) {
      await loadNote(page, "hello world");
      await editor.getByText("hello world").dblclick({ position: { x: 60, y: 10 } });
      const button = page.locator(".hv-toolbar").getByRole("button", { name: label, exact: true });
      assert.equal(await button.getAttribute("data-tooltip"), `${label} (${shortcut})`);
      await button.click();
      assert.equal(await reportedMarkdown(page, (m) => m !== "hello world", label), `hello ${marked}`, label);
      assert.equal(await button.getAttribute("aria-pressed"), "true");
    }

    await loadNote(page, "hello world");
    await editor.getByText("hello world").dblclick({ position: { x: 60, y: 10 } });
    assert.equal(await page.locator(".hv-toolbar-block").textContent(), "Text");
    await page.locator(".hv-toolbar").getByRole("button", { name: "Link", exact: true }).click();
    const address = page.getByLabel("Link URL");
    assert.equal(await address.evaluate((el) => el === document.activeElement), true);
    await address.fill("example.com");
    await address.press("Enter");
    assert.equal(await reportedMarkdown(page, (m) => m.includes("]("), "the link"), "hello [world](https://example.com)");
    await page.screenshot({ path: screenshotPath("editor-toolbar") });
    await context.close();
  });

  test("Link on a linked word takes the link off; Escape closes the link form and changes nothing", async () => {
    const { context, page, editor } = await openEditor("hello [world](https://example.com)");
    const link = page.locator(".hv-toolbar").getByRole("button", { name: "Link", exact: true });
    await editor.getByText("world").dblclick();
    assert.equal(await link.getAttribute("aria-pressed"), "true");
    await link.click();
    assert.equal(await reportedMarkdown(page, (m) => !m.includes("]("), "the link taken off"), "hello world");

    await editor.getByText("hello world").dblclick({ position: { x: 10, y: 10 } });
    await link.click();
    await page.getByLabel("Link URL").fill("example.org");
    await page.keyboard.press("Escape");
    await page.getByLabel("Link URL").waitFor({ state: "detached" });
    const { changes, field } = await readPageState(page);
    assert.deepEqual([changes.length, field], [1, "hello world"]);
    await context.close();
  });

  test("the block handle drags a block to another place", async () => {
    const { context, page, editor } = await openEditor("First\n\nSecond\n\nThird");
    const third = editor.getByText("Third");
    await third.hover();
    const grip = page.getByRole("button", { name: "Drag to move · Click for menu" });
    await grip.waitFor({ state: "visible" });
    const first = await editor.getByText("First").boundingBox();
    await grip.dragTo(page.locator(".hv-editor"), { targetPosition: { x: first.x - (await page.locator(".hv-editor").boundingBox()).x + 4, y: 4 } });
    assert.equal(await reportedMarkdown(page, (m) => m.startsWith("Third"), "the moved block"), "Third\n\nFirst\n\nSecond");
    await context.close();
  });

  test("the block menu turns, duplicates and deletes the block beside the handle, and + adds one below", async () => {
    const { context, page, editor } = await openEditor("First\n\nSecond");
    const grip = page.getByRole("button", { name: "Drag to move · Click for menu" });
    await editor.getByText("Second").hover();
    await grip.click();
    await page.getByRole("menuitem", { name: "Turn into" }).hover();
    await page.getByRole("menu", { name: "Turn into" }).getByRole("menuitem", { name: "Heading 2" }).click();
    assert.equal(await reportedMarkdown(page, (m) => m.includes("## Second"), "the heading"), "First\n\n## Second");
    await editor.getByText("Second").hover();
    await grip.click();
    await page.getByRole("menuitem", { name: /^Duplicate/ }).click();
    assert.equal(await reportedMarkdown(page, (m) => m.endsWith("Second\n\n## Second"), "the copy"), "First\n\n## Second\n\n## Second");
    await editor.getByText("First").hover();
    await grip.click();
    await page.getByRole("menuitem", { name: /^Delete/ }).click();
    assert.equal(await reportedMarkdown(page, (m) => !m.includes("First"), "the deletion"), "## Second\n\n## Second");

    await editor.locator("h2").first().click();
    await page.getByRole("button", { name: "Add block below" }).click();
    await page.keyboard.type("Between");
    assert.equal(await reportedMarkdown(page, (m) => m.includes("Between"), "the added block"), "## Second\n\nBetween\n\n## Second");
    await context.close();
  });

  test("Copy on a code block writes its text to the clipboard and says so", async () => {
    const { context, page, editor } = await openEditor("```python\nprint('hi')\nprint('there')\n```", {
      permissions: ["clipboard-read", "clipboard-write"],
    });
    const copy = page.getByRole("button", { name: "Copy" });
    await copy.click();
    await page.getByRole("button", { name: "Copied!" }).waitFor();
    assert.equal(await page.evaluate(() => navigator.clipboard.readText()), "print('hi')\nprint('there')");
    assert.equal(await page.getByLabel("Code language").inputValue(), "python");
    await page.getByRole("button", { name: "Copy" }).waitFor({ timeout: 5000 });
    await context.close();
  });

  test("the language picker shows each block's language, offers the languages once reached for and sets the fence", async () => {
    const { context, page } = await openEditor("```haskell\nmain = pure ()\n```\n\n```\nplain\n```");
    const pickers = page.getByLabel("Code language");
    const shown = () => pickers.evaluateAll((all) => all.map((picker) => [picker.value, picker.selectedOptions[0]?.textContent]));
    assert.deepEqual(await shown(), [["haskell", "haskell"], ["", "Plain text"]]);
    const OFFERED = ["Plain text", "TypeScript", "JavaScript", "Python", "Rust", "HTML", "CSS", "JSON", "Bash", "SQL", "Go"];
    await pickers.first().focus();
    assert.deepEqual(await pickers.first().evaluate((picker) => [...picker.options].map((option) => option.textContent)), [...OFFERED, "haskell"]);
    await pickers.first().selectOption({ label: "Python" });
    assert.equal(await reportedMarkdown(page, (m) => m.startsWith("```python"), "the new language"), "```python\nmain = pure ()\n```\n\n```\nplain\n```");
    assert.deepEqual(await shown(), [["python", "Python"], ["", "Plain text"]]);
    await context.close();
  });

  test("plain text that looks like Markdown pastes formatted; HTML on the clipboard pastes as usual", async () => {
    const { context, page, editor } = await openEditor();
    const paste = (data) =>
      editor.evaluate((el, entries) => {
        const clipboard = new DataTransfer();
        for (const [type, value] of Object.entries(entries)) clipboard.setData(type, value);
        el.dispatchEvent(new ClipboardEvent("paste", { clipboardData: clipboard, bubbles: true, cancelable: true }));
      }, data);
    const CASES = [
      [{ "text/plain": "# Title" }, "# Title"],
      [{ "text/plain": "# Title", "text/html": "<p># Title</p>" }, "\\# Title"],
      [{ "text/plain": "Just words, nothing else" }, "Just words, nothing else"],
      [{ "text/plain": "Some **bold** and <div class=x>[a link](https://example.com)</div>" }, "Some **bold** and [a link](https://example.com)"],
      [{ "text/plain": "[x](javascript:alert(1)) **bold**" }, "x **bold**"],
      [{ "text/plain": "- [ ] a task\n- **bold**" }, null],
    ];
    for (const [clipboard, expected] of CASES) {
      await loadNote(page);
      await editor.click();
      await paste(clipboard);
      const markdown = await reportedMarkdown(page, (m) => m.length > 0, JSON.stringify(clipboard));
      // A task list cannot go through the HTML step: it pastes as the text it is.
      if (expected === null) assert.equal(await editor.locator("ul").count(), 0, markdown);
      else assert.equal(markdown, expected, JSON.stringify(clipboard));
    }
    await context.close();
  });

  test("Tab sinks and Shift+Tab lifts a list item, and the focus stays in the editor", async () => {
    const { context, page, editor } = await openEditor("- one\n- two\n\nafter");
    await editor.getByText("two").click();
    await page.keyboard.press("Tab");
    assert.equal(await reportedMarkdown(page, (m) => m.includes("  - two"), "the sunk item"), "- one\n  - two\n\nafter");
    await page.keyboard.press("Shift+Tab");
    assert.equal(await reportedMarkdown(page, (m) => m.startsWith("- one\n- two"), "the lifted item"), "- one\n- two\n\nafter");
    await editor.getByText("after").click();
    await page.keyboard.press("Tab");
    assert.equal(await page.evaluate(() => document.activeElement?.classList.contains("hv-editor")), true);
    await context.close();
  });

  test("a callout's emoji opens the palette, and a pick sets its type", async () => {
    const { context, page, editor } = await openEditor("> [!note]\n> Careful here.");
    await page.getByRole("button", { name: "Note callout" }).click();
    await page.getByRole("menuitem", { name: "Caution" }).click();
    await editor.getByText("Careful here.").click();
    await page.keyboard.type("!");
    assert.equal(await reportedMarkdown(page, (m) => m.endsWith("!"), "the changed callout"), "> [!caution]\n> Careful here.!");
    await context.close();
  });

  test("closing the editor destroys it without drawing its blocks again", async () => {
    const { context, page, editor, problems } = await openEditor(NOTE);
    const view = await editor.elementHandle();
    await view.evaluate((element) => {
      window.drawnOnClose = [];
      new MutationObserver((records) => window.drawnOnClose.push(...records.flatMap((record) => [...record.addedNodes].map((node) => node.nodeName)))).observe(
        element,
        { childList: true, subtree: true },
      );
    });
    await page.getByTestId("close").click();
    // The editor takes its mark off its element when it is destroyed.
    await page.waitForFunction((element) => !element.isConnected && !element.editor, view);
    assert.deepEqual(await page.evaluate(() => window.drawnOnClose), [], "nothing is drawn into the closing editor");
    assert.deepEqual(problems, []);
    await context.close();
  });

  test("a task item's checkbox, named after the item's text, checks and unchecks it", async () => {
    const { context, page, editor } = await openEditor("- [ ] milk\n- [x] bread\n  - [ ] rye");
    const milk = page.getByRole("checkbox", { name: "Task item checkbox for milk" });
    assert.equal(await milk.isChecked(), false);
    // Each box is named after its own item's text, not its nested items'.
    assert.equal(await page.getByRole("checkbox", { name: "Task item checkbox for bread", exact: true }).isChecked(), true);
    await milk.click();
    assert.equal(await reportedMarkdown(page, (m) => m.startsWith("- [x] milk"), "the checked item"), "- [x] milk\n- [x] bread\n  - [ ] rye");
    await page.getByRole("checkbox", { name: "Task item checkbox for bread", exact: true }).click();
    assert.equal(await reportedMarkdown(page, (m) => m.includes("- [ ] bread"), "the unchecked item"), "- [x] milk\n- [ ] bread\n  - [ ] rye");
    assert.equal(await editor.locator('li[data-checked="false"]').count(), 2, "the rows show their state");
    // Typing into an item renames its checkbox.
    await editor.getByText("rye", { exact: true }).click();
    await page.keyboard.press("End");
    await page.keyboard.type("s");
    await page.getByRole("checkbox", { name: "Task item checkbox for ryes" }).waitFor();
    await context.close();
  });

  const LONG_NOTE = [...Array.from({ length: 1500 }, (_, i) => `Paragraph ${i + 1} of a long note.`), "# The end"].join("\n\n");
  // The blocks holding text (the editor keeps an empty paragraph after a last heading to type into).
  const blockCount = (editor) => editor.evaluate((element) => [...element.children].filter((block) => block.textContent).length);

  test("a long note shows its first screens at once and the rest when the page is idle, reporting nothing", async () => {
    const { context, page, editor, problems } = await openEditor(LONG_NOTE, { holdIdle: true });
    const shown = await blockCount(editor);
    assert.ok(shown > 20 && shown < 1501, `a first part of the note (${shown} blocks)`);
    await editor.getByText("Paragraph 3 of a long note.").click();
    await page.getByTestId("outside").click();
    let state = await readPageState(page);
    assert.deepEqual(state.changes, [], "a blur while the note comes in reports nothing");
    assert.equal(state.field, LONG_NOTE);

    await page.evaluate(() => window.runIdleCallbacks());
    assert.equal(await blockCount(editor), 1501);
    assert.equal(await editor.locator("h1").textContent(), "The end");
    await editor.getByText("Paragraph 1500 of a long note.").click();
    await page.getByTestId("outside").click();
    state = await readPageState(page);
    assert.deepEqual(state.changes, [], "nor a blur once all of it is in");
    assert.equal(state.field, LONG_NOTE);
    assert.deepEqual(problems, []);
    await context.close();
  });

  test("a key pressed before a long note is all in acts on the whole note, and undo keeps all of it", async () => {
    const { context, page, editor, problems } = await openEditor(LONG_NOTE, { holdIdle: true });
    assert.ok((await blockCount(editor)) < 1501, "the note is still coming in");
    await editor.getByText("Paragraph 2 of a long note.").click();
    await page.keyboard.press("ControlOrMeta+a");
    await page.keyboard.type("x");
    assert.equal(await reportedMarkdown(page, (m) => m.length < 10, "the note replaced"), "x", "select all took the whole note");
    await page.keyboard.press("ControlOrMeta+z");
    assert.equal(await reportedMarkdown(page, (m) => m.length > 10, "the note back"), LONG_NOTE, "undo brings back all of it");
    assert.deepEqual(problems, []);
    await context.close();
  });

  test("Select All from a menu, which sends no key, before a long note is all in selects the whole note", async () => {
    const { context, page, editor, problems } = await openEditor(LONG_NOTE, { holdIdle: true });
    await editor.getByText("Paragraph 2 of a long note.").click();
    assert.ok((await blockCount(editor)) < 1501, "the note is still coming in");
    // The application menu's and the context menu's Select All run the web view's own command.
    await page.evaluate(() => document.execCommand("selectAll"));
    assert.equal(await blockCount(editor), 1501);
    await page.keyboard.type("x");
    assert.equal(await reportedMarkdown(page, (m) => m.length < 10, "the note replaced"), "x", "select all took the whole note");
    assert.deepEqual(problems, []);
    await context.close();
  });

  test("typing [] and a space at the start of a block makes it a task item", async () => {
    const { context, page, editor } = await openEditor();
    await editor.click();
    await page.keyboard.type("[] ");
    await page.keyboard.type("todo");
    assert.equal(await reportedMarkdown(page, (m) => m.endsWith("todo"), "the task item"), "- [ ] todo");
    await context.close();
  });
});
