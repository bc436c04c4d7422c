// A restart asked for by a page: the exit handling runs, then the process becomes a fresh copy of
// its executable (same process, start-up from the beginning).
import assert from "node:assert/strict";
import { existsSync, readFileSync } from "node:fs";
import { join } from "node:path";
import { test } from "node:test";
import { childPids, halviBinary, shellEnvironment, temporaryFolder, waitFor } from "./harness.mjs";
import { startDriver } from "./webdriver.mjs";

// Every start's setup prints this line once.
const STARTED = "Starting server: ";

test("process restart saves the window state and starts the executable again in the same process", async () => {
  const home = temporaryFolder();
  const driver = await startDriver({ env: shellEnvironment({ home: home.path }) });
  let session;
  try {
    session = await driver.newSession({ binary: halviBinary, args: ["--automation"] });
    const [pid] = childPids(driver.child.pid);
    const started = () => driver.output.text.split(STARTED).length - 1;
    await waitFor(() => started() === 1, { what: "the first start-up line" });

    // The reply cannot outlive the process image that would send it: the call is not waited for.
    await session.execute(`window.__HALVI_SHELL__.invoke("plugin:process|restart"); return null;`).catch(() => {});

    await waitFor(() => started() === 2, { what: "the restarted start-up line" });
    assert.ok(existsSync(join(home.path, ".halvi", ".window-state.json")), "the exit handling ran first");
    assert.deepEqual(childPids(driver.child.pid), [pid]);
    assert.equal(readFileSync(`/proc/${pid}/cmdline`, "utf8").split("\0")[1], "--automation");
  } finally {
    await driver.stop(session);
    home.remove();
  }
});
