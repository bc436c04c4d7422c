// Dragging on the board in Chromium with real pointer drags, served as the shell serves it, with the
// real data server: cards between columns, into and out of groups, columns, and the group cards.
import assert from "node:assert/strict";
import { createServer } from "node:http";
import { after, before, describe, test } from "node:test";
import { silentWav } from "../common.mjs";
import { newTestPage, screenshotPath, seedProjectBoard, startAppRig, stopAppRig, until } from "./harness.mjs";

let assets, dataServer, browser, call, workspaceId;

before(async () => {
  ({ assets, dataServer, browser, call } = await startAppRig());
  workspaceId = (await call("GET", "/api/workspaces")).workspaces[0].id;
});
after(() => stopAppRig({ assets, dataServer, browser }));

const seedBoard = (name, columns, options) => seedProjectBoard(call, workspaceId, name, columns, { layout: true, ...options });

async function openBoard(projectId, columns) {
  const { context, page, problems } = await newTestPage(browser, { apiPort: dataServer.port, viewport: { width: 1400, height: 900 } });
  await context.addInitScript(
    ([workspace, project]) => {
      localStorage.setItem(`halvi.last-project.${workspace}`, project);
      localStorage.setItem(`halvi.last-view.${workspace}`, JSON.stringify({ view: "board", feedLayout: "timeline", status: "all" }));
    },
    [workspaceId, projectId],
  );
  const patches = [];
  page.on("request", (request) => {
    if (request.method() === "PATCH") patches.push({ url: request.url(), body: JSON.parse(request.postData() ?? "{}") });
  });
  await page.goto(`${assets.origin}/?project=${projectId}`);
  await page.locator(".hv-board-grid").waitFor({ timeout: 10_000 });
  await until(async () => (await page.locator(".hv-board-slot").count()) === columns, `${columns} columns`);
  return { context, page, problems, patches };
}

const card = (page, id) => page.locator(`[data-card-id="${id}"]`);
const groupCard = (page, groupId) => card(page, `group:${groupId}`);

/** The data server's board: per capture its column, key and group. */
async function stored(projectId) {
  const captures = (await call("GET", `/api/captures?workspaceId=${workspaceId}&projectId=${projectId}&limit=200`)).captures;
  const groups = (await call("GET", `/api/groups?workspaceId=${workspaceId}&projectId=${projectId}`)).groups;
  return { captures: Object.fromEntries(captures.map((c) => [c.id, c])), groups };
}

/** Presses at a point of the element, moves in steps to the target point, and releases there. */
async function drag(page, from, to, { hold } = {}) {
  await page.mouse.move(from.x, from.y);
  await page.mouse.down();
  await page.mouse.move(from.x + 4, from.y + 6, { steps: 3 });
  await page.mouse.move(to.x, to.y, { steps: 12 });
  await page.mouse.move(to.x, to.y + 1, { steps: 2 });
  if (hold) await hold();
  await page.mouse.up();
  // Off the cards, so that no tile's hover overlay opens under the next drag's start.
  await page.mouse.move(2, 890);
}

const centre = async (locator, { dy = 0 } = {}) => {
  const box = await locator.boundingBox();
  return { x: box.x + box.width / 2, y: box.y + box.height / 2 + dy };
};
const fractionDown = async (locator, share) => {
  const box = await locator.boundingBox();
  return { x: box.x + box.width / 2, y: box.y + box.height * share };
};
const liveRegionText = (page) => page.evaluate(() => document.querySelector('body > div[role="status"]')?.textContent ?? "");

