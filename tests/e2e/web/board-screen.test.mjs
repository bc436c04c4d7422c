// The board screen in Chromium, served as the shell serves it, with the real data server: the cards'
// layout decisions, their menus and archive, the columns, and the minimap.
import assert from "node:assert/strict";
import { after, before, describe, test } from "node:test";
import { startRemotePages } from "../../standins/remote-pages.mjs";
import { newTestPage, rendered, screenshotPath, startAppRig, stopAppRig, until } from "./harness.mjs";

let assets, dataServer, browser, call, remote, workspaceId;

before(async () => {
  [{ assets, dataServer, browser, call }, remote] = await Promise.all([startAppRig(), startRemotePages()]);
  workspaceId = (await call("GET", "/api/workspaces")).workspaces[0].id;
});

after(async () => {
  await stopAppRig({ assets, dataServer, browser });
  await remote?.close();
});

async function newProject(name) {
  return (await call("POST", "/api/projects", { workspaceId, name })).project.id;
}

/** Captures in column 0 (or the one given), in order, each with an optional stored preview. */
async function seed(projectId, entries, { columnCount = 4, columnNames = [] } = {}) {
  const ids = [];
  for (const entry of entries) {
    let capture;
    if (entry.file) {
      const form = new FormData();
      form.append("workspaceId", workspaceId);
      form.append("projectId", projectId);
      form.append("status", "ready");
      form.append("image", entry.file.blob, entry.file.name);
      capture = (await call("POST", "/api/captures", form)).capture;
    } else {
      const { preview: _preview, column: _column, ...fields } = entry;
      capture = (await call("POST", "/api/captures", { workspaceId, projectId, status: "ready", ...fields })).capture;
    }
    if (entry.preview) await call("PUT", `/api/captures/${capture.id}/link-preview`, entry.preview);
    ids.push(capture.id);
  }
  await call("PUT", "/api/board-positions", {
    // Fixed-width order keys: a key may not end in 0, so "a10" would be refused.
    assignments: ids.map((id, index) => ({ type: "capture", id, column: entries[index].column ?? 0, fi: `a0${String(index).padStart(4, "0")}1` })),
  });
  await call("PUT", "/api/board-layout", { workspaceId, projectId, columnCount, columnNames });
  return ids;
}

/** The board of a project, once its layout and its cards have arrived. */
async function openBoard(projectId, { columns = 4, cards = [], viewport = { width: 1300, height: 800 }, watch = null } = {}) {
  const { context, page, problems } = await newTestPage(browser, { apiPort: dataServer.port, viewport });
  // The workspace's remembered project and view, which the page restores at start (the app's own
  // page only: an embedded player's frame may not touch storage).
  await context.addInitScript(
    ([workspace, project]) => {
      if (window !== window.top) return;
      localStorage.setItem(`halvi.last-project.${workspace}`, project);
      localStorage.setItem(`halvi.last-view.${workspace}`, JSON.stringify({ view: "board", feedLayout: "timeline", status: "all" }));
    },
    [workspaceId, projectId],
  );
  const patches = [];
  page.on("request", (request) => {
    const match = /\/api\/captures\/([^/?]+)$/.exec(new URL(request.url()).pathname);
    if (request.method() === "PATCH" && match) patches.push({ id: match[1], body: JSON.parse(request.postData() ?? "{}") });
  });
  if (watch) page.previews = await watch(page);
  await page.goto(`${assets.origin}/?project=${projectId}`);
  await page.locator(".hv-board-grid").waitFor({ timeout: 10_000 });
  await until(async () => (await page.locator(".hv-board-slot").count()) === columns, `${columns} columns`);
  for (const id of cards) await card(page, id).waitFor({ timeout: 10_000 });
  return { context, page, problems, patches };
}

const card = (page, id) => page.locator(`[data-card-id="${id}"]`);

