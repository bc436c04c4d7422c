// Start-up of the real executable with HOME in a temporary folder: the version check's messages, the
// web cache it clears, and that a signal ends the application through its exit handling.
import assert from "node:assert/strict";
import { existsSync, mkdirSync, readFileSync, readdirSync, writeFileSync } from "node:fs";
import { join } from "node:path";
import { test } from "node:test";
import { launchShell, shellEnvironment, stopShell, temporaryFolder, waitFor, waitForWebView } from "./harness.mjs";

const CLEARED = "Cleared WKWebView disk cache for version upgrade\n";

// Runs the application until its window exists (and `ready` holds), then ends it with SIGTERM.
async function startAndStop({ env, cwd, ready = () => true }) {
  const shell = launchShell({ env, cwd });
  let result;
  try {
    await waitForWebView(shell.child.pid);
    await waitFor(ready, { what: "the application to be ready" });
  } catch (error) {
    error.message += `\nstdout: ${shell.output.stdout}\nstderr: ${shell.output.stderr}`;
    throw error;
  } finally {
    // WebKit's helper processes outlive the application briefly; the next start shares their folders.
    result = await stopShell(shell);
  }
  return { ...result, ...shell.output };
}

// The web view's cache folder is the one under .cache that holds WebKit's disk cache.
function webCacheFolder(cacheHome) {
  if (!existsSync(cacheHome)) return null;
  const name = readdirSync(cacheHome).find((entry) => existsSync(join(cacheHome, entry, "WebKitCache")));
  return name ? join(cacheHome, name) : null;
}

function recordVersion(dataFolder, text) {
  mkdirSync(dataFolder, { recursive: true });
  writeFileSync(join(dataFolder, ".app-version"), text);
}

test("the version check clears the web cache only after a version change", async () => {
  const home = temporaryFolder();
  try {
    const env = shellEnvironment({ home: home.path });
    const dataFolder = join(home.path, ".halvi");

    // First start: no record, nothing to delete yet, the line is printed anyway.
    const cacheHome = join(home.path, ".cache");
    const first = await startAndStop({ env, cwd: home.path, ready: () => webCacheFolder(cacheHome) });
    assert.ok(first.stdout.startsWith(CLEARED), first.stdout);
    assert.equal(first.code, 0, first.stderr);
    assert.ok(existsSync(join(dataFolder, ".window-state.json")), "the exit handling saved the window state");
    const cache = webCacheFolder(cacheHome);

    const marker = join(cache, "from-the-old-version");
    writeFileSync(marker, "stale");
    recordVersion(dataFolder, "0.5.40\n");
    const same = await startAndStop({ env, cwd: home.path });
    assert.equal(same.stdout.includes(CLEARED), false, same.stdout);
    assert.ok(existsSync(marker), "the same version keeps the cache");

    recordVersion(dataFolder, "0.5.39\n");
    const older = await startAndStop({ env, cwd: home.path });
    assert.ok(older.stdout.startsWith(CLEARED), older.stdout);
    assert.equal(existsSync(marker), false, "the old version's cache is gone");
    assert.equal(older.stderr.includes("Failed"), false, older.stderr);
  } finally {
    home.remove();
  }
});

test("without HOME nothing is printed and the application starts", async () => {
  const folder = temporaryFolder();
  try {
    // The XDG folders keep the web view's files in the test's folder instead of the user's.
    const env = shellEnvironment({
      home: undefined,
      extra: {
        XDG_CACHE_HOME: join(folder.path, "cache"),
        XDG_DATA_HOME: join(folder.path, "data"),
        XDG_CONFIG_HOME: join(folder.path, "config"),
      },
    });
    const run = await startAndStop({ env, cwd: folder.path });
    assert.equal(run.stdout.includes(CLEARED), false, run.stdout);
    assert.equal(run.code, 0, run.stderr);
    // The data folder is the relative .halvi in the working folder.
    assert.ok(existsSync(join(folder.path, ".halvi", ".window-state.json")));
  } finally {
    folder.remove();
  }
});