describe("dragging cards", () => {
  test("a card dropped between two cards of another column lands there, keyed between its neighbours", async () => {
    const { projectId, ids } = await seedBoard("Between", [["Mover", "Stay"], ["Upper", "Lower"]], { notes: { Mover: "A".repeat(400) } });
    const { context, page, problems } = await openBoard(projectId, 2);
    for (const title of ["Mover", "Upper", "Lower"]) await card(page, ids[title]).waitFor();
    const moverHeight = (await card(page, ids.Mover).boundingBox()).height;
    // The lower band of the upper card: an edge drop after it.
    const target = await fractionDown(card(page, ids.Upper), 0.95);
    await drag(page, await centre(card(page, ids.Mover)), target, {
      hold: async () => {
        const placeholder = page.locator(".hv-board-drop-placeholder");
        await placeholder.waitFor();
        await until(async () => Math.abs((await placeholder.boundingBox()).height - moverHeight) < 2, "the placeholder at the card's height");
        const next = await placeholder.evaluate((node) => node.nextElementSibling?.getAttribute("data-card-wrapper-id"));
        assert.equal(next, ids.Lower);
        assert.equal(await page.locator("[data-board-wrapper]").getAttribute("data-board-dragging"), "");
      },
    });
    await until(async () => (await page.locator(`.hv-board-slot[data-column-index="1"] [data-card-id="${ids.Mover}"]`).count()) === 1, "the card in column 2");
    assert.equal(await page.locator(".hv-board-drop-placeholder").count(), 0);
    await until(async () => (await stored(projectId)).captures[ids.Mover].boardColumn === 1, "the move saved", 5000);
    const { captures } = await stored(projectId);
    const [upper, mover, lower] = [captures[ids.Upper].fi, captures[ids.Mover].fi, captures[ids.Lower].fi];
    assert.ok(upper < mover && mover < lower, `${upper} < ${mover} < ${lower}`);
    await until(async () => /Dropped Mover in column 2\./.test(await liveRegionText(page)), "the drop announced");
    assert.deepEqual(problems, []);
    await context.close();
  });

  test("the middle band makes a group, a group on a group merges, and a drop outside changes nothing", async () => {
    const { projectId, ids, groups } = await seedBoard("Merging", [["Alpha", "Beta", ["G1", "G2"], ["H1", "H2"]], []], {
      notes: { Alpha: "x".repeat(300), Beta: "y".repeat(300) },
    });
    const { context, page, problems } = await openBoard(projectId, 2);
    await card(page, ids.Beta).waitFor();
    // The new group's captures rise in one after another: the page notes each one's entry delay.
    await page.evaluate(() => {
      window.__entries = {};
      document.addEventListener("animationstart", (event) => {
        if (event.animationName === "hv-group-member-appear") window.__entries[event.target.dataset.captureId] = getComputedStyle(event.target).animationDelay;
      });
    });
    await drag(page, await centre(card(page, ids.Alpha)), await centre(card(page, ids.Beta)), {
      hold: () => until(async () => (await card(page, ids.Beta).getAttribute("data-is-merge-target")) === "true", "the merge mark"),
    });
    await until(async () => (await stored(projectId)).groups.some((g) => g.captureIds.includes(ids.Alpha) && g.captureIds.includes(ids.Beta)), "a new group saved");
    await until(async () => /Merged with Beta into group\./.test(await liveRegionText(page)), "the merge announced");
    await until(async () => Object.keys(await page.evaluate(() => window.__entries)).length === 2, "both captures' entries");
    const entries = await page.evaluate(() => window.__entries);
    assert.deepEqual(Object.keys(entries).sort(), [ids.Alpha, ids.Beta].sort());
    assert.deepEqual(Object.values(entries).sort(), ["0.08s", "0.14s"]);

    const header = groupCard(page, groups["G1+G2"]).locator(".hv-group-header");
    await drag(page, await centre(header), await centre(groupCard(page, groups["H1+H2"])));
    await until(async () => {
      const merged = (await stored(projectId)).groups.find((g) => g.captureIds.includes(ids.H1));
      return merged?.captureIds.length === 4;
    }, "the groups merged");

    const before = await stored(projectId);
    await drag(page, await centre(card(page, `group:${(await stored(projectId)).groups.find((g) => g.captureIds.includes(ids.H1)).id}`).locator(".hv-group-header")), { x: 5, y: 5 });
    await until(async () => (await liveRegionText(page)) === "Drop cancelled.", "the cancel announced");
    assert.equal(await page.locator("[data-is-dragging], [data-board-dragging]").count(), 0, "the drag marks are gone");
    await page.waitForTimeout(800);
    const afterwards = await stored(projectId);
    assert.deepEqual(
      Object.values(afterwards.captures).map((c) => [c.id, c.boardColumn, c.fi]),
      Object.values(before.captures).map((c) => [c.id, c.boardColumn, c.fi]),
    );
    assert.deepEqual(problems, []);
    await page.screenshot({ path: screenshotPath("board-drag-groups") });
    await context.close();
  });

  test("a capture dragged out of a group of two onto another column's empty space dissolves the group", async () => {
    const { projectId, ids, groups } = await seedBoard("Leaving", [[["One", "Two"]], []]);
    const { context, page, problems } = await openBoard(projectId, 2);
    const tile = groupCard(page, groups["One+Two"]).locator(`[data-capture-id="${ids.One}"]`);
    await tile.waitFor();
    const empty = page.locator('.hv-board-slot[data-column-index="1"] .hv-board-empty');
    await drag(page, await centre(tile), await centre(empty));
    await until(async () => (await stored(projectId)).groups.length === 0, "the group dissolved");
    await until(async () => (await stored(projectId)).captures[ids.One].boardColumn === 1, "the capture in column 2", 5000);
    assert.equal(await page.locator(".hv-board-group-card").count(), 0);
    assert.deepEqual(problems, []);
    await context.close();
  });

  test("a group member shown alone, its partner in another project, leaves the group when dragged to another column", async () => {
    const { projectId, ids, groups } = await seedBoard("Lone member", [[["Lone", "Partner"]], []]);
    const elsewhere = (await call("POST", "/api/projects", { workspaceId, name: "Elsewhere" })).project.id;
    await call("PATCH", `/api/captures/${ids.Partner}`, { projectId: elsewhere });
    const { context, page, problems } = await openBoard(projectId, 2);
    await card(page, ids.Lone).waitFor();
    assert.equal(await page.locator(".hv-board-group-card").count(), 0, "the lone member shows as a plain card");
    const empty = page.locator('.hv-board-slot[data-column-index="1"] .hv-board-empty');
    await drag(page, await centre(card(page, ids.Lone)), await centre(empty));
    await until(async () => (await stored(projectId)).groups.length === 0, "the group dissolved");
    await until(async () => (await stored(projectId)).captures[ids.Lone].boardColumn === 1, "the move saved", 5000);
    assert.ok(!(await call("GET", `/api/groups?workspaceId=${workspaceId}`)).groups.some((g) => g.id === groups["Lone+Partner"]));
    // With the partner back in view, the card stays where it was dropped, on its own.
    await call("PATCH", `/api/captures/${ids.Partner}`, { projectId });
    await page.reload();
    await page.locator(`.hv-board-slot[data-column-index="1"] [data-card-id="${ids.Lone}"]`).waitFor({ timeout: 10_000 });
    await page.locator(`.hv-board-slot[data-column-index="0"] [data-card-id="${ids.Partner}"]`).waitFor();
    assert.equal(await page.locator(".hv-board-group-card").count(), 0);
    assert.deepEqual(problems, []);
    await context.close();
  });

  test("a capture dropped on a sidebar project row moves there and says so", async () => {
    const { projectId, ids } = await seedBoard("Source", [["Traveller", "Homebody"]]);
    const destination = (await call("POST", "/api/projects", { workspaceId, name: "Destination" })).project.id;
    const { context, page, problems } = await openBoard(projectId, 1);
    await card(page, ids.Traveller).waitFor();
    const row = page.locator(`[data-sidebar-project-id="${destination}"]`);
    await drag(page, await centre(card(page, ids.Traveller)), await centre(row));
    await until(async () => (await call("GET", `/api/captures?workspaceId=${workspaceId}&projectId=${destination}`)).captures.length === 1, "the capture moved");
    await until(async () => (await card(page, ids.Traveller).count()) === 0, "the card off this board");
    await until(async () => (await liveRegionText(page)) === "Dropped Traveller. Moved to project Destination.", "the move announced");
    assert.deepEqual(problems, []);
    await context.close();
  });
});

