// The data and navigation providers in Chromium with the real data server: a test-only page
// (fixtures/navigation) mounts them over the browser's history with plain controls for screens.
import assert from "node:assert/strict";
import { after, before, describe, test } from "node:test";
import {
  dataServerApi,
  launchBrowser,
  newTestPage,
  readPageState,
  rendered,
  screenshotPath,
  startDataServer,
  startFixturePage,
  until as untilTrue,
  untilPageState,
} from "./harness.mjs";

let site, dataServer, browser, api, call;
const seeded = {};

async function createCapture(workspaceId, title) {
  const form = new FormData();
  form.append("title", title);
  form.append("workspaceId", workspaceId);
  form.append("status", "ready");
  return (await call("POST", "/api/captures", form)).capture;
}

// Every capture of a workspace, through the list's own paging.
async function allCaptures(workspaceId) {
  const list = [];
  let cursor = "";
  do {
    const page = await call("GET", `/api/captures?workspaceId=${workspaceId}&limit=100${cursor ? `&cursor=${encodeURIComponent(cursor)}` : ""}`);
    list.push(...page.captures);
    cursor = page.nextCursor ?? "";
  } while (cursor);
  return list;
}

before(async () => {
  site = await startFixturePage("navigation");
  dataServer = await startDataServer({ allowedOrigins: [site.origin] });
  ({ api, call } = dataServerApi(dataServer.port));
  browser = await launchBrowser();

  const alpha = (await call("POST", "/api/workspaces", { name: "Alpha" })).workspace;
  const beta = (await call("POST", "/api/workspaces", { name: "Beta" })).workspace;
  seeded.alpha = alpha.id;
  seeded.beta = beta.id;
  seeded.reading = (await call("POST", "/api/projects", { workspaceId: alpha.id, name: "Reading" })).project.id;
  seeded.writing = (await call("POST", "/api/projects", { workspaceId: alpha.id, name: "Writing" })).project.id;
  seeded.garden = (await call("POST", "/api/projects", { workspaceId: beta.id, name: "Garden" })).project.id;
  // The oldest five end up beyond the first page of 100.
  for (let n = 1; n <= 5; n += 1) await createCapture(alpha.id, `Old note ${n}`);
  for (let n = 1; n <= 100; n += 1) await createCapture(alpha.id, `Recent note ${n}`);
  for (const title of ["Seed one", "Seed two"]) await createCapture(beta.id, title);

  // The data server may not rank searches yet; then a stand-in on the same address answers them
  // from the real records, so the page's side of search is what is under test.
  const probe = await fetch(`${api}/api/captures?query=note&workspaceId=${alpha.id}`);
  seeded.searchStandIn = !probe.ok;
});

after(async () => {
  await browser?.close();
  await dataServer?.stop();
  await site?.close();
});

async function openPage() {
  const { context, page, problems } = await newTestPage(browser, { apiPort: dataServer.port });
  const searchRequests = [];
  await page.route(
    (url) => url.origin === api && url.pathname === "/api/captures" && url.searchParams.has("query"),
    async (route) => {
      const url = new URL(route.request().url());
      searchRequests.push({ query: url.searchParams.get("query"), at: Date.now() });
      if (!seeded.searchStandIn) return route.continue();
      const text = url.searchParams.get("query").trim().toLowerCase();
      const captures = (await allCaptures(url.searchParams.get("workspaceId"))).filter((c) => c.title.toLowerCase().includes(text));
      await route.fulfill({
        status: 200,
        headers: { "access-control-allow-origin": site.origin, "content-type": "application/json" },
        body: JSON.stringify({ captures, search: { mode: "fts", totalReturned: captures.length, hits: {} } }),
      });
    },
  );
  await page.goto(site.origin + "/");
  return { context, page, problems, searchRequests };
}

const until = untilPageState;

const fetchesSince = (page, from) => page.evaluate((start) => window.__halviTest.fetches.slice(start).map((f) => f.url), from);
const fetchCount = (page) => page.evaluate(() => window.__halviTest.fetches.length);

