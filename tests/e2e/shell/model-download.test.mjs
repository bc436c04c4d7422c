// The model download in the real application under Xvfb, from the stand-in download host on
// loopback: the page's calls reach the native download, the progress events reach the page in
// order, and the model lands under its final name in the data folder.
import assert from "node:assert/strict";
import { readFileSync } from "node:fs";
import { join } from "node:path";
import { test } from "node:test";
import { startModelHost } from "../../standins/start-model-host.mjs";
import { halviBinary, shellEnvironment, temporaryFolder } from "./harness.mjs";
import { startDriver } from "./webdriver.mjs";

const SIZE = 6 * 1024 * 1024 + 777;

test("two calls from the page share the download and hear its progress up to the complete model", async () => {
  const home = temporaryFolder();
  const host = await startModelHost({ size: SIZE });
  const driver = await startDriver({
    env: shellEnvironment({ home: home.path, extra: { HALVI_MODEL_DOWNLOAD_HOST: `${host.origin}/plain` } }),
  });
  let session;
  try {
    session = await driver.newSession({ binary: halviBinary, args: ["--automation"] });
    const result = await session.executeAsync(`const done = arguments[0];
      const shell = window.__HALVI_SHELL__;
      const events = [];
      // Events and call answers travel apart, so the last event may come after the answers.
      let completed;
      const complete = new Promise((resolve) => (completed = resolve));
      shell.listen("llm-download-progress", (e) => {
        events.push(e.payload);
        if (e.payload.status === "complete") completed();
      }).then(async (unlisten) => {
        try {
          const paths = await Promise.all([shell.invoke("download_llm_model"), shell.invoke("download_llm_model")]);
          await complete;
          unlisten();
          done({ paths, events });
        } catch (error) {
          done({ error: String(error) });
        }
      });`);
    assert.equal(result.error, undefined);
    const model = join(home.path, ".halvi", "models", "SmolLM3-Q4_K_M.gguf");
    assert.deepEqual(result.paths, [model, model]);
    assert.equal(readFileSync(model).length, SIZE);

    const last = result.events.at(-1);
    assert.deepEqual(last, { downloaded: SIZE, percent: 100, status: "complete", total: SIZE });
    const running = result.events.filter((e) => e.status === "downloading");
    assert.ok(running.length >= 1, "progress before the end");
    for (let i = 1; i < running.length; i++) assert.ok(running[i].downloaded > running[i - 1].downloaded, "in order");
  } finally {
    await driver.stop(session);
    host.stop();
    home.remove();
  }
});