describe("moving around the board", () => {
  test("the middle button pans the board, and a card held near its edge scrolls it", async () => {
    const { projectId, ids } = await seedBoard("Wide", ["A", "B", "C", "D", "E", "F"].map((title) => [title]));
    const { context, page, problems } = await openBoard(projectId, 6);
    await card(page, ids.A).waitFor();
    const area = page.locator("[data-board-scroll]");
    const scrollLeft = () => area.evaluate((node) => node.scrollLeft);
    const box = await area.boundingBox();
    const empty = { x: box.x + box.width / 2, y: box.y + box.height - 40 };
    await page.mouse.move(empty.x, empty.y);
    await page.mouse.down({ button: "middle" });
    await page.mouse.move(empty.x - 150, empty.y - 30, { steps: 5 });
    await page.mouse.up({ button: "middle" });
    assert.equal(await scrollLeft(), 150);
    // The pan is over: moving on moves nothing.
    await page.mouse.move(empty.x - 300, empty.y);
    assert.equal(await scrollLeft(), 150);
    await area.evaluate((node) => (node.scrollLeft = 0));

    const from = await centre(card(page, ids.A));
    await page.mouse.move(from.x, from.y);
    await page.mouse.down();
    await page.mouse.move(from.x + 4, from.y + 6, { steps: 3 });
    const edge = { x: box.x + box.width - 6, y: box.y + box.height / 2 };
    await page.mouse.move(edge.x, edge.y, { steps: 12 });
    let wiggle = 0;
    await until(async () => {
      wiggle += 1;
      await page.mouse.move(edge.x - (wiggle % 2), edge.y);
      return (await scrollLeft()) > 0;
    }, "the board scrolled while the card was held at its right edge");
    await page.mouse.move(5, 5, { steps: 4 });
    await page.mouse.up();
    await until(async () => /Drop cancelled\./.test(await liveRegionText(page)), "the drag ended outside");
    assert.deepEqual(problems, []);
    await context.close();
  });
});

describe("dragging columns", () => {
  const layoutOf = async (projectId) => (await call("GET", `/api/board-layout?workspaceId=${workspaceId}&projectId=${projectId}`)).layout;

  test("column 0 onto column 2 gives 1, 2, 0, 3 and column 3 onto column 1 gives 0, 3, 1, 2, names and cards following", async () => {
    const { projectId, ids } = await seedBoard("Columns", [["C0"], ["C1"], ["C2"], ["C3"]], { columnNames: ["Zero", "One", "Two", "Three"] });
    const { context, page, problems } = await openBoard(projectId, 4);
    await card(page, ids.C3).waitFor();
    const header = (index) => page.locator(`.hv-board-slot[data-column-index="${index}"] .hv-column-header`);
    const names = () => page.locator(".hv-column-name").allInnerTexts();

    await drag(page, await centre(header(0)), await centre(page.locator('.hv-board-slot[data-column-index="2"]')), {
      hold: () => page.locator(".hv-column-drop-indicator").waitFor(),
    });
    await until(async () => (await names()).join() === "One,Two,Zero,Three", "the first reorder");
    await until(async () => (await layoutOf(projectId))?.columnNames?.join() === "One,Two,Zero,Three", "the first layout saved", 5000);
    assert.equal(await page.locator('.hv-board-slot[data-column-index="2"]').locator(`[data-card-id="${ids.C0}"]`).count(), 1);

    // Collapsed marks follow the column: collapse "Three" and drag it onto "Two".
    await header(3).getByRole("button", { name: "Minimize column" }).click();
    const collapsed = page.locator('.hv-board-slot[data-column-index="3"] .hv-column-header--collapsed');
    await collapsed.waitFor();
    await drag(page, await centre(collapsed), await centre(page.locator('.hv-board-slot[data-column-index="1"]')));
    await until(async () => (await layoutOf(projectId))?.columnNames?.join() === "One,Three,Two,Zero", "the second layout saved", 5000);
    await page.locator('.hv-board-slot[data-column-index="1"].hv-board-slot--collapsed').waitFor();
    assert.equal(await page.locator(".hv-column-drop-indicator").count(), 0);
    assert.deepEqual(problems, []);
    await context.close();
  });
});

