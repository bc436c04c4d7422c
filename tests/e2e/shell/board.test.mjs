// The board screen inside the real application: a project of 40 captures of every kind (notes,
// links with previews, pictures, posts, videos, files) renders its cards, and the run leaves a
// screenshot of it.
import assert from "node:assert/strict";
import { mkdirSync, writeFileSync } from "node:fs";
import { join } from "node:path";
import { after, before, describe, test } from "node:test";
import { deflateSync } from "node:zlib";
import { startRemotePages } from "../../standins/remote-pages.mjs";
import { halviBinary, repoRoot, shellEnvironment, temporaryFolder, waitFor } from "./harness.mjs";
import { startDriver } from "./webdriver.mjs";

// A small PNG of one colour, so uploads are real pictures.
function png(width, height, [r, g, b]) {
  const crcTable = Array.from({ length: 256 }, (_, n) => {
    let c = n;
    for (let k = 0; k < 8; k++) c = c & 1 ? 0xedb88320 ^ (c >>> 1) : c >>> 1;
    return c >>> 0;
  });
  const crc = (bytes) => {
    let c = 0xffffffff;
    for (const byte of bytes) c = crcTable[(c ^ byte) & 0xff] ^ (c >>> 8);
    return (c ^ 0xffffffff) >>> 0;
  };
  const chunk = (type, data) => {
    const head = Buffer.alloc(8);
    head.writeUInt32BE(data.length, 0);
    head.write(type, 4, "ascii");
    const tail = Buffer.alloc(4);
    tail.writeUInt32BE(crc(Buffer.concat([head.subarray(4), data])), 0);
    return Buffer.concat([head, data, tail]);
  };
  const header = Buffer.alloc(13);
  header.writeUInt32BE(width, 0);
  header.writeUInt32BE(height, 4);
  header.set([8, 2, 0, 0, 0], 8);
  const row = Buffer.concat([Buffer.from([0]), Buffer.alloc(width * 3).map((_, i) => [r, g, b][i % 3])]);
  const pixels = deflateSync(Buffer.concat(Array.from({ length: height }, () => row)));
  return Buffer.concat([Buffer.from([0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a]), chunk("IHDR", header), chunk("IDAT", pixels), chunk("IEND", Buffer.alloc(0))]);
}

const DIGITS = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz";

describe("the board in the application", () => {
  let home, driver, session, remote;

  before(async () => {
    home = temporaryFolder();
    remote = await startRemotePages();
    driver = await startDriver({ env: shellEnvironment({ home: home.path }) });
    session = await driver.newSession({ binary: halviBinary, args: ["--automation"] });
    await session.setWindowRect({ width: 1400, height: 860 }).catch(() => {});
  });

  after(async () => {
    await driver?.stop(session);
    await remote?.close();
    home?.remove();
  });

  test("a project of 40 captures of every kind shows on its board", async (t) => {
    const port = await session.invoke("get_api_port");
    if (port.error !== undefined) {
      t.skip(`get_api_port: ${port.error}`);
      return;
    }
    const api = `http://127.0.0.1:${port.value}`;
    await waitFor(async () => (await fetch(`${api}/api/health`).catch(() => null))?.ok === true, { timeout: 30_000, what: "the data server" });
    const call = async (method, path, body) => {
      const init = { method };
      if (body instanceof FormData) init.body = body;
      else if (body !== undefined) Object.assign(init, { body: JSON.stringify(body), headers: { "content-type": "application/json" } });
      const response = await fetch(api + path, init);
      const text = await response.text();
      assert.ok(response.ok, `${method} ${path}: ${response.status} ${text}`);
      return text ? JSON.parse(text) : null;
    };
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
      (i) => upload(png(320, 200 + (i % 3) * 60, colours[i % 4]), "image/png", `picture-${i}.png`),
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