/**
 * Once the `loaded` cards' pictures are in, the `failed` ones' gone, and the page has rendered since,
 * every layout decision those pictures allow has been made and its write sent; waits until each
 * capture PATCH the page sent (by its own count) is among `patches` past the first `since`, those
 * of earlier pages.
 */
async function picturesSettled(page, patches, { loaded = [], failed = [], since = 0 }) {
  for (const id of loaded) {
    const picture = card(page, id).locator("[data-card-media] img");
    await until(() => picture.evaluate((img) => img.complete && img.naturalWidth > 0), "a card's picture loaded");
  }
  for (const id of failed) await until(async () => (await card(page, id).locator("[data-card-media]").count()) === 0, "a card's failed picture gone");
  await rendered(page);
  const sent = await page.evaluate(
    () => window.__halviTest.fetches.filter((f) => f.method === "PATCH" && /^\/api\/captures\/[^/]+$/.test(new URL(f.url, location.href).pathname)).length,
  );
  await until(() => patches.length - since >= sent, `the ${sent} capture writes the page sent`);
}

const go = (page, query) =>
  page.evaluate((q) => {
    history.pushState(history.state, "", `/${q}`);
    dispatchEvent(new PopStateEvent("popstate", { state: history.state }));
  }, query);

describe("capture cards", () => {
  test("the auto layout is decided from the picture and saved once per capture, never again", async () => {
    const projectId = await newProject("Layouts");
    const [tall, wideSized, wide, note, broken] = await seed(projectId, [
      { title: "Tall", url: "https://tall.example/", preview: { title: "Tall", imageUrl: remote.image(600, 800), imageWidth: 600, imageHeight: 800 } },
      { title: "Wide with sizes", url: "https://sized.example/", preview: { title: "Wide with sizes", imageUrl: remote.image(1200, 630), imageWidth: 1200, imageHeight: 630 } },
      { title: "Wide", url: "https://wide.example/", preview: { title: "Wide", imageUrl: remote.image(1201, 630) } },
      { title: "Plain note", notes: "Some **bold** words" },
      { title: "Broken picture", url: "https://broken.example/", preview: { title: "Broken picture", description: "Still here", imageUrl: remote.missing() } },
    ]);
    const { context, page, problems, patches } = await openBoard(projectId, { cards: [tall, wideSized, wide, note, broken] });
    const saved = () => Object.fromEntries(patches.map((p) => [p.id, p.body]));
    await until(() => patches.length >= 3, "three layout writes");
    await picturesSettled(page, patches, { loaded: [wideSized, wide], failed: [broken] });
    assert.deepEqual(saved(), {
      [tall]: { displayLayout: "compact" },
      [wide]: { displayLayout: "hero" },
      [note]: { displayLayout: "hero" },
    });
    // The wide picture with sizes shows large and stays undecided; the tall one is a thumbnail.
    assert.equal(await card(page, wideSized).locator("[data-layout]").getAttribute("data-layout"), "unresolved");
    assert.equal(await card(page, wideSized).locator("[data-card-media] img").count(), 1);
    assert.equal(await card(page, tall).locator("[data-layout]").getAttribute("data-layout"), "compact");
    assert.equal(await card(page, tall).locator("img.hv-card-thumbnail").count(), 1);
    // A picture that fails leaves the text card.
    assert.match(await card(page, broken).innerText(), /Broken picture[\s\S]*Still here/);
    // Over each title its source: the host of a link, the kind of source of a note.
    assert.equal(await card(page, wide).locator(".hv-card-eyebrow").innerText(), "WIDE.EXAMPLE");
    assert.equal(await card(page, note).locator(".hv-card-eyebrow").innerText(), "MANUAL");

    await go(page, `?project=${projectId}&status=archived`);
    await page.locator('[data-current-view="archive"]').waitFor();
    await go(page, `?project=${projectId}`);
    await card(page, tall).waitFor();
    await picturesSettled(page, patches, { loaded: [wideSized, wide], failed: [broken] });
    const sentBefore = patches.length;
    await page.reload();
    await picturesSettled(page, patches, { loaded: [wideSized, wide], failed: [broken], since: sentBefore });
    assert.equal(patches.length, 3, "neither a remount nor a new page sends a layout again");
    assert.deepEqual(problems, []);
    await page.screenshot({ path: screenshotPath("board-cards") });
    await context.close();
  });

  test("the card menu lists what each kind allows; Archive takes the card off the board", async () => {
    const projectId = await newProject("Menus");
    await newProject("Elsewhere");
    const [linked, note, file] = await seed(projectId, [
      { title: "Linked", url: "https://linked.example/", preview: { title: "Linked", description: "A page" } },
      { title: "Jotted", notes: "text" },
      { file: { blob: new Blob(["%PDF-1.4 test"], { type: "application/pdf" }), name: "paper.pdf" } },
    ]);
    const { context, page, problems, patches } = await openBoard(projectId, { cards: [linked, note, file] });
    const entries = async (id) => {
      await card(page, id).click({ button: "right" });
      const menu = page.getByRole("menu", { name: "Capture actions" });
      await menu.waitFor();
      const labels = await menu.locator(":scope > [role=menuitem], :scope > div > [role=menuitem]").allInnerTexts();
      await page.keyboard.press("Escape");
      await menu.waitFor({ state: "detached" });
      return labels.map((label) => label.replace(/\s*›$/, "").trim());
    };
    const common = ["Move to project", "Move to", "Display as", "Archive"];
    assert.deepEqual(await entries(linked), ["Open in Browser", "Copy link", ...common]);
    assert.deepEqual(await entries(note), common);
    // The test bridge stands for the shell, so a library file offers its folder; the bridge has no
    // reveal command, and a failed reveal says the file was not found.
    assert.deepEqual(await entries(file), ["Show in folder", ...common]);
    await card(page, file).click({ button: "right" });
    await page.getByRole("menuitem", { name: "Show in folder" }).click();
    await page.getByText("File not found locally").waitFor();

    await card(page, note).click({ button: "right" });
    await page.getByRole("menuitem", { name: "Archive" }).click();
    await card(page, note).waitFor({ state: "detached" });
    await until(() => patches.some((p) => p.id === note && p.body.status === "archived"), "the archive PATCH");
    assert.deepEqual(patches.find((p) => p.id === note && "status" in p.body).body, { status: "archived" });
    assert.deepEqual(problems, []);
    await context.close();
  });
});