describe("group cards", () => {
  test("a group shows its fallback title, switches its view with the right labels, and keeps it after a reload", async () => {
    const { projectId, groups } = await seedBoard("Views", [[["Red", "Green", "Blue"]]]);
    const { context, page, problems, patches } = await openBoard(projectId, 1);
    const group = groupCard(page, groups["Red+Green+Blue"]);
    await group.waitFor();
    assert.equal(await group.locator(".hv-group-title").innerText(), "3 items");
    await group.getByRole("button", { name: "Expand group" }).click();
    await group.locator(".hv-board-group-items").waitFor();
    await group.getByRole("button", { name: "Collapse group" }).waitFor();
    await until(() => patches.some((p) => p.body.viewMode === "grid"), "the view mode saved");
    await page.reload();
    await groupCard(page, groups["Red+Green+Blue"]).locator(".hv-board-group-items").waitFor({ timeout: 10_000 });
    assert.equal(await groupCard(page, groups["Red+Green+Blue"]).getByRole("button", { name: "Collapse group" }).count(), 1);
    assert.deepEqual(problems, []);
    await context.close();
  });

  test("a tile of a sound file without a picture shows the file's player", async () => {
    const { projectId, ids } = await seedBoard("Sounds", [["Words"]]);
    const form = new FormData();
    for (const [field, value] of Object.entries({ workspaceId, projectId, status: "ready" })) form.append(field, value);
    form.append("image", new Blob([silentWav()], { type: "audio/wav" }), "quiet.wav");
    const sound = (await call("POST", "/api/captures", form)).capture.id;
    const group = (await call("POST", "/api/groups", { workspaceId, projectId, captureIds: [ids.Words, sound] })).group;
    await call("PUT", "/api/board-positions", { assignments: [{ type: "group", id: group.id, column: 0, fi: "a1" }] });
    const { context, page, problems } = await openBoard(projectId, 1);
    const tile = (id) => groupCard(page, group.id).locator(`.hv-board-group-grid-item[data-capture-id="${id}"]`);
    await tile(sound).locator('[data-file-player="audio"]').waitFor();
    assert.equal(await tile(ids.Words).locator("[data-file-player]").count(), 0);
    await tile(sound).getByRole("button", { name: "Play audio" }).click();
    await page.getByRole("dialog", { name: "Audio player" }).waitFor();
    assert.deepEqual(problems, []);
    await context.close();
  });

  test("a tile's overlay opens after 0.6 s of hovering, not at 0.5 s, and closes soon after the pointer leaves", async () => {
    const { projectId, ids, groups } = await seedBoard("Hovering", [[["Short", "Other"]], []], { notes: { Short: "The whole text of it" } });
    const { context, page, problems } = await openBoard(projectId, 2);
    const tile = groupCard(page, groups["Short+Other"]).locator(`[data-capture-id="${ids.Short}"]`);
    await tile.waitFor();
    // The page notes when the pointer entered the tile and when the overlay came and went.
    await page.evaluate(() => {
      window.__overlay = {};
      document.addEventListener("pointerover", (event) => {
        if (event.target instanceof Element && event.target.closest(".hv-board-group-grid-item") && !window.__overlay.entered) window.__overlay.entered = performance.now();
      });
      new MutationObserver(() => {
        const shown = document.querySelector(".hv-group-hover-overlay") !== null;
        if (shown && !window.__overlay.opened) window.__overlay.opened = performance.now();
        if (!shown && window.__overlay.opened && !window.__overlay.closed) window.__overlay.closed = performance.now();
      }).observe(document.body, { childList: true });
    });
    await page.mouse.move(...Object.values(await centre(tile)));
    const overlay = page.locator(`.hv-group-hover-overlay[data-overlay-for="${ids.Short}"]`);
    await overlay.waitFor();
    const times = await page.evaluate(() => window.__overlay);
    assert.ok(times.opened - times.entered >= 600, `opened ${times.opened - times.entered} ms after entering`);
    assert.match(await overlay.innerText(), /The whole text of it/);
    // Onto the overlay keeps it open; away from both closes it.
    await page.mouse.move(...Object.values(await centre(overlay, { dy: 5 })), { steps: 2 });
    await page.waitForTimeout(300);
    assert.equal(await overlay.count(), 1);
    await page.evaluate(() =>
      document.addEventListener("pointerover", (event) => {
        if (!(event.target instanceof Element && event.target.closest(".hv-group-hover-overlay, .hv-board-group-grid-item"))) window.__overlay.left ??= performance.now();
      }),
    );
    await page.mouse.move(1300, 850);
    await overlay.waitFor({ state: "detached" });
    // About 330 ms of leave grace and fade; the bound leaves room for timers running late on a busy
    // machine while still catching an overlay that stays until something else closes it.
    const { left, closed } = await page.evaluate(() => window.__overlay);
    assert.ok(closed - left <= 1000, `closed ${closed - left} ms after leaving`);
    assert.deepEqual(problems, []);
    await context.close();
  });

  test("a glow of mean luma 0.2 darkens the header and one of 0.5 does not; after a reload the measure is not taken again", async () => {
    // Flat pictures of one grey each, readable across origins.
    const pictures = createServer((request, response) => {
      const grey = /^\/flat\/([0-9a-f]{6})\.svg$/.exec(request.url ?? "")?.[1] ?? "ffffff";
      response.writeHead(200, { "content-type": "image/svg+xml", "access-control-allow-origin": "*" });
      response.end(`<svg xmlns="http://www.w3.org/2000/svg" width="64" height="64"><rect width="64" height="64" fill="#${grey}"/></svg>`);
    });
    await new Promise((ready) => pictures.listen(0, "127.0.0.1", ready));
    const flat = (grey) => `http://127.0.0.1:${pictures.address().port}/flat/${grey}.svg`;
    const previews = { Dark1: "333333", Dark2: "333333", Mid1: "808080", Mid2: "808080" };
    const urls = Object.fromEntries(Object.keys(previews).map((title) => [title, `https://${title.toLowerCase()}.example/`]));
    const { projectId, ids, groups } = await seedBoard("Glows", [[["Dark1", "Dark2"], ["Mid1", "Mid2"]]], { urls });
    for (const [title, grey] of Object.entries(previews)) {
      await call("PUT", `/api/captures/${ids[title]}/link-preview`, { title, imageUrl: flat(grey) });
    }
    const { context, page, problems } = await openBoard(projectId, 1);
    await context.addInitScript(() => {
      window.__canvasReads = 0;
      const read = CanvasRenderingContext2D.prototype.getImageData;
      CanvasRenderingContext2D.prototype.getImageData = function (...args) {
        window.__canvasReads += 1;
        return read.apply(this, args);
      };
    });
    const dark = groupCard(page, groups["Dark1+Dark2"]);
    const mid = groupCard(page, groups["Mid1+Mid2"]);
    await until(async () => (await dark.getAttribute("data-dark-glow")) === "", "the dark glow measured");
    await until(async () => (await mid.locator("img[data-group-glow]").count()) > 0, "the middle glow drawn");
    // Both measures are written to browser storage a moment after they are taken: the middle one is
    // taken by then, and did not darken its header.
    const storedMeasures = () => page.evaluate(() => JSON.parse(localStorage.getItem("halvi.glow-contrast-cache.v1") ?? "[]").length);
    await until(async () => (await storedMeasures()) === 2, "both measures stored");
    assert.equal(await mid.getAttribute("data-dark-glow"), null);

    await page.reload();
    await until(async () => (await groupCard(page, groups["Dark1+Dark2"]).getAttribute("data-dark-glow")) === "", "the dark glow after a reload");
    await page.waitForTimeout(300);
    assert.equal(await page.evaluate(() => window.__canvasReads), 0, "the stored measure is used");
    assert.deepEqual(problems, []);
    await context.close();
    await new Promise((done) => pictures.close(done));
  });

  test("a capture dropped on another of its group takes that one's place, in either view, the others sliding over", async () => {
    const { projectId, ids, groups } = await seedBoard("Reordering", [[["First", "Second", "Third"]]]);
    const { context, page, problems } = await openBoard(projectId, 1);
    const group = groupCard(page, groups["First+Second+Third"]);
    const member = (title) => group.locator(`[data-capture-id="${ids[title]}"]`);
    const order = async () => (await call("GET", `/api/groups?workspaceId=${workspaceId}&projectId=${projectId}`)).groups[0].captureIds;
    await member("Third").waitFor();
    // The page notes which members start the slide from their old places.
    await page.evaluate(() => {
      window.__slid = [];
      const animate = Element.prototype.animate;
      Element.prototype.animate = function (keyframes, options) {
        if (this.dataset.captureId && options?.easing === "cubic-bezier(0.2, 0, 0, 1)" && options.duration === 200) window.__slid.push(this.dataset.captureId);
        return animate.call(this, keyframes, options);
      };
    });
    const slid = () => page.evaluate(() => window.__slid.splice(0));
    await drag(page, await centre(member("Third")), await fractionDown(member("First"), 0.2));
    await until(async () => (await order()).join() === [ids.Third, ids.First, ids.Second].join(), "Third first");
    // From two tiles left and one right to Third and First left, Second right.
    const firstSlides = await slid();
    for (const title of ["First", "Second"]) assert.ok(firstSlides.includes(ids[title]), `${title} slid`);

    await group.getByRole("button", { name: "Expand group" }).click();
    await group.locator(".hv-board-group-items").waitFor();
    // The list eases open with its lower part clipped, and its items take drags only once mounted:
    // a drag begun before then rests over nothing, and a resting pointer sends no drag events.
    await until(async () => (await member("Third").getAttribute("draggable")) === "true", "the list's items draggable");
    await group.evaluate((node) => Promise.all(node.getAnimations({ subtree: true }).map((animation) => animation.finished)));
    await drag(page, await centre(member("Third")), await fractionDown(member("Second"), 0.8), {
      hold: () => until(async () => (await member("Second").getAttribute("data-closest-edge")) === "bottom", "the edge line"),
    });
    await until(async () => (await order()).join() === [ids.First, ids.Second, ids.Third].join(), "Third last");
    const secondSlides = await slid();
    for (const title of ["First", "Second"]) assert.ok(secondSlides.includes(ids[title]), `${title} slid up the list`);
    await until(async () => /Reordered within group\./.test(await liveRegionText(page)), "the reorder announced");
    assert.deepEqual(problems, []);
    await context.close();
  });

  test("Delete group asks first, counting its captures, and Delete archives them", async () => {
    const { projectId, ids, groups } = await seedBoard("Deleting", [[["Keep", "Lose"]]]);
    const { context, page, problems } = await openBoard(projectId, 1);
    const group = groupCard(page, groups["Keep+Lose"]);
    await group.waitFor();
    await group.locator(".hv-group-header").click({ button: "right", position: { x: 200, y: 10 } });
    await page.getByRole("menuitem", { name: "Delete group" }).click();
    const dialog = page.getByRole("alertdialog");
    assert.equal(await dialog.getByText("Delete this group?").count(), 1);
    assert.equal(await dialog.getByText("The 2 captures inside will be moved to your archive.").count(), 1);
    await dialog.getByRole("button", { name: "Cancel" }).click();
    assert.equal(await page.getByRole("alertdialog").count(), 0);
    assert.equal(await page.locator(".hv-board-group-card").count(), 1);

    await group.locator(".hv-group-header").click({ button: "right", position: { x: 200, y: 10 } });
    await page.getByRole("menuitem", { name: "Delete group" }).click();
    await page.getByRole("alertdialog").getByRole("button", { name: "Delete" }).click();
    await until(async () => {
      const { captures, groups: left } = await stored(projectId);
      return left.length === 0 && captures[ids.Keep]?.status !== "ready";
    }, "the group gone and its captures archived");
    assert.deepEqual(problems, []);
    await context.close();
  });
});

