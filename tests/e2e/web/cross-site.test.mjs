// Pages of other sites against the real data server in Chromium: their images, videos and audio of
// the library and the uploads load as the app's own do, but what would make the server fetch or
// hand out the library as data is refused, whatever headers Chromium really sends.
import assert from "node:assert/strict";
import { writeFileSync } from "node:fs";
import { createServer } from "node:http";
import { join } from "node:path";
import { after, before, describe, test } from "node:test";
import { TINY_PNG as PNG, silentWav } from "../common.mjs";
import { dataServerApi, launchBrowser, sleep, startDataServer, temporaryFolder } from "./harness.mjs";

// A page that loads media from the data server and, as a page set against it would, tries its
// other routes without CORS; each outcome lands in window.outcomes.
const PAGE = (api, upload, library) => `<!doctype html><meta charset="utf-8"><title>elsewhere</title>
<script>
  const outcomes = (window.outcomes = {});
  const note = (name, element, ok, bad) => {
    element.addEventListener(ok, () => (outcomes[name] = "loaded"));
    element.addEventListener(bad, () => (outcomes[name] = "failed"));
  };
  addEventListener("DOMContentLoaded", () => {
    const img = document.createElement("img");
    note("image", img, "load", "error");
    img.src = ${JSON.stringify(`${api}${upload}`)};
    for (const kind of ["audio", "video"]) {
      const media = document.createElement(kind);
      media.preload = "auto";
      note(kind, media, "loadedmetadata", "error");
      media.src = ${JSON.stringify(`${api}/api/library/${library}`)};
      document.body.append(media);
    }
    document.body.append(img);
    for (const [name, path] of [["export", "/api/export"], ["resolve", "/api/content-resolve?url=" + encodeURIComponent("http://127.0.0.1:1/")]]) {
      fetch(${JSON.stringify(api)} + path, { mode: "no-cors" }).then(() => (outcomes[name] = "sent"), () => (outcomes[name] = "failed"));
    }
  });
</script><body></body>`;

describe("pages of other sites", () => {
  let dataServer, browser, pageServer, folder, page, answers;

  before(async () => {
    dataServer = await startDataServer();
    const { api, call } = dataServerApi(dataServer.port);
    const { workspaces } = await call("GET", "/api/workspaces");
    const form = new FormData();
    form.append("workspaceId", workspaces[0].id);
    form.append("image", new Blob([PNG]), "dot.png");
    const { url: upload } = await call("POST", "/api/settings/board-bg", form);
    folder = temporaryFolder("halvi-web-e2e-cross-site-");
    writeFileSync(join(folder.path, "quiet.wav"), silentWav());
    const { capture } = await call("POST", "/api/captures", { sourceFilePath: join(folder.path, "quiet.wav") });

    pageServer = createServer((request, response) => {
      response.writeHead(200, { "content-type": "text/html" });
      response.end(PAGE(api, upload, capture.filePath));
    });
    await new Promise((r) => pageServer.listen(0, "127.0.0.1", r));
    browser = await launchBrowser();
    page = await (await browser.newContext()).newPage();
    answers = [];
    page.on("response", async (response) => {
      const url = new URL(response.url());
      if (url.port !== String(dataServer.port)) return;
      const request = response.request();
      const headers = await request.allHeaders();
      answers.push({ path: url.pathname, status: response.status(), site: headers["sec-fetch-site"], dest: headers["sec-fetch-dest"] });
    });
    // "localhost" is another site than the data server's 127.0.0.1.
    await page.goto(`http://localhost:${pageServer.address().port}/`);
    await page.waitForFunction(() => ["image", "audio", "video", "export", "resolve"].every((name) => name in window.outcomes), null, { timeout: 15000 });
  });

  after(async () => {
    await browser?.close();
    await new Promise((r) => (pageServer ? pageServer.close(r) : r()));
    await dataServer?.stop();
    folder?.remove();
  });

  test("load the library's and the uploads' media as images, videos and audio", async () => {
    const outcomes = await page.evaluate(() => window.outcomes);
    assert.deepEqual({ image: outcomes.image, audio: outcomes.audio, video: outcomes.video }, { image: "loaded", audio: "loaded", video: "loaded" });
    const media = answers.filter((a) => a.path.startsWith("/api/library/") || a.path.startsWith("/api/uploads/"));
    assert.ok(media.length >= 3, JSON.stringify(answers));
    for (const answer of media) assert.equal(answer.site, "cross-site", JSON.stringify(answer));
    assert.deepEqual(new Set(media.map((a) => a.dest)), new Set(["image", "audio", "video"]));
  });

  // Chromium shows neither the headers nor the answer of a no-cors fetch, so the server's log tells.
  const refusedInLog = (path) =>
    dataServer.output.text.split("\n").some((line) => line.includes("event=request.refused") && line.includes(`path=${path} `) && line.includes("code=cross_site_refused"));

  test("cannot make the server export the library or fetch for them", async () => {
    for (const path of ["/api/export", "/api/content-resolve"]) {
      assert.equal(answers.find((a) => a.path === path)?.status, 403, path);
      assert.ok(refusedInLog(path), `${path}:\n${dataServer.output.text}`);
    }
  });

  test("cannot open the export in a frame either", async () => {
    await page.evaluate((url) => {
      const frame = document.createElement("iframe");
      frame.src = url;
      document.body.append(frame);
    }, `http://127.0.0.1:${dataServer.port}/api/export?framed`);
    const deadline = Date.now() + 10000;
    let framed;
    while (!(framed = answers.find((a) => a.path === "/api/export" && a.dest === "iframe")) && Date.now() < deadline) await sleep(50);
    assert.deepEqual(framed && { status: framed.status, site: framed.site }, { status: 403, site: "cross-site" });
  });
});