// A second of WebM video recorded from a canvas in Chromium itself, so the test needs no encoder.
async function recordedVideo() {
  const page = await browser.newPage();
  const base64 = await page.evaluate(async () => {
    const canvas = document.createElement("canvas");
    canvas.width = 160;
    canvas.height = 90;
    const context = canvas.getContext("2d");
    const recorder = new MediaRecorder(canvas.captureStream(25), { mimeType: "video/webm" });
    const chunks = [];
    recorder.ondataavailable = (event) => chunks.push(event.data);
    const stopped = new Promise((done) => (recorder.onstop = done));
    recorder.start();
    const started = performance.now();
    await new Promise((done) => {
      const draw = (now) => {
        context.fillStyle = `hsl(${(now - started) / 4}, 70%, 50%)`;
        context.fillRect(0, 0, 160, 90);
        if (now - started < 1500) requestAnimationFrame(draw);
        else done();
      };
      requestAnimationFrame(draw);
    });
    recorder.stop();
    await stopped;
    const bytes = new Uint8Array(await new Blob(chunks).arrayBuffer());
    let text = "";
    for (const byte of bytes) text += String.fromCharCode(byte);
    return btoa(text);
  });
  await page.close();
  return Buffer.from(base64, "base64");
}

describe("card media", () => {
  test("a PDF shows its chip, a video its player, whose window closes with its source emptied", async () => {
    const projectId = await newProject("Media");
    const [pdf, clip] = await seed(projectId, [
      { file: { blob: new Blob(["%PDF-1.4 a small paper"], { type: "application/pdf" }), name: "paper.pdf" } },
      { file: { blob: new Blob([await recordedVideo()], { type: "video/webm" }), name: "clip.webm" } },
    ]);
    const { context, page, problems } = await openBoard(projectId, { cards: [pdf, clip] });
    const ranges = [];
    page.on("request", (request) => {
      if (request.url().includes("/api/library/") && request.headers().range) ranges.push(request.headers().range);
    });
    const chip = card(page, pdf).locator("[data-file-chip]");
    await chip.waitFor();
    assert.match(await chip.innerText(), /paper\.pdf\s+PDF · \d+ B/);
    await card(page, clip).locator('[data-file-player="video"]').waitFor();
    await card(page, clip).getByRole("button", { name: "Play video" }).click();
    const player = page.getByRole("dialog", { name: "Video player" });
    await player.waitFor();
    const source = await player.locator("video").getAttribute("src");
    assert.match(source, /^http:\/\/127\.0\.0\.1:\d+\/api\/library\//);
    await page.waitForFunction(() => document.querySelector('[aria-label="Video player"] video')?.currentTime > 0, null, { timeout: 10_000 });
    assert.ok(ranges.length > 0, "the video is read in ranges");
    await page.evaluate(() => (window.__played = document.querySelector('[aria-label="Video player"] video')));
    await page.getByRole("button", { name: "Close video" }).click();
    await player.waitFor({ state: "detached" });
    assert.equal(await page.evaluate(() => window.__played.getAttribute("src")), null);
    assert.equal(await page.evaluate(() => window.__played.paused), true);
    assert.deepEqual(problems, []);
    await context.close();
  });

  test("a picture on a public host is loaded through the data server's image proxy, one on this machine directly, on cards and group tiles alike", async () => {
    const projectId = await newProject("Proxied pictures");
    const publicPicture = "https://pictures.example/wide.png";
    const tilePicture = "http://pictures.example/tile.png";
    const localPicture = remote.image(1200, 630);
    const [outside, local, tiled, tiledLocal] = await seed(projectId, [
      { title: "Outside picture", url: "https://outside.example/", preview: { title: "Outside picture", imageUrl: publicPicture, imageWidth: 1200, imageHeight: 630 } },
      { title: "Local picture", url: "https://local.example/", preview: { title: "Local picture", imageUrl: localPicture, imageWidth: 1200, imageHeight: 630 } },
      { title: "Tile picture", url: "https://tile.example/", preview: { title: "Tile picture", imageUrl: tilePicture, imageWidth: 1200, imageHeight: 630 }, column: 1 },
      { title: "Local tile", url: "https://local-tile.example/", preview: { title: "Local tile", imageUrl: localPicture, imageWidth: 1200, imageHeight: 630 }, column: 1 },
    ]);
    const group = (await call("POST", "/api/groups", { workspaceId, projectId, captureIds: [tiled, tiledLocal] })).group;
    await call("PUT", "/api/board-positions", { assignments: [{ type: "group", id: group.id, column: 1, fi: "a1" }] });
    const pictures = [];
    const { context, page, problems } = await openBoard(projectId, {
      cards: [outside, local, `group:${group.id}`],
      watch: (page) => page.on("request", (request) => request.resourceType() === "image" && pictures.push(request.url())),
    });
    const proxy = (url) => `http://127.0.0.1:${dataServer.port}/api/image-proxy?url=${encodeURIComponent(url)}`;
    const tile = (id) => card(page, `group:${group.id}`).locator(`.hv-board-group-grid-item[data-capture-id="${id}"] img`);
    await until(() => pictures.includes(proxy(publicPicture)) && pictures.includes(proxy(tilePicture)) && pictures.includes(localPicture), "every picture requested");
    assert.equal(await card(page, local).locator("[data-card-media] img").getAttribute("src"), localPicture);
    assert.equal(await tile(tiledLocal).getAttribute("src"), localPicture);
    assert.ok(!pictures.some((url) => url.includes("//pictures.example")), "the public host is never asked by the page");
    // The proxy cannot reach the made-up host, so that picture fails and leaves its text card; the
    // proxy gives up within its own 10 s limit where a lookup hangs instead of failing.
    await until(async () => (await card(page, outside).locator("[data-card-media]").count()) === 0, "the unreachable picture to go", 20_000);
    assert.match(await card(page, outside).innerText(), /Outside picture/);
    assert.deepEqual(problems, []);
    await context.close();
  });

  test("a YouTube picture plays in place in the privacy-mode player, which the page's policy lets load", async () => {
    const projectId = await newProject("Embeds");
    const [clip] = await seed(projectId, [
      {
        title: "A talk",
        url: "https://www.youtube.com/watch?v=talk_42",
        preview: { title: "A talk", imageUrl: remote.image(1200, 630), imageWidth: 1200, imageHeight: 630, videoUrl: "https://www.youtube.com/embed/talk_42?start=30" },
      },
    ]);
    // The player's host, answered by a page of ours: the frame loads it only if frame-src admits it.
    const playerRequests = [];
    const { context, page, problems } = await openBoard(projectId, {
      cards: [clip],
      watch: (page) =>
        page.route("https://www.youtube-nocookie.com/**", (route) => {
          playerRequests.push(route.request().url());
          return route.fulfill({ contentType: "text/html", body: "<!doctype html><p id=player>stand-in player</p>" });
        }),
    });
    await card(page, clip).locator("[data-card-media] img").waitFor();
    await card(page, clip).getByRole("button", { name: "Play video" }).click();
    const frame = card(page, clip).locator("iframe");
    await frame.waitFor();
    assert.equal(await frame.getAttribute("src"), "https://www.youtube-nocookie.com/embed/talk_42?start=30&autoplay=1");
    assert.equal(await frame.getAttribute("title"), "A talk");
    assert.equal(await card(page, clip).locator("[data-card-media] img").count(), 0, "the player takes the picture's place");
    await frame.contentFrame().locator("#player").waitFor();
    assert.deepEqual(playerRequests, ["https://www.youtube-nocookie.com/embed/talk_42?start=30&autoplay=1"]);
    assert.equal(await page.getByRole("dialog", { name: "Video player" }).count(), 0, "an embed opens no overlay");
    assert.deepEqual(problems, []);
    await context.close();
  });

  test("the page's policy frames the embed players of YouTube, Vimeo, Loom and X, and no other site", async () => {
    const players = ["www.youtube.com", "www.youtube-nocookie.com", "player.vimeo.com", "www.loom.com", "platform.twitter.com", "syndication.twitter.com", "publish.twitter.com", "x.com"];
    const { context, page } = await openBoard(await newProject("Players"));
    // Each host answered by a stand-in page of ours, so a frame loads only if frame-src admits it.
    const asked = [];
    await page.route(/^https:\/\/[^/]+\/embed-check$/, (route) => {
      asked.push(new URL(route.request().url()).host);
      return route.fulfill({ contentType: "text/html", body: "<!doctype html><p id=player>stand-in player</p>" });
    });
    const blocked = await page.evaluate(async (hosts) => {
      const refused = [];
      document.addEventListener("securitypolicyviolation", (event) => event.violatedDirective.startsWith("frame-src") && refused.push(new URL(event.blockedURI).host));
      for (const host of hosts) {
        const frame = document.createElement("iframe");
        frame.src = `https://${host}/embed-check`;
        document.body.append(frame);
      }
      await new Promise((resolve) => {
        const wait = () => (refused.length > 0 ? resolve() : setTimeout(wait, 50));
        wait();
      });
      return refused;
    }, [...players, "elsewhere.example"]);
    assert.deepEqual(blocked, ["elsewhere.example"]);
    await until(() => asked.length === players.length, "every player's page asked for");
    assert.deepEqual(asked.sort(), [...players].sort());
    await context.close();
  });
});

describe("link previews", () => {
  /** Every /api/link-previews request the page sends, with the URLs it asked for and what came back. */
  function watchPreviewRequests(page) {
    const sent = [];
    const answered = new Map();
    page.on("request", (request) => {
      if (request.method() === "POST" && new URL(request.url()).pathname === "/api/link-previews") sent.push(JSON.parse(request.postData()).urls);
    });
    page.on("response", async (response) => {
      if (response.request().method() !== "POST" || new URL(response.url()).pathname !== "/api/link-previews") return;
      const { previews } = await response.json();
      for (const [url, preview] of Object.entries(previews)) answered.set(url, preview);
    });
    return { sent, answered };
  }

  test("thirteen links are asked for in requests of six, six and one, a shared link once", async () => {
    const projectId = await newProject("Thirteen links");
    const urls = Array.from({ length: 13 }, (_, i) => `${remote.origin}/page/${i}`);
    const ids = await seed(projectId, [...urls, urls[0]].map((url, i) => ({ title: `Link ${i}`, url })));
    const { context, page, problems } = await openBoard(projectId, { cards: ids, watch: watchPreviewRequests });
    const { sent, answered } = page.previews;
    await until(() => answered.size === 13, "all thirteen links answered");
    await until(async () => (await page.locator('[data-layout="unresolved"]').count()) === 0, "every card settled");
    assert.deepEqual(sent.map((batch) => batch.length).sort((a, b) => b - a), [6, 6, 1]);
    assert.deepEqual(sent.flat().sort(), [...urls].sort(), "each link once, the shared one too");
    // Loopback pages are never fetched by the data server: each settles with no preview.
    assert.ok([...answered.values()].every((preview) => preview === null));
    assert.equal(remote.requests.filter((path) => path.startsWith("/page/")).length, 0);
    assert.deepEqual(problems, []);
    await context.close();
  });

  test("a link settles with none after three failed requests, not two; an error answer settles it at once", async () => {
    const projectId = await newProject("Failing previews");
    const [alphaUrl, betaUrl] = [`${remote.origin}/alpha`, `${remote.origin}/beta`];
    const [alpha, beta] = await seed(projectId, [
      { title: "Alpha link", url: alphaUrl },
      { title: "Beta link", url: betaUrl, column: 1 },
    ]);
    const asked = [];
    let failed = 0;
    let failure = "abort";
    const { context, page: board } = await openBoard(projectId, {
      cards: [alpha, beta],
      watch: (page) => {
        page.on("requestfailed", (request) => {
          if (request.url().endsWith("/api/link-previews")) failed += 1;
        });
        return page.route("**/api/link-previews", (route) => {
          asked.push(JSON.parse(route.request().postData()).urls.sort());
          return failure === "abort" ? route.abort("connectionreset") : route.fulfill({ status: 500, body: "{}" });
        });
      },
    });
    const layout = (id) => card(board, id).locator("[data-layout]").getAttribute("data-layout");
    // A pass leaves out links whose request is still running, so each request has failed in the page
    // before the cards shown change.
    await until(() => asked.length === 1 && failed === 1, "the first request to fail");
    // Each change of the cards shown starts a pass; a failed request waits for one.
    await go(board, `?project=${projectId}&q=Alpha`);
    await until(() => asked.length === 2 && failed === 2, "a second request, for the one card shown, to fail");
    await go(board, `?project=${projectId}`);
    await until(() => asked.length === 3, "a third request for both");
    assert.deepEqual(asked, [[alphaUrl, betaUrl], [alphaUrl], [alphaUrl, betaUrl]]);
    await until(async () => (await layout(alpha)) !== "unresolved", "the thrice-failed link to settle");
    assert.equal(await layout(beta), "unresolved", "two failures leave the link to try again");

    failure = "server error";
    await go(board, `?project=${projectId}&q=Beta`);
    await until(async () => (await layout(beta)) !== "unresolved", "the error answer to settle the link");
    assert.deepEqual(asked.slice(3), [[betaUrl]]);
    await context.close();
  });

  test("on a board of 300 links every card gets its preview or settles, and none loses one", async () => {
    const projectId = await newProject("Many links");
    const entries = Array.from({ length: 300 }, (_, i) => ({
      title: `Link ${i}`,
      url: `${remote.origin}/many/${i}`,
      ...(i % 3 === 0 ? { preview: { title: `Link ${i}`, description: `Kept ${i}` } } : {}),
    }));
    const ids = await seed(projectId, entries);
    const { context, page, problems } = await openBoard(projectId, { cards: [ids[0]], watch: watchPreviewRequests });
    // Remembers each card that ever showed its stored preview, to find one that later lost it.
    await page.evaluate(() => {
      window.__shown = new Set();
      const look = () => {
        for (const node of document.querySelectorAll("[data-card-id] [data-card-description]")) {
          window.__shown.add(node.closest("[data-card-id]").dataset.cardId);
        }
      };
      new MutationObserver(look).observe(document.body, { subtree: true, childList: true, characterData: true });
      look();
    });
    const { sent, answered } = page.previews;
    await until(() => answered.size === 300, "all 300 links answered", 30_000);
    assert.ok(sent.every((batch) => batch.length <= 6));
    assert.equal(new Set(sent.flat()).size, sent.flat().length, "no link asked for twice");
    for (const i of ids.keys()) {
      const preview = answered.get(entries[i].url);
      if (i % 3 === 0) assert.equal(preview?.description, `Kept ${i}`, `the stored preview of link ${i}`);
      else assert.equal(preview, null, `link ${i} settles with none`);
    }
    const kept = ids.filter((_, i) => i % 3 === 0);
    // The column holds only the cards near its view: it is scrolled through, top to bottom, to
    // bring each one in. Scrolled through once more, every card still has the preview it had.
    const scrollThrough = () =>
      page.evaluate(async (want) => {
        const list = document.querySelector('.hv-board-slot[data-column-index="0"] .hv-board-slot-cards');
        const frame = () => new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r)));
        const seen = new Set();
        const missing = [];
        list.scrollTop = 0;
        for (;;) {
          await frame();
          const view = list.getBoundingClientRect();
          for (const id of want) {
            const node = list.querySelector(`[data-card-id="${id}"]`);
            const box = node?.getBoundingClientRect();
            if (!node || seen.has(id) || box.bottom < view.top || box.top > view.bottom) continue;
            seen.add(id);
            if (!node.querySelector("[data-card-description]")) missing.push(id);
          }
          if (list.scrollTop + list.clientHeight >= list.scrollHeight - 1) break;
          list.scrollTop += list.clientHeight / 2;
        }
        return { missing, unseen: want.filter((id) => !seen.has(id)) };
      }, kept);
    await until(
      async () => {
        await scrollThrough();
        return page.evaluate((want) => want.every((id) => window.__shown.has(id)), kept);
      },
      "every stored preview shown",
      15_000,
    );
    assert.deepEqual(await scrollThrough(), { missing: [], unseen: [] });
    assert.equal(await page.locator('[data-layout="unresolved"]').count(), 0, "no card waits for a preview");
    assert.deepEqual(problems, []);
    await context.close();
  });
});

