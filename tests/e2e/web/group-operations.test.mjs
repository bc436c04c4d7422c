// The board's group operations in Chromium with the real data server, through the board fixture
// page (fixtures/board), which hands the operations to the test on `window.__board`.
import assert from "node:assert/strict";
import { after, before, describe, test } from "node:test";
import {
  dataServerApi,
  launchBrowser,
  newTestPage,
  screenshotPath,
  seedProjectBoard,
  startDataServer,
  startFixturePage,
  until as untilTrue,
  untilPageState,
} from "./harness.mjs";

let site, dataServer, browser, api, call, workspaceId;

before(async () => {
  site = await startFixturePage("board");
  dataServer = await startDataServer({ allowedOrigins: [site.origin] });
  ({ api, call } = dataServerApi(dataServer.port));
  browser = await launchBrowser();
  workspaceId = (await call("POST", "/api/workspaces", { name: "Stacks" })).workspace.id;
});

after(async () => {
  await browser?.close();
  await dataServer?.stop();
  await site?.close();
});

const until = (page, check, what, timeout = 8000) => untilPageState(page, check, what, timeout);

const seedBoard = (name, columns, options) => seedProjectBoard(call, workspaceId, name, columns, options);

/**
 * The board of the project, with every request to the data server noted (and marked `answered`
 * once its answer is in). The page's clock runs as the real one until a test moves it on.
 */
async function openBoard(name, { groupCount }) {
  const { context, page, problems } = await newTestPage(browser, { apiPort: dataServer.port });
  const requests = [];
  const noted = new Map();
  page.on("request", (request) => {
    if (!request.url().startsWith(api)) return;
    const entry = { method: request.method(), url: request.url(), body: request.postData() ?? "", answered: false };
    noted.set(request, entry);
    requests.push(entry);
  });
  const answered = (request) => {
    const entry = noted.get(request);
    if (entry) entry.answered = true;
  };
  page.on("requestfinished", answered);
  page.on("requestfailed", answered);
  await page.clock.install();
  await page.goto(site.origin + "/");
  await page.getByTestId("workspace-Stacks").click();
  await page.getByTestId(`project-${name}`).click();
  const state = await until(page, (s) => s.capturesLoaded && s.groups.length === groupCount && s.project !== "all", `the ${name} board`);
  return { context, page, problems, requests, state };
}

/** A column as titles, with each group written as its members' titles joined by "+". */
function shown(state, column = 0) {
  const groups = new Map(state.groups.map((g) => [g.id, g.captures.join("+")]));
  return state.columns[column].map((item) => (item.startsWith("group:") ? groups.get(item.slice(6)) ?? item : item));
}

const sameColumns = (a, b) => JSON.stringify(a.columns.map((_c, i) => shown(a, i))) === JSON.stringify(b.columns.map((_c, i) => shown(b, i)));

async function serverGroups(projectId) {
  return (await call("GET", `/api/groups?workspaceId=${workspaceId}&projectId=${projectId}`)).groups;
}

async function serverCaptures(projectId) {
  return (await call("GET", `/api/captures?workspaceId=${workspaceId}&projectId=${projectId}&limit=200`)).captures;
}

/** The project's cards as the data server has them: titles in key order per column, groups by their members. */
async function serverColumn(projectId, column = 0) {
  const captures = await serverCaptures(projectId);
  const groups = await serverGroups(projectId);
  const title = new Map(captures.map((c) => [c.id, c.title]));
  const grouped = new Set(groups.flatMap((g) => g.captureIds));
  const items = [
    ...groups.filter((g) => g.boardColumn === column).map((g) => ({ key: g.fi, name: g.captureIds.map((id) => title.get(id)).join("+") })),
    ...captures.filter((c) => c.boardColumn === column && !grouped.has(c.id) && c.status !== "archived").map((c) => ({ key: c.fi, name: c.title })),
  ];
  items.sort((a, b) => (a.key < b.key ? -1 : a.key > b.key ? 1 : 0));
  assert.equal(new Set(items.map((i) => i.key)).size, items.length, `no two cards share a key: ${JSON.stringify(items)}`);
  return items.map((i) => i.name);
}

/** Until the data server holds the column so, with no key given twice (the saves come 600 ms after the change). */
const untilStored = (projectId, expected) =>
  untilTrue(async () => (await serverColumn(projectId).catch(() => [])).join() === expected.join(), `the stored column ${expected.join()}`);

// Well past the board's quiet periods (600 ms for positions, 800 ms for group titles); the page's
// clock gets there at once.
const PAST_QUIET_PERIODS_MS = 5_000;

/**
 * Moves the page's clock `ms` on, so every quiet period running out by then has run out, and waits
 * until each `method` request to `path` the page sent (by its own count) has its answer.
 */
