// Text typed into the note editor, in Chromium with the real data server, shows as it was typed
// everywhere else: on its card in the feed, in the detail opened again, in the inbox's excerpt (the
// plain text) and in the search hit's snippet. Signs that Markdown or HTML would read as syntax
// (angle brackets, ampersands, stars, underscores, brackets, backslashes, escaped entities) are
// the user's words here, never markup.
import assert from "node:assert/strict";
import { after, before, describe, test } from "node:test";
import { installTestBridge, startAppRig, stopAppRig, until } from "./harness.mjs";

// Each note starts with a word of its own, for the search to find it by. Signs typed as marks'
// shortcuts ("*b*") are formatting, not text, and are left out.
const TYPED = [
  "alpha a < b > c & d",
  "bravo 5 * 3 * 2",
  "charlie snake_case_name and 2 * 3 and x _ y _ z and a ** b",
  "delta [ ] not a task and [x] and [link](here)",
  "echo back\\slash, \\* and \\_",
  "foxtrot &lt;b&gt; typed as text",
  "golf Type &lt;script&gt;alert(1)&lt;/script&gt; to test",
  "hotel <b>not bold</b> & <i>",
  "india one ` tick, a == b and ~ c",
  "juliet &amp; &copy; &#42; entities as typed",
];

let assets, dataServer, browser, call, workspaceId, projectId;

before(async () => {
  ({ assets, dataServer, browser, call } = await startAppRig());
  workspaceId = (await call("GET", "/api/workspaces")).workspaces[0].id;
  projectId = (await call("POST", "/api/projects", { workspaceId, name: "Typed" })).project.id;
});

after(() => stopAppRig({ assets, dataServer, browser }));

const readCapture = async (id) =>
  (await call("GET", `/api/captures?workspaceId=${workspaceId}&limit=200`)).captures.find((capture) => capture.id === id);

async function openPage(path = "/", viewport = { width: 1300, height: 850 }) {
  const context = await browser.newContext({ viewport });
  await installTestBridge(context, { apiPort: dataServer.port });
  await context.addInitScript((workspace) => {
    if (window.top === window) localStorage.setItem("halvi.active-workspace", workspace);
  }, workspaceId);
  const page = await context.newPage();
  const problems = [];
  page.on("pageerror", (error) => problems.push(String(error)));
  await page.goto(`${assets.origin}${path}`);
  return { context, page, problems };
}

async function openDetail(page, id) {
  await page.goto(`${assets.origin}/?project=${projectId}&capture=${id}`);
  await page.locator('[data-detail-phase="open"]').waitFor({ timeout: 10_000 });
  return page.locator("form[aria-label='Capture detail'] .hv-editor");
}

const oneLine = (text) => text.replace(/\s+/g, " ").trim();

describe("text typed into the editor", () => {
  const ids = [];

  before(async () => {
    for (const [index] of TYPED.entries()) {
      ids.push((await call("POST", "/api/captures", { workspaceId, projectId, status: "ready", title: `Typed ${index}`, notes: "" })).capture.id);
    }
    const { context, page, problems } = await openPage(`/?project=${projectId}`);
    for (const [index, text] of TYPED.entries()) {
      const editor = await openDetail(page, ids[index]);
      await editor.click();
      await page.keyboard.type(text);
      await until(async () => (await readCapture(ids[index])).notes !== "", `note ${index} saved`, 10_000);
    }
    assert.deepEqual(problems, []);
    await context.close();
  });

  test("the detail opened again shows each note as typed", async () => {
    const { context, page, problems } = await openPage(`/?project=${projectId}`);
    const shown = [];
    for (const id of ids) {
      const editor = await openDetail(page, id);
      // The editor is loaded on demand: its text comes a moment after the panel.
      shown.push(await until(async () => oneLine(await editor.innerText()), "the note in the editor"));
    }
    assert.deepEqual(shown, TYPED);
    assert.deepEqual(problems, []);
    await context.close();
  });

  test("the cards of the feed show each note as typed", async () => {
    // Room for every card: cards far from the view are not drawn.
    const { context, page, problems } = await openPage("/", { width: 1600, height: 2400 });
    const cards = [];
    for (const id of ids) {
      const notes = page.locator(`[data-card-id="${id}"] .hv-card-notes`).first();
      await notes.waitFor({ timeout: 15_000 });
      cards.push(oneLine(await notes.innerText()));
    }
    assert.deepEqual(cards, TYPED);
    assert.deepEqual(problems, []);
    await context.close();
  });

  test("search finds each note by its first word and its snippet shows it as typed", async () => {
    const snippets = [];
    for (const [index, text] of TYPED.entries()) {
      const word = text.split(" ")[0];
      const answer = await call("GET", `/api/captures?workspaceId=${workspaceId}&query=${encodeURIComponent(word)}&limit=20`);
      assert.deepEqual(answer.captures.map((capture) => capture.id), [ids[index]], word);
      snippets.push(oneLine(answer.search.hits[ids[index]].snippet));
    }
    assert.deepEqual(snippets, TYPED);
  });

  // Last: the notes move to the inbox, whose cards show their plain-text excerpt.
  test("the inbox's excerpts show each note as typed", async () => {
    for (const id of ids) await call("PATCH", `/api/captures/${id}`, { status: "inbox" });
    const { context, page, problems } = await openPage(`/?project=${projectId}`);
    await page.getByRole("navigation", { name: "Projects" }).getByRole("button", { name: /^Inbox/ }).click();
    await page.locator('[data-inbox-shown="true"]').waitFor();
    const excerpts = [];
    for (const id of ids) {
      const card = page.locator(`.hv-inbox-card[data-inbox-card-id="${id}"]`);
      await card.waitFor();
      excerpts.push(oneLine(await card.locator("p.text-hv-muted").first().innerText()));
    }
    assert.deepEqual(excerpts, TYPED);
    assert.deepEqual(problems, []);
    await context.close();
  });
});
