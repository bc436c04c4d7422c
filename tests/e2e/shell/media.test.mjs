// The real application's page against its own data server, as WebKitGTK really sends the requests:
// its images, audio and video of the uploads and the library come without Origin and cross-site
// from the asset scheme and still load, while a no-cors fetch (what another page could also send)
// of the export or of content resolution is refused.
import assert from "node:assert/strict";
import { copyFileSync, writeFileSync } from "node:fs";
import { join } from "node:path";
import { after, before, describe, test } from "node:test";
import { TINY_PNG as PNG, silentWav } from "../common.mjs";
import { temporaryFolder, waitFor } from "./harness.mjs";
import { startApplication } from "./webdriver.mjs";

describe("the page and its data server", () => {
  let home, driver, session, api, upload, library, sound, clip;

  before(async () => {
    home = temporaryFolder();
    ({ driver, session, api } = await startApplication({ home: home.path }));

    const { workspaces } = await (await fetch(`${api}/api/workspaces`)).json();
    const form = new FormData();
    form.append("workspaceId", workspaces[0].id);
    form.append("image", new Blob([PNG]), "dot.png");
    upload = (await (await fetch(`${api}/api/settings/board-bg`, { method: "POST", body: form })).json()).url;
    const source = join(home.path, "dot-in-library.png");
    writeFileSync(source, PNG);
    const created = await fetch(`${api}/api/captures`, {
      method: "POST",
      headers: { "content-type": "application/json" },
      body: JSON.stringify({ sourceFilePath: source }),
    });
    library = `/api/library/${(await created.json()).capture.filePath}`;
    writeFileSync(join(home.path, "quiet.wav"), silentWav());
    const recorded = await fetch(`${api}/api/captures`, {
      method: "POST",
      headers: { "content-type": "application/json" },
      body: JSON.stringify({ sourceFilePath: join(home.path, "quiet.wav") }),
    });
    sound = `/api/library/${(await recorded.json()).capture.filePath}`;
    // Three seconds of GStreamer's test pattern in H.264, made with videotestsrc ! openh264enc ! h264parse ! mp4mux.
    copyFileSync(join(import.meta.dirname, "fixtures/test-pattern.mp4"), join(home.path, "test-pattern.mp4"));
    const filmed = await fetch(`${api}/api/captures`, {
      method: "POST",
      headers: { "content-type": "application/json" },
      body: JSON.stringify({ sourceFilePath: join(home.path, "test-pattern.mp4") }),
    });
    clip = `/api/library/${(await filmed.json()).capture.filePath}`;
  });

  after(async () => {
    await driver?.stop(session);
    home?.remove();
  });

  test("shows images of the uploads and the library", async () => {
    const outcomes = await session.executeAsync(
      `const [sources, done] = arguments;
      const outcomes = {};
      for (const [name, src] of Object.entries(sources)) {
        const img = new Image();
        img.onload = () => { outcomes[name] = "loaded"; if (Object.keys(outcomes).length === 2) done(outcomes); };
        img.onerror = () => { outcomes[name] = "failed"; if (Object.keys(outcomes).length === 2) done(outcomes); };
        img.src = src;
      }`,
      [{ upload: api + upload, library: api + library }],
    );
    assert.deepEqual(outcomes, { upload: "loaded", library: "loaded" });
  });

  test("plays a library recording as audio and as video", async () => {
    const outcomes = await session.executeAsync(
      `const [src, done] = arguments;
      const outcomes = {};
      for (const kind of ["audio", "video"]) {
        const element = document.createElement(kind);
        element.preload = "auto";
        element.muted = true;
        const settle = (outcome) => { outcomes[kind] = outcome; if (Object.keys(outcomes).length === 2) done(outcomes); };
        element.addEventListener("loadedmetadata", () => settle("loaded"));
        element.addEventListener("error", () => settle("failed " + (element.error?.code ?? "")));
        element.src = src;
        document.body.append(element);
      }`,
      [api + sound],
    );
    assert.deepEqual(outcomes, { audio: "loaded", video: "loaded" });
  });

  test("plays a local MP4 capture: its time advances, and a seek lands where it was sent", async () => {
    const outcome = await session.executeAsync(
      `const [src, done] = arguments;
      const video = document.createElement("video");
      video.muted = true;
      let advanced = false;
      video.addEventListener("timeupdate", () => {
        if (advanced || video.currentTime <= 0.2) return;
        advanced = true;
        video.currentTime = 2;
      });
      video.addEventListener("seeked", () => done(video.currentTime >= 1.9 ? "advanced and seeked" : "seeked to " + video.currentTime));
      video.addEventListener("error", () => done("failed " + (video.error?.code ?? "") + " " + (video.error?.message ?? "")));
      video.src = src;
      document.body.append(video);
      video.play().catch((error) => done("refused " + error));`,
      [api + clip],
    );
    assert.equal(outcome, "advanced and seeked");
  });

  test("resolves content through CORS, but a no-cors fetch of the export or of content resolution is refused", async () => {
    const resolved = await session.executeAsync(
      `const [api, done] = arguments;
      const target = api + "/api/content-resolve?url=" + encodeURIComponent("http://127.0.0.1:1/");
      fetch(target).then((r) => done(r.status), (e) => done(String(e)));
      fetch(api + "/api/export?no-cors", { mode: "no-cors" }).catch(() => {});
      fetch(target + "&no-cors", { mode: "no-cors" }).catch(() => {});`,
      [api],
    );
    assert.equal(resolved, 200);
    // WebKit hides the answer of a no-cors fetch from the page, so the data server's log tells.
    const refused = (path) => (line) => line.includes("event=request.refused") && line.includes(`path=${path} `) && line.includes("code=cross_site_refused");
    await waitFor(() => ["/api/export", "/api/content-resolve"].every((path) => driver.output.text.split("\n").some(refused(path))), {
      timeout: 10000,
      what: "both refusals in the data server's log",
    });
  });
});