describe("board columns", () => {
  test("collapse, empty states, the search text, and no board without a project", async () => {
    const projectId = await newProject("Columns");
    const [only] = await seed(projectId, [{ title: "Only card", notes: "n" }], { columnCount: 3, columnNames: ["Inbox", "", "Done"] });
    const { context, page, problems } = await openBoard(projectId, { columns: 3, cards: [only] });
    const column = (index) => page.locator(`.hv-board-slot[data-column-index="${index}"]`);
    assert.equal(await column(1).locator("[data-board-empty]").innerText(), "Paste or drag captures here");
    assert.equal(await column(1).locator(".hv-column-name").innerText(), "Column 2");
    await until(() => column(0).getByRole("button", { name: "Add capture" }).isEnabled(), "the add button for the project");

    await column(0).getByRole("button", { name: "Minimize column" }).click({ force: true });
    const expand = column(0).getByRole("button", { name: "Expand Inbox" });
    await expand.waitFor();
    assert.equal(Math.round((await column(0).boundingBox()).width), 44);
    assert.equal(await column(0).locator(".hv-board-card, .hv-board-add-capture").count(), 0);
    await expand.click();
    await column(0).locator(".hv-board-card").waitFor();

    // A search that finds the card leaves the other columns with their search text.
    await go(page, `?project=${projectId}&q=Only`);
    await until(async () => (await column(1).locator("[data-board-empty]").innerText()) === "No matches in this column", "the search's empty state");

    // Without a project there is no board: all captures show as the feed.
    await go(page, "?project=all&view=board");
    await page.locator(".hv-feed").waitFor();
    assert.equal(await page.locator(".hv-board-grid").count(), 0);
    assert.deepEqual(problems, []);
    await context.close();
  });

  test("the minimap's tracks and width follow the column count", async () => {
    for (const [columnCount, track, map] of [
      [8, 26, 238],
      [2, 40, 98],
    ]) {
      const projectId = await newProject(`Map ${columnCount}`);
      const [mapped] = await seed(projectId, [{ title: "Mapped", notes: "n" }], { columnCount });
      const { context, page, problems } = await openBoard(projectId, { columns: columnCount, cards: [mapped] });
      const minimap = page.locator("[data-board-minimap]");
      await minimap.waitFor();
      assert.equal(await page.locator("[data-minimap-track]").count(), columnCount);
      assert.equal(Math.round((await minimap.boundingBox()).width), map);
      assert.equal(Math.round((await page.locator('[data-minimap-track="0"]').boundingBox()).width), track);
      // A track is dimmed while its column is out of view, and follows the board's horizontal scroll.
      const dimming = () =>
        page.evaluate(() => {
          const area = document.querySelector("[data-board-scroll]");
          const outOfView = [...document.querySelectorAll(".hv-board-slot")].map(
            (column) => column.offsetLeft + column.offsetWidth <= area.scrollLeft || column.offsetLeft >= area.scrollLeft + area.clientWidth,
          );
          const dimmed = [...document.querySelectorAll("[data-minimap-track]")].map((track) => track.style.opacity === "0.3");
          return { outOfView: outOfView.join(), dimmed: dimmed.join() };
        });
      const dimmedAsInView = async () => {
        const { outOfView, dimmed } = await dimming();
        return outOfView === dimmed;
      };
      await until(dimmedAsInView, "the tracks of the columns out of view dimmed");
      if (columnCount === 8) {
        assert.match((await dimming()).dimmed, /^false.*true$/, "the last columns start out of view");
        await page.locator("[data-board-scroll]").evaluate((area) => (area.scrollLeft = area.scrollWidth));
        await until(dimmedAsInView, "the dimming after a scroll to the end");
        assert.match((await dimming()).dimmed, /^true.*false$/, "the first columns end out of view");
      } else {
        assert.equal((await dimming()).dimmed, "false,false");
      }
      await minimap.hover();
      await page.getByRole("button", { name: "Close minimap" }).click();
      await minimap.waitFor({ state: "detached" });
      assert.deepEqual(problems, []);
      await context.close();
    }
  });
});