async function pastQuietPeriod(page, requests, { ms, method, path }) {
  await page.clock.runFor(ms);
  const sent = await page.evaluate(
    ([m, p]) => window.__halviTest.fetches.filter((f) => f.method === m && new URL(f.url).pathname === p).length,
    [method, path],
  );
  const answered = () => requests.filter((r) => r.method === method && new URL(r.url).pathname === path && r.answered).length >= sent;
  await untilTrue(answered, `the ${sent} ${method} ${path} requests answered`);
}

const positionSaves = (requests) =>
  requests.filter((r) => r.method === "PUT" && r.url.endsWith("/api/board-positions")).map((r) => JSON.parse(r.body).assignments);

/** The data server's answer to `method` on `path` becomes a 500, after `skip` such requests went through. */
async function refuse(page, method, path, { skip = 0 } = {}) {
  let seen = 0;
  let refused = 0;
  const matcher = (url) => url.href.startsWith(api) && url.pathname === path;
  await page.route(matcher, (route) => {
    if (route.request().method() !== method || seen++ < skip) return route.continue();
    refused += 1;
    return route.fulfill({
      status: 500,
      contentType: "application/json",
      headers: { "access-control-allow-origin": site.origin },
      body: JSON.stringify({ error: "Broken." }),
    });
  });
  return { count: () => refused, stop: () => page.unroute(matcher) };
}

