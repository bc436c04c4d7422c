// The Ask dialog in Chromium with the real data server and the model server stand-in
// (tests/standins/llama-server) on loopback: questions are answered from the active workspace's
// captures, the model is handed their texts within the context limit, and its answer is shown as
// plain text.
import assert from "node:assert/strict";
import { after, before, describe, test } from "node:test";
import { installTestBridge, startAppRig, startModelServerStandIn, stopAppRig, until } from "./harness.mjs";

let assets, dataServer, browser, call, modelServer;

before(async () => {
  [{ assets, dataServer, browser, call }, modelServer] = await Promise.all([startAppRig(), startModelServerStandIn()]);
});
after(async () => {
  await stopAppRig({ assets, dataServer, browser });
  await modelServer?.stop();
});

const QUESTION_FIELD = "Ask a question about your captures...";

// Captures carry a summary already, so start-up enrichment leaves them (and the stand-in) alone.
async function seededWorkspace(name, captures) {
  const workspaceId = (await call("POST", "/api/workspaces", { name })).workspace.id;
  const ids = {};
  for (const { title, autoSummary, archived } of captures) {
    const { capture } = await call("POST", "/api/captures", { workspaceId, status: "ready", title });
    await call("PATCH", `/api/captures/${capture.id}`, { autoSummary, ...(archived ? { status: "archived" } : {}) });
    ids[title] = capture.id;
  }
  return { workspaceId, ids };
}

async function openApp(workspaceId, { modelServerPort = modelServer.port } = {}) {
  const context = await browser.newContext();
  await installTestBridge(context, { apiPort: dataServer.port, commands: { get_llm_port: modelServerPort } });
  await context.addInitScript((workspace) => localStorage.setItem("halvi.active-workspace", workspace), workspaceId);
  const page = await context.newPage();
  const problems = [];
  page.on("pageerror", (error) => problems.push(String(error)));
  await page.goto(`${assets.origin}/`);
  await page.getByTestId("app-frame").waitFor();
  const dialog = page.getByRole("dialog", { name: "Ask Halvi" });
  const ask = async (question) => {
    await page.evaluate((q) => dispatchEvent(new CustomEvent("halvi:ask-halvi", { detail: { question: q } })), question);
    await dialog.waitFor();
  };
  return { context, page, dialog, ask, problems };
}

const chatRequestsSince = async (count) => (await modelServer.requests()).slice(count).filter((r) => r.path === "/v1/chat/completions");