/** A board of two columns: `count` captures in the first (`ids` in order), and `others` in the second. */
async function seedLongColumn(name, count, others = []) {
  const projectId = (await call("POST", "/api/projects", { workspaceId, name })).project.id;
  const add = async (title) => (await call("POST", "/api/captures", { workspaceId, projectId, title, notes: `Note of ${title}`, status: "ready" })).capture.id;
  const ids = [];
  for (let i = 0; i < count; i += 1) ids.push(await add(`Long ${i}`));
  const otherIds = [];
  for (const title of others) otherIds.push(await add(title));
  // Fixed-width order keys: a key may not end in 0.
  const key = (i) => `a0${String(i).padStart(4, "0")}1`;
  const assignments = [...ids.map((id, i) => ({ type: "capture", id, column: 0, fi: key(i) })), ...otherIds.map((id, i) => ({ type: "capture", id, column: 1, fi: key(i) }))];
  await call("PUT", "/api/board-positions", { assignments });
  await call("PUT", "/api/board-layout", { workspaceId, projectId, columnCount: 2, columnNames: [] });
  return { projectId, ids, otherIds };
}

const twoFrames = (page) => page.evaluate(() => new Promise((resolve) => requestAnimationFrame(() => requestAnimationFrame(resolve))));

/** The card ids either side of the drop placeholder, or null while there is none. */
const placeholderNeighbours = (page) =>
  page.evaluate(() => {
    const gap = document.querySelector(".hv-board-drop-placeholder");
    const id = (node) => node?.getAttribute("data-card-wrapper-id") ?? null;
    return gap ? { before: id(gap.previousElementSibling), after: id(gap.nextElementSibling) } : null;
  });

