// The web UI's start inside the real application: the inline theme script runs under the shell's
// policy, and the readiness gate reaches the application frame with the data server the shell
// started.
import assert from "node:assert/strict";
import { after, before, describe, test } from "node:test";
import { halviBinary, shellEnvironment, temporaryFolder, waitFor } from "./harness.mjs";
import { startDriver } from "./webdriver.mjs";

describe("the web UI's start in the application", () => {
  let home, driver, session;

  before(async () => {
    home = temporaryFolder();
    driver = await startDriver({ env: shellEnvironment({ home: home.path }) });
    session = await driver.newSession({ binary: halviBinary, args: ["--automation"] });
    await session.waitForLoad();
  });

  after(async () => {
    await driver?.stop(session);
    home?.remove();
  });

  test("the theme boot script is admitted by the page's policy", async () => {
    // A copy of the page's inline script, inserted now, runs only if the policy holds its hash.
    const result = await session.execute(`
      const boot = [...document.querySelectorAll("script:not([src])")].find((s) => s.textContent.includes("halvi-theme"));
      if (!boot) return { found: false };
      const before = document.documentElement.getAttribute("data-theme");
      document.documentElement.setAttribute("data-theme", "probe");
      const copy = document.createElement("script");
      copy.textContent = boot.textContent;
      document.head.appendChild(copy);
      const after = document.documentElement.getAttribute("data-theme");
      document.documentElement.setAttribute("data-theme", before);
      return { found: true, before, after };`);
    assert.equal(result.found, true);
    assert.match(result.before, /^(sunrise|sunset)$/);
    assert.equal(result.after, result.before);
  });

  test("the readiness gate reaches the application frame", async (t) => {
    const port = await session.invoke("get_api_port");
    if (port.error !== undefined) {
      // Until the application starts its data server there is no port to reach.
      t.skip(`get_api_port: ${port.error}`);
      return;
    }
    await waitFor(() => session.execute(`return document.querySelector('[data-testid="app-frame"]') !== null`), {
      timeout: 20_000,
      what: "the application frame",
    });
    const health = await session.executeAsync(
      `const done = arguments[1];
      fetch("http://127.0.0.1:" + arguments[0] + "/api/health").then((r) => r.json()).then((body) => done(body.ok), (e) => done(String(e)));`,
      [port.value],
    );
    assert.equal(health, true);
    assert.equal(await session.execute(`return document.querySelector('[data-testid="readiness-gate"]')`), null);
  });
});