describe("data and navigation providers", () => {
  test("switching workspace switches every read", async () => {
    const { context, page, problems } = await openPage();
    await page.getByTestId("workspace-Alpha").click();
    await until(page, (s) => s.activeWorkspaceId === seeded.alpha && s.loadedCount === 100, "Alpha's first page");

    const from = await fetchCount(page);
    await page.getByTestId("workspace-Beta").click();
    await until(page, (s) => s.activeWorkspaceId === seeded.beta && s.visibleTitles.join() === "Seed two,Seed one", "Beta's captures");
    const paths = ["/api/captures", "/api/captures/counts", "/api/projects", "/api/groups"];
    // The switch sends every read at once: a stale one for Alpha would have gone with them.
    const reads = await untilTrue(async () => {
      const sent = (await fetchesSince(page, from)).map((u) => new URL(u)).filter((u) => u.origin === api);
      const readFor = (path) => sent.some((u) => u.pathname === path && u.searchParams.get("workspaceId") === seeded.beta);
      return paths.every(readFor) && sent;
    }, "every read for Beta");
    for (const path of paths) {
      const workspaces = reads.filter((u) => u.pathname === path).map((u) => u.searchParams.get("workspaceId"));
      assert.ok(workspaces.includes(seeded.beta), `${path} read for Beta`);
      assert.ok(!workspaces.includes(seeded.alpha), `${path} not read for Alpha after the switch`);
    }
    assert.deepEqual(problems, []);
    await context.close();
  });

  test("each workspace's last project and view come back at the next start", async () => {
    const { context, page, problems } = await openPage();
    await page.getByTestId("workspace-Alpha").click();
    await until(page, (s) => s.activeWorkspaceId === seeded.alpha && s.capturesLoaded, "Alpha");
    await page.getByTestId("project-Reading").click();
    await until(page, (s) => s.project === seeded.reading && s.view === "board", "Reading's board");
    await page.getByTestId("view-feed").click();
    await page.getByTestId("layout-stream").click();
    await until(page, (s) => s.view === "feed" && s.feedLayout === "stream", "Reading as a stream");

    await page.getByTestId("workspace-Beta").click();
    await until(page, (s) => s.activeWorkspaceId === seeded.beta && s.project === "all" && s.view === "feed", "Beta at all");
    await page.getByTestId("project-Garden").click();
    await until(page, (s) => s.project === seeded.garden && s.view === "board", "Garden's board");

    // A fresh start from the bare address, as the application starts.
    await page.goto(site.origin + "/");
    await until(page, (s) => s.activeWorkspaceId === seeded.beta && s.project === seeded.garden && s.view === "board", "Beta restored");
    await page.getByTestId("workspace-Alpha").click();
    await until(
      page,
      (s) => s.activeWorkspaceId === seeded.alpha && s.project === seeded.reading && s.view === "feed" && s.feedLayout === "stream",
      "Alpha restored",
    );
    await page.screenshot({ path: screenshotPath("navigation-restored") });
    assert.deepEqual(problems, []);
    await context.close();
  });

  test("search answers from the data server once typing pauses, and a result outside the loaded pages stays open", async () => {
    const { context, page, problems, searchRequests } = await openPage();
    await page.getByTestId("workspace-Alpha").click();
    await page.getByTestId("project-all").click();
    await until(page, (s) => s.activeWorkspaceId === seeded.alpha && s.project === "all" && s.loadedCount === 100, "Alpha's first page");

    // When each letter reached the page and each search left it, both by the page's clock: a busy
    // machine may deliver the letters with pauses of its own, and a pause may rightly send a search.
    const fetchesBefore = await fetchCount(page);
    await page.getByTestId("search").evaluate((field) => {
      window.__typed = [];
      field.addEventListener("input", () => window.__typed.push(performance.now()));
    });
    await page.getByTestId("search").pressSequentially("Old note", { delay: 40 });
    // Captures with every word come first; the data server may add weaker any-word matches below.
    // A search for a prefix ("Old n") already shows these titles first, so the whole text's search must
    // have left the page before its results count.
    const wholeTextSent = () =>
      page.evaluate((from) => window.__halviTest.fetches.slice(from).some((f) => new URL(f.url).searchParams.get("query") === "Old note"), fetchesBefore);
    await untilTrue(wholeTextSent, "the search for the whole text");
    const oldFirst = (s) => s.searchResultCount >= 5 && s.visibleTitles.slice(0, 5).every((t) => t.startsWith("Old note"));
    const found = await until(page, oldFirst, "the search's results");
    assert.deepEqual(found.visibleTitles.slice(0, 5).sort(), [1, 2, 3, 4, 5].map((n) => `Old note ${n}`));
    const { typed, sent } = await page.evaluate((from) => {
      const searches = window.__halviTest.fetches.slice(from).filter((f) => new URL(f.url).searchParams.has("query"));
      return { typed: window.__typed, sent: searches.map((f) => ({ query: new URL(f.url).searchParams.get("query"), at: f.at })) };
    }, fetchesBefore);
    assert.equal(sent.at(-1)?.query, "Old note", "the last request is for the whole text");
    assert.deepEqual(searchRequests.map((r) => r.query), sent.map((r) => r.query));
    for (const request of sent) {
      const lastLetter = Math.max(...typed.filter((at) => at <= request.at));
      assert.ok(request.at - lastLetter >= 150, `"${request.query}" sent ${Math.round(request.at - lastLetter)} ms after a letter`);
    }
    if (typed.every((at, i) => i === 0 || at - typed[i - 1] < 150)) assert.equal(sent.length, 1, "typing without a pause sends one request");

    await page.getByRole("button", { name: "Old note 3" }).click();
    // Open once every list the page checks an open capture against is in (it closes one no list holds).
    await until(page, (s) => s.selectedTitle === "Old note 3" && s.capturesLoaded && s.inboxLoaded && !s.searchLoading, "the capture open");
    await rendered(page);
    let state = await readPageState(page);
    assert.equal(state.selectedTitle, "Old note 3");
    assert.equal(state.selectedIsLoaded, false, "the capture lies outside the loaded pages");

    await page.getByTestId("search").fill("");
    await until(page, (s) => s.query === "" && s.visibleTitles[0] === "Recent note 100", "the loaded list back");
    await rendered(page);
    state = await readPageState(page);
    assert.equal(state.selectedTitle, "Old note 3", "still open once the search is cleared");
    assert.equal(state.visibleTitles.length, 100);
    assert.deepEqual(problems, []);
    await context.close();
  });
});