/** What a drop at `point` would do, as the page shows it: the placeholder's neighbours, the card
 * marked for a merge, and the card (or the placeholder) under the point. */
const dropMarks = (page, point) =>
  page.evaluate(({ x, y }) => {
    const wrapperId = (node) => node?.closest("[data-card-wrapper-id]")?.getAttribute("data-card-wrapper-id") ?? null;
    const gap = document.querySelector(".hv-board-drop-placeholder");
    const around = gap ? { before: wrapperId(gap.previousElementSibling), after: wrapperId(gap.nextElementSibling) } : null;
    const pointed = document.elementFromPoint(x, y);
    const under = gap?.contains(pointed) ? "placeholder" : wrapperId(pointed);
    return { around, merge: wrapperId(document.querySelector('[data-is-merge-target="true"]')), under };
  }, point);

describe("a long column", () => {
  test("holds only the cards near its view, and a card dragged from its top lands among cards that came in during the drag", async () => {
    const { projectId, ids } = await seedLongColumn("Long column", 120);
    const { context, page, problems } = await openBoard(projectId, 2);
    const [first, last] = [ids[0], ids[ids.length - 1]];
    await card(page, first).waitFor();
    const column = page.locator('.hv-board-slot[data-column-index="0"]');
    const list = column.locator(".hv-board-slot-cards");
    assert.equal(await column.locator("[data-column-count]").innerText(), "120");
    const inPage = await column.locator("[data-card-wrapper-id]").count();
    assert.ok(inPage > 5 && inPage < 120, `${inPage} of 120 cards in the page`);
    assert.equal(await card(page, last).count(), 0);
    // The spaces keep the column's length: scrolled to its end, the last card is at the bottom.
    const { scrollHeight, clientHeight } = await list.evaluate((node) => ({ scrollHeight: node.scrollHeight, clientHeight: node.clientHeight }));
    assert.ok(scrollHeight > 4 * clientHeight, `a list ${scrollHeight} px long in a view of ${clientHeight} px`);

    const start = await centre(card(page, first));
    await page.mouse.move(start.x, start.y);
    await page.mouse.down();
    await page.mouse.move(start.x + 4, start.y + 6, { steps: 3 });
    await page.mouse.move(start.x + 10, start.y + 200, { steps: 8 });
    await until(async () => (await page.locator("[data-board-wrapper]").getAttribute("data-board-dragging")) === "", "the drag under way");
    await list.evaluate((node) => (node.scrollTop = node.scrollHeight));
    await card(page, last).waitFor();
    // The dragged card stays in the page, far above the view, or its drag would never end.
    assert.equal(await card(page, first).count(), 1);
    // Cards that came in are measured and the spaces resized over the next frames, which moves them:
    // the aim is taken once the last card stays where it is across two frames.
    await until(async () => {
      const before = await fractionDown(card(page, last), 0.9);
      await twoFrames(page);
      const after = await fractionDown(card(page, last), 0.9);
      return before.x === after.x && before.y === after.y;
    }, "the last card settled in its place");
    // The drop is aimed at a card in the middle of the view, clear of the bands at the list's top and
    // bottom where a held card scrolls it: a list scrolling under the resting pointer changes the card
    // and the edge under it, and the drop goes by the pointer's last place over the cards, which a
    // headless browser reads again only at the drop (it sends no drag events while the pointer rests).
    const view = await list.boundingBox();
    const middle = view.y + view.height / 2;
    const inView = await column.locator("[data-card-wrapper-id]").evaluateAll((nodes) =>
      nodes.map((node) => ({ id: node.getAttribute("data-card-wrapper-id"), box: node.getBoundingClientRect().toJSON() })),
    );
    const aimed = inView
      .filter(({ id }) => ids.indexOf(id) >= 100)
      .sort((a, b) => Math.abs(a.box.top + a.box.height * 0.9 - middle) - Math.abs(b.box.top + b.box.height * 0.9 - middle))[0];
    assert.ok(aimed, "a card that came in during the drag stands in the view");
    const scrollTop = () => list.evaluate((node) => node.scrollTop);
    // The placeholder opening above the aimed card pushes it down: the pointer follows it until the
    // placeholder stays put.
    const neighbours = () => placeholderNeighbours(page);
    let around = null;
    let pointer = null;
    await until(async () => {
      const target = await fractionDown(card(page, aimed.id), 0.9);
      await page.mouse.move(target.x, target.y, { steps: pointer ? 2 : 10 });
      pointer = target;
      // The drag library moves the placeholder a frame after each pointer move: two frames after the
      // last one it stands where the drop will land, and an earlier step's place is not taken for it.
      const [earlier, top] = [await neighbours(), await scrollTop()];
      await twoFrames(page);
      const marks = await dropMarks(page, pointer);
      around = marks.around;
      const still = JSON.stringify(earlier) === JSON.stringify(around) && top === (await scrollTop());
      // Taken only once it shows what a drop at the pointer does: the pointer low on a card puts the
      // placeholder after it, and one over the placeholder leaves it where it is.
      const agrees = around !== null && (marks.under === "placeholder" || around.before === marks.under);
      return still && agrees && ids.indexOf(around.before) >= 100;
    }, "the placeholder among the cards that came in, where the pointer puts it, and the list at rest");
    await page.mouse.up();
    await until(async () => {
      const { captures } = await stored(projectId);
      const fi = (id) => captures[id].fi;
      return fi(first) > fi(around.before) && (around.after === null || fi(first) < fi(around.after));
    }, "the card saved where the placeholder stood", 5000);
    await until(async () => (await page.locator("[data-board-wrapper]").getAttribute("data-board-dragging")) === null, "the drag ended");
    assert.equal(await page.locator(".hv-board-drop-placeholder").count(), 0);
    assert.deepEqual(problems, []);
    await context.close();
  });

  test("a list scrolled under a card held still has the drop marks follow the cards under the pointer", async () => {
    const { projectId, otherIds } = await seedLongColumn("Scrolled under", 40, ["Mover"]);
    const [mover] = otherIds;
    const { context, page, problems } = await openBoard(projectId, 2);
    await card(page, mover).waitFor();
    const list = page.locator('.hv-board-slot[data-column-index="0"] .hv-board-slot-cards');
    const view = await list.boundingBox();
    const wrappers = () =>
      list.locator("[data-card-wrapper-id]").evaluateAll((nodes) => nodes.map((node) => ({ id: node.getAttribute("data-card-wrapper-id"), box: node.getBoundingClientRect().toJSON() })));
    // The card nearest the list's middle, far from the bands at its ends where a held card scrolls it.
    const middle = view.y + view.height / 2;
    const inView = await wrappers();
    const index = inView.reduce((best, { box }, i) => (Math.abs(box.top + box.height / 2 - middle) < Math.abs(inView[best].box.top + inView[best].box.height / 2 - middle) ? i : best), 0);
    const [aimed, next] = [inView[index], inView[index + 1]];
    const rest = { x: aimed.box.left + aimed.box.width / 2, y: aimed.box.top + aimed.box.height / 2 };
    const from = await centre(card(page, mover));
    await page.mouse.move(from.x, from.y);
    await page.mouse.down();
    await page.mouse.move(from.x - 4, from.y + 6, { steps: 3 });
    await page.mouse.move(rest.x, rest.y, { steps: 12 });
    await until(async () => (await dropMarks(page, rest)).merge === aimed.id, "the card under the pointer marked for a merge");
    // Two cards further on, the pointer rests at the same place in another card; a headless browser
    // sends no drag event for it.
    await list.evaluate((node, by) => (node.scrollTop += by), 2 * (next.box.top - aimed.box.top));
    let shown = null;
    await until(async () => {
      shown = await dropMarks(page, rest);
      return shown.merge !== null && shown.merge === shown.under && shown.under !== aimed.id;
    }, "the merge mark on the card now under the pointer");
    await page.mouse.up();
    await until(async () => {
      const { groups } = await stored(projectId);
      return groups.some((group) => group.captureIds.includes(mover) && group.captureIds.includes(shown.merge));
    }, "the held card grouped with the card under the pointer", 5000);
    assert.deepEqual(problems, []);
    await context.close();
  });

  test("a card held still in a list's bottom band has the placeholder follow the cards that scroll under it, and lands where it stands", async () => {
    const { projectId, ids, otherIds } = await seedLongColumn("Held in the band", 40, ["Mover"]);
    const [mover] = otherIds;
    const { context, page, problems } = await openBoard(projectId, 2);
    await card(page, mover).waitFor();
    const list = page.locator('.hv-board-slot[data-column-index="0"] .hv-board-slot-cards');
    const view = await list.boundingBox();
    // Well inside the band where a held card scrolls the list at full speed, over its cards.
    const rest = { x: view.x + view.width / 2, y: view.y + view.height - 30 };
    const from = await centre(card(page, mover));
    await page.mouse.move(from.x, from.y);
    await page.mouse.down();
    await page.mouse.move(from.x - 4, from.y + 6, { steps: 3 });
    await page.mouse.move(rest.x, rest.y, { steps: 12 });
    // From here on the pointer rests: no more drag events come from the browser.
    const state = () =>
      list.evaluate((node) => {
        const gap = document.querySelector(".hv-board-drop-placeholder")?.getBoundingClientRect();
        const box = node.getBoundingClientRect();
        return {
          scrollTop: node.scrollTop,
          atEnd: Math.ceil(node.scrollTop) >= node.scrollHeight - node.clientHeight,
          viewHeight: node.clientHeight,
          gapInView: !!gap && gap.height > 0 && gap.top >= box.top && gap.bottom <= box.bottom,
        };
      });
    // Once the list has scrolled by more than its view, a placeholder left where the pointer came to
    // rest would have gone out of sight above.
    await until(async () => {
      const now = await state();
      return now.scrollTop > now.viewHeight && now.gapInView;
    }, "the placeholder in the list's view after the list scrolled by a whole view under the resting pointer");
    // At rest the pointer is over a card's middle band, which marks that card for a merge, or near
    // its edge, with the placeholder beside it: either way the mark is the card under the pointer's.
    let shown = null;
    await until(async () => {
      const [earlier, top] = [await dropMarks(page, rest), (await state()).scrollTop];
      await twoFrames(page);
      shown = await dropMarks(page, rest);
      const now = await state();
      const steady = now.atEnd && now.scrollTop === top && JSON.stringify(earlier) === JSON.stringify(shown);
      return steady && (shown.merge !== null || now.gapInView);
    }, "the list at its end and the drop marks at rest in its view");
    if (shown.merge !== null) {
      assert.equal(shown.merge, shown.under, "the card marked for a merge is the one under the pointer");
    } else {
      const { before, after } = shown.around;
      assert.ok([before, after, "placeholder"].includes(shown.under), `the placeholder under the pointer or beside its card: ${JSON.stringify(shown)}`);
    }
    await page.mouse.up();
    await until(async () => {
      const { captures, groups } = await stored(projectId);
      if (shown.merge !== null) return groups.some((group) => group.captureIds.includes(mover) && group.captureIds.includes(shown.merge));
      const fi = (id) => captures[id].fi;
      const { before, after } = shown.around;
      return captures[mover].boardColumn === 0 && (!before || fi(mover) > fi(before)) && (!after || fi(mover) < fi(after));
    }, "the card saved where the marks stood", 5000);
    assert.deepEqual(problems, []);
    await context.close();
  });
});