describe("the Ask dialog", () => {
  test("answers from the workspace's best matches, within the context limit, and opens a source", async () => {
    const long = (letter) => letter.repeat(880);
    const { workspaceId, ids } = await seededWorkspace("Ask tides", [
      { title: "Tide tables north", autoSummary: long("n") },
      { title: "Tide tables south", autoSummary: long("s") },
      { title: "Tide tables east", autoSummary: long("e") },
      { title: "Tide tables archived", autoSummary: "Archived tide notes", archived: true },
      { title: "Bread", autoSummary: "Sourdough" },
    ]);
    const { workspaceId: otherId } = await seededWorkspace("Ask elsewhere", [{ title: "Tide tables elsewhere", autoSummary: "Other" }]);
    assert.notEqual(otherId, workspaceId);
    // The search's own order decides which captures fit.
    const { captures: found } = await call("GET", `/api/captures?query=tide&limit=5&workspaceId=${workspaceId}&excludeArchived=1`);
    assert.deepEqual(found.map((c) => c.title).sort(), ["Tide tables east", "Tide tables north", "Tide tables south"]);
    const entry = (capture, index) => `${index + 1}. ${capture.title}\nSummary: ${capture.autoSummary}`;

    const { context, page, dialog, ask, problems } = await openApp(workspaceId);
    const before = (await modelServer.requests()).length;
    await modelServer.answer({ content: `<img src="x" onerror="window.__injected = true"><b>High</b> tide at 06:12.\nLow tide at 12:30.` });
    await ask("tide");

    const answer = dialog.getByTestId("ask-halvi-answer");
    await answer.waitFor();
    assert.equal(await answer.textContent(), `<img src="x" onerror="window.__injected = true"><b>High</b> tide at 06:12.\nLow tide at 12:30.`);
    assert.equal(await dialog.locator("img, b").count(), 0, "the answer is text, not markup");
    assert.equal((await answer.innerText()).split("\n").length, 2, "its line break is kept");
    assert.equal(await page.evaluate(() => window.__injected ?? false), false);

    const [request] = await chatRequestsSince(before);
    assert.equal(request.body.messages[0].content.split("\n")[0], "/no_think");
    // Two entries of 905 characters fit in 2,000; the third would pass it and is left out.
    assert.equal(
      request.body.messages[1].content,
      `Context from saved captures:\n\n${entry(found[0], 0)}\n\n${entry(found[1], 1)}\n\nQuestion: tide`,
    );

    const sources = dialog.getByRole("button", { name: /^Tide tables/ });
    await until(async () => (await sources.count()) === 3, "the three sources");
    assert.deepEqual((await sources.allInnerTexts()).map((text) => text.split("\n")[1]), ["Unassigned", "Unassigned", "Unassigned"]);
    await dialog.getByRole("button", { name: /^Tide tables north/ }).click();
    await dialog.waitFor({ state: "detached" });
    await page.waitForURL((url) => url.href.includes(ids["Tide tables north"]));
    assert.deepEqual(problems, []);
    await context.close();
  });

  test("a failing model shows its error and a refusal its reason; a question nothing matches gets the fixed answer without asking the model", async () => {
    const { workspaceId } = await seededWorkspace("Ask failures", [{ title: "Harbour pilots", autoSummary: "Pilot boarding points" }]);
    const { context, page, dialog, ask, problems } = await openApp(workspaceId);
    await modelServer.answer({ status: 500 });
    await ask("harbour");
    await dialog.getByText("Something went wrong").waitFor();
    await dialog.getByText("LLM returned 500").waitFor();

    // A refusal that says why is shown with its reason.
    const tooLong = "The prompt is too long: it takes 5000 tokens, and the model's context holds 4096.";
    await modelServer.answer({ status: 400, body: { error: { code: 400, message: tooLong } } });
    const field = dialog.getByPlaceholder(QUESTION_FIELD);
    await field.fill("harbour pilots");
    await field.press("Enter");
    await dialog.getByText(`LLM returned 400: ${tooLong}`).waitFor();

    const before = (await modelServer.requests()).length;
    await field.fill("zeppelin timetables");
    await field.press("Enter");
    await dialog.getByText("I couldn't find any captures related to your question.", { exact: false }).waitFor();
    assert.equal(await dialog.getByText("Sources").count(), 0);
    assert.deepEqual(await chatRequestsSince(before), []);

    // Blanks ask nothing; Escape closes.
    await field.fill("   ");
    assert.equal(await dialog.getByRole("button", { name: "Send question" }).isDisabled(), true);
    await page.keyboard.press("Escape");
    await dialog.waitFor({ state: "detached" });
    assert.deepEqual(problems, []);
    await context.close();
  });

  test("with no language model the dialog says so and sends nothing", async () => {
    const { workspaceId } = await seededWorkspace("Ask without a model", [{ title: "Harbour pilots", autoSummary: "Pilot boarding points" }]);
    const before = (await modelServer.requests()).length;
    const { context, dialog, ask, problems } = await openApp(workspaceId, { modelServerPort: null });
    await ask("harbour");
    await dialog.getByText("Local AI model not available").waitFor();
    await dialog.getByText("No LLM provider detected.", { exact: false }).waitFor();
    assert.deepEqual(await chatRequestsSince(before), []);
    await dialog.getByRole("button", { name: "Close dialog" }).click();
    await dialog.waitFor({ state: "detached" });
    assert.deepEqual(problems, []);
    await context.close();
  });
});
