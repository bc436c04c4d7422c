// Background enrichment in Chromium with the real data server and the model server stand-in
// (tests/standins/llama-server) on loopback: the built web UI enriches the captures it loads at
// start-up, and a test-only page (fixtures/enrichment) creates captures the way the board does.
import assert from "node:assert/strict";
import { after, before, describe, test } from "node:test";
import {
  dataServerApi,
  installTestBridge,
  launchBrowser,
  startAssetServer,
  startDataServer,
  startFixturePage,
  startModelServerStandIn,
  until as waitUntil,
  untilPageState,
} from "./harness.mjs";

let assets, site, dataServer, browser, call, modelServer;

before(async () => {
  [assets, site, modelServer] = await Promise.all([startAssetServer(), startFixturePage("enrichment"), startModelServerStandIn()]);
  dataServer = await startDataServer({ allowedOrigins: [assets.origin, site.origin] });
  ({ call } = dataServerApi(dataServer.port));
  browser = await launchBrowser();
});

after(async () => {
  await browser?.close();
  await dataServer?.stop();
  await Promise.all([assets?.close(), site?.close(), modelServer?.stop()]);
});

// Enrichment runs through the model server: give it longer than most waits.
const until = (check, what, timeout = 20_000) => waitUntil(check, what, timeout);

async function newWorkspace(name) {
  return (await call("POST", "/api/workspaces", { name })).workspace.id;
}

async function capturesOf(workspaceId) {
  return (await call("GET", `/api/captures?workspaceId=${workspaceId}&limit=100`)).captures;
}

const enrichedFields = ({ title, autoSummary, autoTags, category }) => ({ title, autoSummary, autoTags, category });

// A page whose shell bridge answers the data server's and the model server's ports.
async function openPage(origin, workspaceId) {
  const context = await browser.newContext();
  await installTestBridge(context, { apiPort: dataServer.port, commands: { get_llm_port: modelServer.port } });
  await context.addInitScript((workspace) => localStorage.setItem("halvi.active-workspace", workspace), workspaceId);
  const page = await context.newPage();
  const console = [];
  page.on("console", (message) => console.push(message.text()));
  const problems = [];
  page.on("pageerror", (error) => problems.push(String(error)));
  await page.goto(`${origin}/`);
  return { context, page, console, problems };
}

describe("background enrichment", () => {
  test("the application enriches the captures it loads at start-up, keeping a category the user chose", async () => {
    const workspaceId = await newWorkspace("Start-up enrichment");
    const seed = async (title, change) => {
      const { capture } = await call("POST", "/api/captures", { workspaceId, status: "ready", title });
      if (change) await call("PATCH", `/api/captures/${capture.id}`, change);
    };
    await seed("Tide tables for the north coast");
    await seed("Moodboard", { category: "design" });
    await seed("Done already", { autoSummary: "Kept." });
    await modelServer.answer({ content: "SUMMARY: Tide times by port.\nTAGS: Tides, coast, , Moodboard\nCATEGORY: Research" });

    const { context, console, problems } = await openPage(assets.origin, workspaceId);
    await until(() => console.some((line) => line === "[enrichment] batch complete: 2 enriched"), "the start-up batch");
    const byTitle = Object.fromEntries((await capturesOf(workspaceId)).map((c) => [c.title, enrichedFields(c)]));
    assert.deepEqual(byTitle, {
      "Tide tables for the north coast": {
        title: "Tide tables for the north coast",
        autoSummary: "Tide times by port.",
        autoTags: ["tides", "coast", "moodboard"],
        category: "research",
      },
      Moodboard: { title: "Moodboard", autoSummary: "Tide times by port.", autoTags: ["tides", "coast", "moodboard"], category: "design" },
      "Done already": { title: "Done already", autoSummary: "Kept.", autoTags: [], category: "uncategorized" },
    });
    assert.ok(console.includes(`[llm-provider.detected] type=llama-server port=${modelServer.port}`));
    assert.deepEqual(problems, []);
    await context.close();
  });

  test("a capture just created is enriched, and a malformed answer leaves it unchanged", async () => {
    const workspaceId = await newWorkspace("New capture enrichment");
    const { context, page, console, problems } = await openPage(site.origin, workspaceId);
    await untilPageState(page, (state) => state.activeWorkspaceId === workspaceId, "the workspace", 15_000);

    await modelServer.answer({ content: "SUMMARY: A recipe for bread.\nTAGS: baking, bread\nCATEGORY: content" });
    await page.getByTestId("text").fill("Sourdough notes\nFeed the starter twice a day.");
    await page.getByTestId("create").click();
    const [first] = (await untilPageState(page, (state) => state.created.length === 1, "the first capture")).created;
    const enriched = await until(async () => (await capturesOf(workspaceId)).find((c) => c.id === first && c.autoSummary), "its enrichment");
    assert.deepEqual(enrichedFields(enriched), {
      title: "Sourdough notes",
      autoSummary: "A recipe for bread.",
      autoTags: ["baking", "bread"],
      category: "content",
    });
    const [request] = (await modelServer.requests()).slice(-1);
    // The title, then the notes (here the whole text, as the capture keeps it).
    assert.match(request.body.messages[1].content, /\nContent:\nSourdough notes\nSourdough notes\r?\nFeed the starter twice a day\.\n\nRespond/);

    await modelServer.answer({ content: "bread bread bread" });
    await page.getByTestId("text").fill("Rye notes");
    await page.getByTestId("create").click();
    const second = (await untilPageState(page, (state) => state.created.length === 2, "the second capture")).created[1];
    await until(() => console.some((line) => line.startsWith(`[enrichment] answer for capture ${second} did not follow the format:`)), "the malformed answer");
    const unchanged = (await capturesOf(workspaceId)).find((c) => c.id === second);
    assert.deepEqual(enrichedFields(unchanged), { title: "Rye notes", autoSummary: null, autoTags: [], category: "uncategorized" });
    assert.deepEqual(problems, []);
    await context.close();
  });
});
