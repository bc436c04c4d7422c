// The board screen inside the real application: a project of 40 captures of every kind (notes,
// links with previews, pictures, posts, videos, files) renders its cards, and the run leaves a
// screenshot of it.
import assert from "node:assert/strict";
import { mkdirSync, writeFileSync } from "node:fs";
import { join } from "node:path";
import { after, before, describe, test } from "node:test";
import { startRemotePages } from "../../standins/remote-pages.mjs";
import { repoRoot, temporaryFolder, waitFor } from "./harness.mjs";
import { solidPng } from "./png.mjs";
import { startApplication } from "./webdriver.mjs";

const DIGITS = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz";

describe("the board in the application", () => {
  let home, driver, session, call, remote;

  before(async () => {
    home = temporaryFolder();
    remote = await startRemotePages();
    ({ driver, session, call } = await startApplication({ home: home.path, windowRect: { width: 1400, height: 860 } }));
  });

  after(async () => {
    await driver?.stop(session);
    await remote?.close();
    home?.remove();
  });

  test("a project of 40 captures of every kind shows on its board", async () => {
    const workspaceId = (await call("GET", "/api/workspaces")).workspaces[0].id;
    const projectId = (await call("POST", "/api/projects", { workspaceId, name: "Field notes" })).project.id;
    const upload = async (bytes, type, name) => {
      const form = new FormData();
      form.append("workspaceId", workspaceId);
      form.append("projectId", projectId);
      form.append("status", "ready");
      form.append("image", new Blob([bytes], { type }), name);
      return (await call("POST", "/api/captures", form)).capture;
    };
    const json = async (fields, preview) => {
      const { capture } = await call("POST", "/api/captures", { workspaceId, projectId, status: "ready", ...fields });
      if (preview) await call("PUT", `/api/captures/${capture.id}/link-preview`, preview);
      return capture;
    };
    const colours = [
      [192, 120, 48],
      [44, 37, 32],
      [5, 150, 105],
      [212, 148, 60],
    ];
    const kinds = [
      (i) => json({ title: `Note ${i}`, notes: `Thinking about **item ${i}**.\n\n- first\n- second` }),
      (i) =>
        json(
          { title: "", url: `https://articles.example/${i}` },
          { title: `Article ${i}`, description: "A page with a picture", siteName: "Articles", imageUrl: remote.image(i % 2 ? 1200 : 600, i % 2 ? 630 : 800) },
        ),
      (i) => upload(solidPng(320, 200 + (i % 3) * 60, colours[i % 4]), "image/png", `picture-${i}.png`),
      (i) =>
        json(
          { title: "", url: `https://x.com/someone/status/${1000 + i}`, source: "x" },
          { description: `A post, number ${i}`, authorName: "Someone", siteName: "X" },
        ),
      (i) => json({ title: `Video ${i}`, url: `https://www.youtube.com/watch?v=abc${i}`, source: "youtube" }, { title: `Video ${i}`, imageUrl: remote.image(480, 360) }),
      (i) => upload(Buffer.from(`%PDF-1.4\n% paper ${i}\n`), "application/pdf", `paper-${i}.pdf`),
      (i) => upload(Buffer.from("not really a video"), "video/mp4", `clip-${i}.mp4`),
      (i) => json({ title: `Idea ${i}`, footnote: "Remember this one" }),
    ];
    const ids = [];
    for (let i = 0; i < 40; i++) ids.push((await kinds[i % kinds.length](i)).id);
    await call("PUT", "/api/board-positions", {
      // Order keys of a single integer digit each, in the order of the list.
      assignments: ids.map((id, i) => ({ type: "capture", id, column: i % 4, fi: `a${DIGITS[i]}` })),
    });
    await call("PUT", "/api/board-layout", { workspaceId, projectId, columnCount: 4, columnNames: ["Reading", "Pictures", "Posts", "Files"] });

    await waitFor(() => session.execute(`return document.querySelector('[data-testid="app-frame"]') !== null`), {
      timeout: 20_000,
      what: "the application frame",
    });
    await session.openBoard(projectId);
    const shown = `return document.querySelectorAll("[data-column-index] .hv-board-card").length === 40 &&
      document.querySelector(".hv-board-slot .hv-column-name")?.textContent === "Reading"`;
    await waitFor(() => session.execute(shown), {
      timeout: 20_000,
      what: "40 cards on the board in its named columns",
    }).catch(async (error) => {
      const seen = await session.execute(`return { url: location.href, cards: document.querySelectorAll(".hv-board-card").length, text: document.body.innerText.slice(0, 300) }`);
      throw new Error(`${error.message}; the page shows ${JSON.stringify(seen)}`);
    });
    const board = await session.execute(`return {
      columns: [...document.querySelectorAll(".hv-board-slot .hv-column-name")].map((el) => el.textContent),
      kinds: [...new Set([...document.querySelectorAll("[data-card-kind]")].map((el) => el.dataset.cardKind))].sort(),
      minimap: document.querySelector("[data-board-minimap]") !== null,
    }`);
    assert.deepEqual(board.columns, ["Reading", "Pictures", "Posts", "Files"]);
    assert.ok(board.minimap, "the minimap shows");
    for (const kind of ["file", "image", "social", "text"]) assert.ok(board.kinds.includes(kind), `a ${kind} card among ${board.kinds}`);
    // Pictures and previews arrive a moment later; a frame or two more holds them.
    await waitFor(() => session.execute(`return [...document.querySelectorAll(".hv-card-picture")].some((img) => img.complete && img.naturalWidth > 0)`), {
      what: "a picture drawn",
    });
    await session.executeAsync(`requestAnimationFrame(() => requestAnimationFrame(arguments[0]))`);
    const dir = join(repoRoot, "build/screenshots");
    mkdirSync(dir, { recursive: true });
    const shot = await session.screenshot();
    assert.equal(shot.subarray(1, 4).toString(), "PNG");
    writeFileSync(join(dir, "board.png"), shot);
  });
});
