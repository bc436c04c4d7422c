// Updates in the real application under Xvfb, from the stand-in update server over HTTPS on
// loopback: the About section shows the running version, checks, installs the signed newer release
// into the install layout and restarts into it.
import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import { copyFileSync, mkdirSync, readFileSync, readlinkSync, symlinkSync, writeFileSync } from "node:fs";
import { join } from "node:path";
import { test } from "node:test";
import { makeSigner, startUpdateServer } from "../../standins/start-update-server.mjs";
import { childPids, halviBinary, repoRoot, shellEnvironment, temporaryFolder, waitFor } from "./harness.mjs";
import { startDriver } from "./webdriver.mjs";

const RUNNING = "0.5.40";
const NEWER = "0.5.41";

// The newer release is this build with its version text changed in place (same length), so the
// test needs no second build. The model server is left out: no model is downloaded here.
function packRelease(folder) {
  const binary = readFileSync(halviBinary);
  const from = Buffer.from(`${RUNNING}\0`);
  const to = Buffer.from(`${NEWER}\0`);
  let replaced = 0;
  for (let at = binary.indexOf(from); at >= 0; at = binary.indexOf(from, at + 1), replaced++) to.copy(binary, at);
  assert.ok(replaced > 0, "the build's version text is in the executable");
  const staging = join(folder, "staging");
  mkdirSync(staging);
  writeFileSync(join(staging, "halvi"), binary, { mode: 0o755 });
  writeFileSync(join(staging, "VERSION"), `${NEWER}\n`);
  const archive = join(folder, "halvi.tar");
  execFileSync("tar", ["-cf", archive, "-C", staging, "VERSION", "halvi", "-C", join(repoRoot, "build"),
    "--exclude=resources/sidecar/model-server", "--exclude=resources/sidecar/llama-server", "resources"]);
  return readFileSync(archive);
}

// The running version as an install that updates lays it out; its resources are the build's.
function installRunningVersion(prefix) {
  const folder = join(prefix, "versions", RUNNING);
  mkdirSync(folder, { recursive: true });
  copyFileSync(halviBinary, join(folder, "halvi"));
  execFileSync("chmod", ["755", join(folder, "halvi")]);
  symlinkSync(join(repoRoot, "build", "resources"), join(folder, "resources"));
  symlinkSync(join("versions", RUNNING), join(prefix, "current"));
  return join(prefix, "current", "halvi");
}

const aboutText = (session) =>
  session.execute(`return document.querySelector('[data-settings-slot="about"]')?.textContent ?? ""`);

async function clickButton(session, label) {
  await waitFor(
    () =>
      session.execute(
        `const button = [...document.querySelectorAll('[data-settings-slot="about"] button')].find((b) => b.textContent.trim() === arguments[0]);
        button?.click();
        return button !== undefined;`,
        [label],
      ),
    { what: `the button "${label}"` },
  );
}

// An installed running version, the stand-in publishing the signed newer release, and the
// application started from the install's launcher with the stand-in as its update endpoints.
async function startWithPublishedRelease(manifestFields) {
  const home = temporaryFolder();
  const work = temporaryFolder();
  const prefix = join(work.path, "install");
  const site = join(work.path, "site");
  mkdirSync(join(site, "releases"), { recursive: true });
  mkdirSync(join(site, "files"));
  const launcher = installRunningVersion(prefix);
  const archive = packRelease(work.path);
  writeFileSync(join(site, "files", "halvi.tar"), archive);

  const signer = makeSigner();
  const server = await startUpdateServer({ root: site });
  writeFileSync(
    join(site, "releases", "latest.json"),
    JSON.stringify({
      version: NEWER,
      ...manifestFields,
      platforms: { "linux-x86_64": { url: `${server.origin}/files/halvi.tar`, signature: signer.signature(archive) } },
    }),
  );
  const driver = await startDriver({
    env: shellEnvironment({
      home: home.path,
      extra: {
        HALVI_UPDATER_ENDPOINTS: `${server.origin}/releases/latest.json ${server.origin}/down/latest.json`,
        HALVI_UPDATER_PUBLIC_KEY: signer.publicKey,
        HALVI_UPDATER_CA_FILE: server.caFile,
      },
    }),
  });
  const app = { home, prefix, driver, session: undefined };
  app.stop = async () => {
    await driver.stop(app.session);
    server.stop();
    home.remove();
    work.remove();
  };
  try {
    app.session = await driver.newSession({ binary: launcher, args: ["--automation"] });
  } catch (error) {
    await app.stop();
    throw error;
  }
  return app;
}

async function openAbout(session) {
  // Asked again until the page, which may still be starting, has the panel open.
  await waitFor(
    () =>
      session.execute(`const tab = document.querySelector('[data-settings-section="about"]');
        if (tab) tab.click(); else window.dispatchEvent(new CustomEvent("halvi:open-settings"));
        return tab !== null`),
    { timeout: 30000, interval: 500, what: "the settings panel's About tab" },
  );
}

test("the About section checks, installs the signed newer release and restarts into it", { timeout: 180000 }, async () => {
  // A roll-out of 0 % keeps the background pass out of the way; the manual install ignores it.
  const { home, prefix, driver, session, stop } = await startWithPublishedRelease({ rollout: 0 });
  try {
    assert.deepEqual(await session.invoke("get_app_version"), { value: RUNNING });
    await waitFor(() => driver.output.text.includes("% rollout, skipping update"), { what: "the background pass's skip" });

    await openAbout(session);
    await waitFor(async () => (await aboutText(session)).includes(`Halvi v${RUNNING}`), { what: "the running version" });

    await clickButton(session, "Check for updates");
    await clickButton(session, `Install v${NEWER}`);
    await waitFor(async () => (await aboutText(session)).includes(`v${NEWER} ready — restart to apply`), {
      timeout: 90000,
      what: "the installed update",
    });
    assert.equal(readlinkSync(join(prefix, "current")), join("versions", NEWER));
    const [pid] = childPids(driver.child.pid);

    // The reply cannot outlive the process image that would send it.
    await clickButton(session, "Restart now").catch(() => {});
    // The new process's version answer, as its start-up records it.
    await waitFor(() => readFileSync(join(home.path, ".halvi", ".app-version"), "utf8").trim() === NEWER, {
      timeout: 60000,
      what: "the restarted process to record its version",
    });
    assert.equal(readlinkSync(`/proc/${pid}/exe`), join(prefix, "versions", NEWER, "halvi"));
  } finally {
    await stop();
  }
});

test("the background pass installs the newer release and the sidebar's banner offers the restart", { timeout: 180000 }, async () => {
  const { prefix, driver, session, stop } = await startWithPublishedRelease({});
  try {
    const banner = () => session.execute(`return document.querySelector("[data-update-banner]")?.textContent ?? ""`);
    await waitFor(async () => (await banner()).includes(`v${NEWER} ready`), { timeout: 90000, what: "the update banner" });
    assert.match(driver.output.text, /Update available: 0\.5\.40 -> 0\.5\.41\nUpdate installed — will apply on next restart/);
    assert.equal(readlinkSync(join(prefix, "current")), join("versions", NEWER));
    assert.deepEqual(await session.invoke("get_app_version"), { value: RUNNING }, "the running process stays as it was");

    await openAbout(session);
    await waitFor(async () => (await aboutText(session)).includes(`v${NEWER} ready — restart to apply`), {
      what: "the About section's waiting update, without a check",
    });
  } finally {
    await stop();
  }
});