describe("group operations", () => {
  test("a capture dropped on a capture shows a group being made at once, and its real group's place is saved once", async () => {
    const { projectId, ids } = await seedBoard("Made", [["Target", "Next"], ["Dragged"]]);
    const { context, page, problems, requests } = await openBoard("Made", { groupCount: 0 });
    let answer;
    const held = new Promise((resolve) => (answer = resolve));
    await page.route(
      (url) => url.href === `${api}/api/groups`,
      async (route) => {
        if (route.request().method() === "POST") await held;
        await route.continue();
      },
    );

    await page.evaluate(([dragged, target]) => void window.__board.groupBoardCaptureIntoGroup(dragged, target), [ids.Dragged, ids.Target]);
    const making = await until(page, (s) => s.groups.length === 1, "the group being made");
    assert.match(making.groups[0].id, /^temp-\d+-[0-9a-z]{5}$/);
    assert.deepEqual(shown(making), ["Target+Dragged", "Next"]);
    assert.deepEqual(making.columns[1], []);
    answer();

    const made = await until(page, (s) => s.groups.length === 1 && !s.groups[0].id.startsWith("temp-"), "the real group");
    const realId = made.groups[0].id;
    await untilTrue(() => positionSaves(requests).some((batch) => batch.some((a) => a.id === realId)), "the real group's place saved");
    await pastQuietPeriod(page, requests, { ms: PAST_QUIET_PERIODS_MS, method: "PUT", path: "/api/board-positions" });
    const groupSaves = positionSaves(requests).flat().filter((a) => a.type === "group");
    assert.deepEqual(groupSaves, [{ type: "group", id: realId, column: 0, fi: "a1" }]);
    assert.deepEqual(requests.filter((r) => r.url.includes("temp-") || r.body.includes("temp-")), []);
    assert.deepEqual(await serverColumn(projectId), ["Target+Dragged", "Next"]);
    await page.screenshot({ path: screenshotPath("group-made") });
    assert.deepEqual(problems, []);
    await context.close();
  });

  test("taking one of two out dissolves the group: the other keeps its place, the taken one lands right below", async () => {
    const { projectId, ids, groups } = await seedBoard("Parted", [["Before", ["Kept", "Taken"], "After"]]);
    const { context, page, problems, requests } = await openBoard("Parted", { groupCount: 1 });
    const answered = page.waitForResponse((r) => r.request().method() === "DELETE" && r.url().includes("/captures?captureId="));
    await page.evaluate(([group, capture]) => window.__board.removeFromGroup(group, capture), [groups["Kept+Taken"], ids.Taken]);
    const state = await until(page, (s) => s.groups.length === 0, "the group dissolved");
    assert.deepEqual(shown(state), ["Before", "Kept", "Taken", "After"]);
    const removal = requests.find((r) => r.method === "DELETE" && r.url.includes("/captures?captureId="));
    assert.ok(removal, "the removal was sent");
    // The data server answers with no group at all: the page reads that as the group gone.
    assert.equal((await answered).status(), 204);
    assert.deepEqual(await serverGroups(projectId), []);
    await untilStored(projectId, ["Before", "Kept", "Taken", "After"]);
    assert.deepEqual(problems, []);
    await context.close();
  });

  test("a group of three merged into a group of two makes one group of five, the target's first", async () => {
    const { projectId, groups } = await seedBoard("Merged", [[["D", "E"], "Between", ["A", "B", "C"]]]);
    const { context, page, problems } = await openBoard("Merged", { groupCount: 2 });
    await page.evaluate(([dragged, target]) => window.__board.mergeBoardGroupIntoTarget(dragged, target), [groups["A+B+C"], groups["D+E"]]);
    const state = await until(page, (s) => s.groups.length === 1, "one group left");
    assert.deepEqual(shown(state), ["D+E+A+B+C", "Between"]);
    const stored = await serverGroups(projectId);
    assert.deepEqual(
      stored.map((g) => g.id),
      [groups["D+E"]],
    );
    assert.deepEqual(await serverColumn(projectId), ["D+E+A+B+C", "Between"]);
    assert.deepEqual(problems, []);
    await context.close();
  });

  test("ungrouping keeps the stack in place before the next card, whatever order the captures were made in", async () => {
    const { projectId, groups } = await seedBoard("Spread", [["First", ["A", "B", "C"], "Last"]], { createOrder: ["C", "First", "A", "Last", "B"] });
    const { context, page, problems } = await openBoard("Spread", { groupCount: 1 });
    await page.evaluate((group) => window.__board.ungroupAll(group), groups["A+B+C"]);
    const state = await until(page, (s) => s.groups.length === 0, "the group gone");
    assert.deepEqual(shown(state), ["First", "A", "B", "C", "Last"]);
    await untilStored(projectId, ["First", "A", "B", "C", "Last"]);
    assert.deepEqual(problems, []);
    await context.close();
  });

  test("each refused operation puts the board back and says so", async () => {
    const { projectId, ids, groups } = await seedBoard("Refused", [["Plain", ["P", "Q"], "Other"], [["R", "S"]]]);
    const { context, page, requests } = await openBoard("Refused", { groupCount: 2 });
    const before = await until(page, (s) => shown(s).length === 3, "the board");
    const pq = groups["P+Q"];
    const rs = groups["R+S"];
    const cases = [
      ["POST", `/api/groups/${rs}/captures`, ["groupBoardCaptureIntoGroup", ids.Plain, ids.R], "Failed to add to group"],
      ["POST", "/api/groups", ["groupBoardCaptureIntoGroup", ids.Other, ids.Plain], "Failed to create group"],
      ["POST", `/api/groups/${rs}/captures`, ["mergeBoardGroupIntoTarget", pq, rs], "Failed to merge groups"],
      ["DELETE", `/api/groups/${pq}/captures`, ["removeFromGroup", pq, ids.P], "Failed to remove from group"],
      ["DELETE", `/api/groups/${pq}`, ["ungroupAll", pq], "Failed to ungroup items"],
      ["DELETE", `/api/groups/${pq}`, ["deleteGroup", pq], "Failed to delete group"],
    ];
    for (const [method, path, [operation, ...args], message] of cases) {
      const refusal = await refuse(page, method, path);
      await page.evaluate(([name, list]) => window.__board[name](...list), [operation, args]);
      await page.getByText(message).waitFor({ timeout: 8000 });
      assert.equal(refusal.count(), 1, `${operation} was refused`);
      const after = await until(page, (s) => sameColumns(s, before), `the board back after ${operation}`);
      assert.deepEqual(
        after.groups.map((g) => g.captures),
        before.groups.map((g) => g.captures),
        `the groups back after ${operation}`,
      );
      await refusal.stop();
    }
    await page.screenshot({ path: screenshotPath("group-refusals") });
    // Past the positions' quiet period: no rolled-back move reached the data server.
    await pastQuietPeriod(page, requests, { ms: PAST_QUIET_PERIODS_MS, method: "PUT", path: "/api/board-positions" });
    assert.deepEqual([await serverColumn(projectId, 0), await serverColumn(projectId, 1)], [["Plain", "P+Q", "Other"], ["R+S"]]);
    await context.close();
  });

  test("a reorder the data server refuses puts the stack back without a toast", async () => {
    const { projectId, ids, groups } = await seedBoard("Reordered", [[["P", "Q", "R"]]]);
    const { context, page, problems } = await openBoard("Reordered", { groupCount: 1 });
    const logged = [];
    page.on("console", (message) => logged.push(message.text()));
    const groupId = groups["P+Q+R"];
    const refusal = await refuse(page, "PUT", `/api/groups/${groupId}/captures/reorder`);
    await page.evaluate(([id, order]) => window.__board.reorderGroupCaptures(id, order), [groupId, [ids.R, ids.P, ids.Q]]);
    assert.equal(refusal.count(), 1);
    const state = await until(page, (s) => s.groups[0].captures.join() === "P,Q,R", "the old order back");
    assert.deepEqual(state.groups[0].captures, ["P", "Q", "R"]);
    assert.ok(logged.some((text) => text.startsWith("[reorderGroupCaptures] API failed, rolling back:")), logged.join("\n"));
    assert.equal(await page.locator("[data-sonner-toast]").count(), 0);
    assert.deepEqual((await serverGroups(projectId))[0].captureIds, [ids.P, ids.Q, ids.R]);
    assert.deepEqual(problems, []);
    await context.close();
  });

  test("a title typed and followed at once by a switch of project reaches the data server once", async () => {
    const { projectId, groups } = await seedBoard("Titled", [[["T1", "T2"]]]);
    await seedBoard("Elsewhere", [["E1"]]);
    const { context, page, problems, requests } = await openBoard("Titled", { groupCount: 1 });
    const groupId = groups["T1+T2"];
    // Typed faster than the quiet period, however slow the machine.
    await page.evaluate((id) => {
      for (const title of ["R", "Re", "Res", "Research"]) window.__board.updateGroupMeta(id, { title });
    }, groupId);
    await page.getByTestId("project-Elsewhere").click();
    await until(page, (s) => shown(s).join() === "E1", "the other board");
    await untilTrue(() => requests.some((r) => r.method === "PATCH" && r.url.endsWith(`/api/groups/${groupId}`)), "the title sent");
    // Past the quiet period, when a second save would have gone.
    await pastQuietPeriod(page, requests, { ms: PAST_QUIET_PERIODS_MS, method: "PATCH", path: `/api/groups/${groupId}` });
    const patches = requests.filter((r) => r.method === "PATCH" && r.url.endsWith(`/api/groups/${groupId}`));
    assert.deepEqual(
      patches.map((r) => JSON.parse(r.body)),
      [{ title: "Research", notes: "" }],
    );
    assert.equal((await serverGroups(projectId))[0].title, "Research");
    assert.deepEqual(problems, []);
    await context.close();
  });

  test("a capture whose new group is refused lands right below the group it left", async () => {
    const { projectId, ids } = await seedBoard("Landed", [["Plain", ["B", "C"], "After"]]);
    const { context, page, problems } = await openBoard("Landed", { groupCount: 1 });
    await refuse(page, "POST", "/api/groups");
    await page.evaluate(([dragged, target]) => window.__board.groupBoardCaptureIntoGroup(dragged, target), [ids.C, ids.Plain]);
    await page.getByText("Failed to create group").waitFor({ timeout: 8000 });
    const state = await until(page, (s) => s.groups.length === 0 && shown(s).length === 4, "the capture back on the board");
    assert.deepEqual(shown(state), ["Plain", "B", "C", "After"]);
    await untilStored(projectId, ["Plain", "B", "C", "After"]);
    assert.deepEqual(problems, []);
    await context.close();
  });

  test("deleting a group archives its members; one whose archiving is refused comes back alone where the group stood", async () => {
    const { projectId, ids, groups } = await seedBoard("Deleted", [["X", ["M", "N"], "Y"]]);
    const { context, page, problems } = await openBoard("Deleted", { groupCount: 1 });
    await refuse(page, "PATCH", `/api/captures/${ids.N}`);
    await page.evaluate((group) => window.__board.deleteGroup(group), groups["M+N"]);
    await page.getByText("Failed to delete group").waitFor({ timeout: 8000 });
    const state = await until(page, (s) => s.groups.length === 0 && shown(s).length === 3, "the refused member back");
    assert.deepEqual(shown(state), ["X", "N", "Y"]);
    assert.deepEqual(await serverGroups(projectId), []);
    const status = new Map((await serverCaptures(projectId)).map((c) => [c.title, c.status]));
    assert.deepEqual([status.get("M"), status.get("N")], ["archived", "ready"]);
    assert.deepEqual(await serverColumn(projectId), ["X", "N", "Y"]);
    assert.deepEqual(problems, []);
    await context.close();
  });

  test("a merge refused halfway shows the groups as the data server has them", async () => {
    const { projectId, groups } = await seedBoard("Halfway", [[["D", "E"], ["A", "B", "C"]]]);
    const { context, page, problems } = await openBoard("Halfway", { groupCount: 2 });
    await refuse(page, "POST", `/api/groups/${groups["D+E"]}/captures`, { skip: 1 });
    await page.evaluate(([dragged, target]) => window.__board.mergeBoardGroupIntoTarget(dragged, target), [groups["A+B+C"], groups["D+E"]]);
    await page.getByText("Failed to merge groups").waitFor({ timeout: 8000 });
    const state = await until(page, (s) => s.groups.length === 2 && s.groups.some((g) => g.captures.length === 3), "the groups asked for again");
    assert.deepEqual(state.groups.map((g) => g.captures).sort(), [["B", "C"], ["D", "E", "A"]]);
    const stored = await serverGroups(projectId);
    assert.deepEqual(stored.map((g) => g.captureIds.length).sort(), [2, 3]);
    assert.deepEqual(problems, []);
    await context.close();
  });
});
