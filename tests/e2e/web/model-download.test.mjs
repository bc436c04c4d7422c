// The local model's download as the page follows it, in Chromium with the test bridge: the built
// application's root route asks for the model's status and starts the download, and the AI settings'
// status shows the progress the shell reports, then its end.
import assert from "node:assert/strict";
import { after, before, describe, test } from "node:test";
import { installTestBridge, launchBrowser, screenshotPath, startAssetServer, startFixturePage } from "./harness.mjs";

const NOT_DOWNLOADED = { downloaded: false, path: "/home/u/.halvi/models/SmolLM3-Q4_K_M.gguf", size_bytes: 0 };

let assets, fixture, browser;

before(async () => {
  [assets, fixture] = await Promise.all([startAssetServer(), startFixturePage("model-download")]);
  browser = await launchBrowser();
});

after(async () => {
  await browser?.close();
  await fixture?.close();
  await assets?.close();
});

// download_llm_model stays unanswered until the test settles it with window.__halviTest.finishDownload.
async function openPage(url, status = NOT_DOWNLOADED) {
  const context = await browser.newContext({ viewport: { width: 800, height: 500 } });
  await installTestBridge(context, { apiPort: null, commands: { get_llm_model_status: status } });
  await context.addInitScript(() => {
    const shell = window.__HALVI_SHELL__;
    const invoke = shell.invoke.bind(shell);
    shell.invoke = (command, args) => {
      if (command !== "download_llm_model") return invoke(command, args);
      window.__halviTest.calls.push({ command, args });
      return new Promise((resolve, reject) => (window.__halviTest.finishDownload = { resolve, reject }));
    };
  });
  const page = await context.newPage();
  const problems = [];
  page.on("pageerror", (error) => problems.push(String(error)));
  await page.goto(url);
  return { context, page, problems };
}

const progress = (page, payload) =>
  page.evaluate((p) => window.__halviTest.deliver("llm-download-progress", p), payload);

describe("model download in the page", () => {
  test("the application's root route checks the model and starts its download", async () => {
    const { context, page, problems } = await openPage(assets.origin + "/");
    try {
      await page.waitForFunction(() => window.__halviTest.finishDownload !== undefined);
      const calls = await page.evaluate(() =>
        window.__halviTest.calls.map((c) => c.command ?? (c.listen ? `listen ${c.listen}` : null)).filter(Boolean),
      );
      const model = calls.filter((c) => /llm_model|llm-download/.test(c));
      assert.deepEqual(model, ["get_llm_model_status", "listen llm-download-progress", "download_llm_model"]);
      assert.deepEqual(problems, []);
    } finally {
      await context.close();
    }
  });

  test("progress shows in a progress bar, then the model is ready", async () => {
    const { context, page, problems } = await openPage(fixture.origin + "/");
    try {
      const status = page.getByTestId("model-download");
      const bar = page.getByRole("progressbar", { name: "Local model download" });
      await bar.waitFor();
      assert.equal(await status.getAttribute("data-status"), "downloading");
      assert.match(await status.textContent(), /0% \(0 MB of 1,920 MB\)/);

      await progress(page, { downloaded: 960_000_000, total: 1_920_000_000, percent: 50, status: "downloading" });
      await page.waitForFunction(() => document.querySelector("progress")?.value === 50);
      assert.match(await status.textContent(), /50% \(960 MB of 1,920 MB\)/);
      await page.screenshot({ path: screenshotPath("model-download-progress") });

      await progress(page, { downloaded: 1_920_000_000, total: 1_920_000_000, percent: 100, status: "complete" });
      await page.getByText("Local model ready").waitFor();
      await page.evaluate(() => window.__halviTest.finishDownload.resolve(""));
      assert.equal(await status.getAttribute("data-status"), "complete");
      assert.deepEqual(problems, []);
    } finally {
      await context.close();
    }
  });

  test("a failed download shows its text", async () => {
    const { context, page } = await openPage(fixture.origin + "/");
    try {
      await page.getByRole("progressbar").waitFor();
      await page.evaluate(() => window.__halviTest.finishDownload.reject("Download failed with status 404 Not Found"));
      const alert = page.getByRole("alert");
      await alert.waitFor();
      assert.equal(
        await alert.textContent(),
        "The local model could not be downloaded: Download failed with status 404 Not Found. Halvi tries again at the next start.",
      );
      assert.equal(await page.getByRole("progressbar").count(), 0);
    } finally {
      await context.close();
    }
  });

  test("a model already there is ready without a download", async () => {
    const { context, page } = await openPage(fixture.origin + "/", { ...NOT_DOWNLOADED, downloaded: true, size_bytes: 1_920_000_000 });
    try {
      await page.getByText("Local model ready").waitFor();
      const commands = await page.evaluate(() => window.__halviTest.calls.map((c) => c.command).filter(Boolean));
      assert.deepEqual(commands, ["get_llm_model_status"]);
    } finally {
      await context.close();
    }
  });
});
