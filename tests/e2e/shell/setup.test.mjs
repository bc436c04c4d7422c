// The setup step of the real application under Xvfb: the data server as a child with its pid file,
// the readiness probe and its event, the clean-up of a leftover data server, the model server when
// its model and executable are present (the stand-in, and the real one with a tiny generated
// model), and the stop when the data server's runtime is missing.
// Each test runs a copy of build/halvi beside a resource folder of its own.
import assert from "node:assert/strict";
import { execFileSync, spawn } from "node:child_process";
import { chmodSync, copyFileSync, existsSync, mkdirSync, readFileSync, readdirSync, symlinkSync, writeFileSync } from "node:fs";
import { join } from "node:path";
import { after, test } from "node:test";
import {
  childPids,
  halviBinary,
  isAlive,
  repoRoot,
  shellEnvironment,
  stopShell,
  temporaryFolder,
  waitFor,
} from "./harness.mjs";
import { screenshot } from "./screen.mjs";
import { startDriver } from "./webdriver.mjs";
import { writeTinyModel } from "../../../model-server/test/tiny-model.mjs";

const builtResources = join(repoRoot, "build", "resources");
const realRuntime = join(builtResources, "sidecar", "node-server");
const standIn = join(repoRoot, "tests", "standins", "llama-server");

// Processes these tests started that could outlive a test that failed half-way.
const started = new Set();
after(() => {
  for (const pid of started) if (isAlive(pid)) process.kill(pid, "SIGKILL");
});

function comm(pid) {
  try {
    return readFileSync(`/proc/${pid}/comm`, "utf8").trim();
  } catch {
    return null;
  }
}

function parentOf(pid) {
  const stat = readFileSync(`/proc/${pid}/stat`, "utf8");
  return Number(stat.slice(stat.lastIndexOf(")") + 2).split(" ")[1]);
}

// A folder holding a copy of the executable and its resources: the entry page, the data server's
// and the model server's files (linked), and what `sidecar` adds or leaves out. `llamaServer` is
// false (none), "stand-in" or "real" (the built launcher).
function applicationCopy(root, { runtime = "real", llamaServer = false } = {}) {
  const app = join(root, "app");
  const sidecar = join(app, "resources", "sidecar");
  mkdirSync(join(app, "resources", "frontend"), { recursive: true });
  mkdirSync(sidecar, { recursive: true });
  copyFileSync(halviBinary, join(app, "halvi"));
  chmodSync(join(app, "halvi"), 0o755);
  copyFileSync(join(builtResources, "frontend", "index.html"), join(app, "resources", "frontend", "index.html"));
  for (const entry of readdirSync(join(builtResources, "sidecar"))) {
    if (entry === "node-server" || entry === "llama-server") continue;
    symlinkSync(join(builtResources, "sidecar", entry), join(sidecar, entry));
  }
  if (runtime === "real") symlinkSync(realRuntime, join(sidecar, "node-server"));
  if (runtime === "gated") {
    // Holds the data server back until the test says so, then becomes the real runtime (same pid).
    writeFileSync(
      join(sidecar, "node-server"),
      `#!/bin/sh\nwhile [ ! -e "$HALVI_DATA_DIR/go" ]; do sleep 0.05; done\nexec "${realRuntime}" "$@"\n`,
    );
    chmodSync(join(sidecar, "node-server"), 0o755);
  }
  if (llamaServer === "stand-in") {
    copyFileSync(standIn, join(sidecar, "llama-server"));
    chmodSync(join(sidecar, "llama-server"), 0o755);
  }
  if (llamaServer === "real") symlinkSync(join(builtResources, "sidecar", "llama-server"), join(sidecar, "llama-server"));
  return join(app, "halvi");
}

function launch(binary, env) {
  const child = spawn(binary, [], { env, cwd: env.HOME, stdio: ["ignore", "pipe", "pipe"] });
  started.add(child.pid);
  const output = { stdout: "", stderr: "" };
  child.stdout.on("data", (chunk) => (output.stdout += chunk));
  child.stderr.on("data", (chunk) => (output.stderr += chunk));
  const exited = new Promise((r) => child.once("exit", (code, signal) => r({ code, signal })));
  return { child, output, exited };
}

function commandLine(pid) {
  try {
    return readFileSync(`/proc/${pid}/cmdline`, "utf8").split("\0");
  } catch {
    return [];
  }
}

// The shell's children, remembered so that they are stopped even while nothing else stops them.
function trackChildren(pid) {
  for (const child of childPids(pid)) started.add(child);
}

const portFrom = (text, pattern) => Number(text.match(pattern)?.[1]);

test("the data server runs as a child, and the probe reports it ready to the page", async () => {
  const root = temporaryFolder();
  const env = shellEnvironment({ home: root.path });
  const binary = applicationCopy(root.path, { runtime: "gated" });
  const driver = await startDriver({ env });
  let session;
  try {
    session = await driver.newSession({ binary, args: ["--automation"] });
    const halvi = await waitFor(() => childPids(driver.child.pid).find((pid) => comm(pid) === "halvi"), {
      what: "the application",
    });
    await session.executeAsync(`const done = arguments[0];
      window.__HALVI_SHELL__.listen("api-ready", (event) => { window.__apiReady = event.payload; }).then(() => done());`);

    const pidFile = join(root.path, ".halvi", ".server.pid");
    const serverPid = Number(await waitFor(() => existsSync(pidFile) && readFileSync(pidFile, "utf8"), { what: ".server.pid" }));
    assert.match(readFileSync(pidFile, "utf8"), /^\d+$/, "decimal digits, no line end");
    started.add(serverPid);
    assert.equal(parentOf(serverPid), halvi, "the data server is the shell's child");

    writeFileSync(join(root.path, ".halvi", "go"), "");
    const port = await waitFor(() => session.execute("return window.__apiReady ?? null"), {
      timeout: 30000,
      what: "api-ready on the page",
    }).catch((error) => {
      throw new Error(`${error.message}\n${driver.output.text}`);
    });
    assert.equal(typeof port, "number");
    assert.equal(comm(serverPid), "node-server");

    const health = await fetch(`http://127.0.0.1:${port}/api/health`);
    assert.equal(health.status, 200);
    assert.equal((await health.json()).ok, true);
    // The page's own requests carry the asset scheme's origin, which the shell admitted at start.
    const fromPage = await session.executeAsync(
      `const done = arguments[1];
      fetch("http://127.0.0.1:" + arguments[0] + "/api/workspaces").then((r) => done(r.status), (e) => done(String(e)));`,
      [port],
    );
    assert.equal(fromPage, 200);
  } finally {
    await driver.stop(session);
    root.remove();
  }
});

test("setup's progress lines, a leftover data server stopped by its pid file, and no model server", async () => {
  const root = temporaryFolder();
  const env = shellEnvironment({ home: root.path });
  const binary = applicationCopy(root.path);
  const dataFolder = join(root.path, ".halvi");
  mkdirSync(dataFolder, { recursive: true });
  // A leftover the kernel names node-server, started for this data folder and recorded in the pid
  // file as an earlier run would have.
  symlinkSync("/bin/sleep", join(root.path, "node-server"));
  const leftover = spawn(join(root.path, "node-server"), ["300"], {
    env: { ...env, HALVI_DATA_DIR: dataFolder },
    stdio: "ignore",
  });
  started.add(leftover.pid);
  const leftoverEnded = new Promise((r) => leftover.once("exit", (code, signal) => r(signal)));
  writeFileSync(join(dataFolder, ".server.pid"), String(leftover.pid));

  const shell = launch(binary, env);
  try {
    await waitFor(() => shell.output.stdout.includes("API server is ready on port"), { timeout: 30000, what: "readiness" });
    assert.equal(await leftoverEnded, "SIGTERM");
    trackChildren(shell.child.pid);
    const out = shell.output.stdout;
    const port = portFrom(out, /API server is ready on port (\d+)\n/);
    const lines = [
      `Killing orphaned node-server (PID ${leftover.pid})`,
      `Starting server: "${join(root.path, "app", "resources", "sidecar", "node-server")}" "${join(root.path, "app", "resources", "sidecar", "server.mjs")}" on port ${port} (data: "${dataFolder}", library: "${join(root.path, "Documents", "Halvi")}")`,
      `LLM model not found at "${join(dataFolder, "models", "SmolLM3-Q4_K_M.gguf")}", skipping llama-server`,
    ];
    let at = -1;
    for (const line of lines) {
      const next = out.indexOf(`${line}\n`);
      assert.ok(next > at, `expected, in order: ${line}\n---\n${out}`);
      at = next;
    }
    assert.equal(readFileSync(join(dataFolder, ".server.pid"), "utf8"), String(childPids(shell.child.pid).find((pid) => comm(pid) === "node-server")));
    assert.ok(existsSync(join(root.path, "Documents", "Halvi")), "the library folder exists");
    assert.equal(readFileSync(join(dataFolder, ".app-version"), "utf8"), "0.5.40");
    assert.ok(!childPids(shell.child.pid).some((pid) => commandLine(pid).some((arg) => arg.endsWith("llama-server"))));
  } finally {
    await stopShell(shell);
    root.remove();
  }
});

// A data server whose shell has ended, as after a crash: the kernel hands it to init or a subreaper.
function orphanedServer(home) {
  const runtime = join(home, "node-server");
  symlinkSync("/bin/sleep", runtime);
  const script = 'HALVI_DATA_DIR="$1" "$2" 300 >/dev/null 2>&1 & echo $!';
  const pid = Number(execFileSync("sh", ["-c", script, "sh", join(home, ".halvi"), runtime], { encoding: "utf8" }));
  started.add(pid);
  return pid;
}

const ready = (shell, what) =>
  waitFor(() => shell.output.stdout.includes("API server is ready on port"), { timeout: 30000, what });

test("instances with their own HOMEs keep each other's data servers; a stale one of the same data folder is stopped", async () => {
  const first = temporaryFolder();
  const second = temporaryFolder();
  const firstBinary = applicationCopy(first.path);
  const secondBinary = applicationCopy(second.path);
  mkdirSync(join(second.path, ".halvi"));
  const stale = orphanedServer(second.path);
  await waitFor(() => comm(stale) === "node-server", { what: "the stale server" });

  // The first HOME's pid file names a process that has ended since: probing it prints nothing.
  mkdirSync(join(first.path, ".halvi"));
  writeFileSync(join(first.path, ".halvi", ".server.pid"), execFileSync("sh", ["-c", "echo $$"], { encoding: "utf8" }).trim());

  const one = launch(firstBinary, shellEnvironment({ home: first.path }));
  let two;
  try {
    await ready(one, "the first instance");
    trackChildren(one.child.pid);
    const firstServer = Number(readFileSync(join(first.path, ".halvi", ".server.pid"), "utf8"));
    assert.doesNotMatch(one.output.stdout, /Killing orphaned/);
    assert.ok(isAlive(stale), "another data folder's leftover is not the first instance's to stop");
    assert.doesNotMatch(one.output.stderr, /No such process/);

    two = launch(secondBinary, shellEnvironment({ home: second.path }));
    await ready(two, "the second instance");
    trackChildren(two.child.pid);
    assert.deepEqual(two.output.stdout.match(/Killing orphaned node-server \(PID \d+\)/g), [
      `Killing orphaned node-server (PID ${stale})`,
    ]);
    await waitFor(() => !isAlive(stale), { what: "the stale server to end" });
    assert.ok(isAlive(firstServer), "the first instance keeps its data server");
    assert.equal(parentOf(firstServer), one.child.pid);
  } finally {
    if (two) await stopShell(two);
    await stopShell(one);
    first.remove();
    second.remove();
  }
});

test("with the model file and llama-server present, the model server runs with its command line", async () => {
  const root = temporaryFolder();
  const env = shellEnvironment({ home: root.path });
  const binary = applicationCopy(root.path, { llamaServer: "stand-in" });
  const model = join(root.path, ".halvi", "models", "SmolLM3-Q4_K_M.gguf");
  mkdirSync(join(root.path, ".halvi", "models"), { recursive: true });
  writeFileSync(model, "");  // any size starts it

  const shell = launch(binary, env);
  try {
    await waitFor(() => /llama-server started \(PID \d+\)\n/.test(shell.output.stdout), { what: "the model server" });
    trackChildren(shell.child.pid);
    const executable = join(root.path, "app", "resources", "sidecar", "llama-server");
    const port = portFrom(shell.output.stdout, /Starting llama-server: "[^"]*" on port (\d+) \(model: "[^"]*"\)\n/);
    assert.ok(shell.output.stdout.includes(`Starting llama-server: "${executable}" on port ${port} (model: "${model}")\n`));
    const health = await waitFor(
      () => fetch(`http://127.0.0.1:${port}/health`).then((r) => r.json(), () => null),
      { what: "the stand-in's /health" },
    );
    assert.deepEqual(health.args, ["-m", model, "--port", String(port), "--host", "127.0.0.1", "--ctx-size", "4096"]);
    assert.equal(health.cwd, join(root.path, "app", "resources", "sidecar"));
  } finally {
    await stopShell(shell);
    root.remove();
  }
});

test("with the real model server and a tiny model, the model answers, and it ends with the application", async () => {
  const root = temporaryFolder();
  const env = shellEnvironment({ home: root.path, extra: { HALVI_MODEL_THREADS: "1" } });
  const binary = applicationCopy(root.path, { llamaServer: "real" });
  const model = join(root.path, ".halvi", "models", "SmolLM3-Q4_K_M.gguf");
  mkdirSync(join(root.path, ".halvi", "models"), { recursive: true });
  writeTinyModel(model);

  const shell = launch(binary, env);
  let modelServer = 0;
  try {
    modelServer = Number(await waitFor(() => shell.output.stdout.match(/llama-server started \(PID (\d+)\)\n/)?.[1], { what: "the model server" }));
    started.add(modelServer);
    assert.equal(parentOf(modelServer), shell.child.pid, "the model server is the shell's child, not a launcher's");
    const port = portFrom(shell.output.stdout, /Starting llama-server: "[^"]*" on port (\d+) /);
    await waitFor(() => fetch(`http://127.0.0.1:${port}/health`).then((r) => r.ok, () => false), {
      timeout: 60_000,
      what: `/health 2xx\n${shell.output.stderr}`,
    });
    const chat = (headers = {}) =>
      fetch(`http://127.0.0.1:${port}/v1/chat/completions`, {
        method: "POST",
        headers: { "content-type": "application/json", ...headers },
        body: JSON.stringify({
          messages: [
            { role: "system", content: "You are a content tagger." },
            { role: "user", content: "Analyze this content: tide tables" },
          ],
          temperature: 0.3,
          max_tokens: 16,
        }),
      });
    const answer = await chat();
    assert.equal(answer.status, 200);
    const body = await answer.json();
    assert.equal(typeof body.choices[0].message.content, "string");
    assert.ok(body.usage.completion_tokens >= 1 && body.usage.completion_tokens <= 16);
    assert.equal((await chat({ origin: "https://elsewhere.example" })).status, 403, "only our pages' origins");
  } finally {
    await stopShell(shell);
    root.remove();
  }
  assert.ok(modelServer > 0 && !isAlive(modelServer), "no model server outlives the application");
});

test("the page asks the real model server across origins, and the server goes when the application is killed", async () => {
  const root = temporaryFolder();
  const env = shellEnvironment({ home: root.path, extra: { HALVI_MODEL_THREADS: "1" } });
  const binary = applicationCopy(root.path, { llamaServer: "real" });
  mkdirSync(join(root.path, ".halvi", "models"), { recursive: true });
  writeTinyModel(join(root.path, ".halvi", "models", "SmolLM3-Q4_K_M.gguf"));
  const driver = await startDriver({ env });
  let session;
  let modelServer = 0;
  try {
    session = await driver.newSession({ binary, args: ["--automation"] });
    await session.waitForLoad();
    modelServer = Number(await waitFor(() => driver.output.text.match(/llama-server started \(PID (\d+)\)\n/)?.[1], { what: "the model server" }));
    started.add(modelServer);
    const { value: port } = await session.invoke("get_llm_port");
    assert.equal(typeof port, "number", driver.output.text);
    // The JSON body makes the browser ask first (a preflight); both answers must admit the page.
    const fromPage = () =>
      session.executeAsync(
        `const done = arguments[1];
        const base = "http://127.0.0.1:" + arguments[0];
        fetch(base + "/health").then((health) => {
          if (!health.ok) return done({ health: health.status });
          return fetch(base + "/v1/chat/completions", {
            method: "POST",
            headers: { "Content-Type": "application/json" },
            body: JSON.stringify({ messages: [{ role: "system", content: "Be brief." }, { role: "user", content: "Hello" }], temperature: 0.3, max_tokens: 8 }),
          }).then((r) => r.json().then((body) => done({ status: r.status, content: typeof body.choices[0].message.content })));
        }).catch((error) => done({ error: String(error) }));`,
        [port],
      );
    // Refused until the server listens, 503 while the model loads.
    const answer = await waitFor(async () => {
      const result = await fromPage();
      return result.error || result.health === 503 ? null : result;
    }, { timeout: 60_000, what: `the page's answer from the model server\n${driver.output.text}` });
    assert.deepEqual(answer, { status: 200, content: "string" }, driver.output.text);

    // Killed, the application runs no exit handler: the model server notices and leaves by itself.
    process.kill(childPids(driver.child.pid).find((pid) => comm(pid) === "halvi"), "SIGKILL");
    session = null;
    await waitFor(() => !isAlive(modelServer), { what: "the model server to leave with the killed application" });
  } finally {
    await driver.stop(session);
    root.remove();
  }
});

// The Ask dialog's question "tide tables" put to the real model server with a tiny model whose
// context holds `context` tokens; answers what the dialog shows once it has settled, and keeps a
// screenshot of it under the name `shot`.
async function askTheRealModel(context, shot) {
  const root = temporaryFolder();
  const env = shellEnvironment({ home: root.path, extra: { HALVI_MODEL_THREADS: "1" } });
  const binary = applicationCopy(root.path, { llamaServer: "real" });
  mkdirSync(join(root.path, ".halvi", "models"), { recursive: true });
  writeTinyModel(join(root.path, ".halvi", "models", "SmolLM3-Q4_K_M.gguf"), { context });
  const driver = await startDriver({ env });
  let session;
  try {
    session = await driver.newSession({ binary, args: ["--automation"] });
    await session.waitForLoad();
    const { value: port } = await session.invoke("get_llm_port");
    assert.equal(typeof port, "number", driver.output.text);
    await waitFor(() => fetch(`http://127.0.0.1:${port}/health`).then((r) => r.ok, () => false), {
      timeout: 60_000,
      what: `/health 2xx\n${driver.output.text}`,
    });
    const { value: apiPort } = await session.invoke("get_api_port");
    const api = `http://127.0.0.1:${apiPort}`;
    const [workspace] = (await (await fetch(`${api}/api/workspaces`)).json()).workspaces;
    const created = await fetch(`${api}/api/captures`, {
      method: "POST",
      headers: { "content-type": "application/json" },
      body: JSON.stringify({ workspaceId: workspace.id, status: "ready", title: "Tide tables", notes: "High tide at 06:12." }),
    });
    assert.equal(created.status, 201, await created.text());

    await session.execute(`dispatchEvent(new CustomEvent("halvi:ask-halvi", { detail: { question: "tide tables" } }))`);
    const outcome = await waitFor(
      async () => {
        const shown = await session.execute(`const area = document.querySelector("[data-ask-phase]");
          return area && { phase: area.dataset.askPhase, text: area.innerText, answer: document.querySelector("[data-testid=ask-halvi-answer]")?.textContent ?? null };`);
        return shown && !["searching", "streaming"].includes(shown.phase) ? shown : null;
      },
      // The tiny model writes its answer on the CPU; on a machine with every core busy that takes a minute or more.
      { timeout: 150_000, what: `the dialog's answer\n${driver.output.text}` },
    );
    screenshot().save(shot);
    return outcome;
  } finally {
    await driver.stop(session);
    root.remove();
  }
}

test("the Ask dialog answers a question from the real model server", async () => {
  // The dialog's prompts run to some 400 tokens, past the tiny model's usual 256.
  const outcome = await askTheRealModel(2048, "ask-real-model-answer.png");
  assert.equal(outcome.phase, "done", JSON.stringify(outcome));
  assert.ok(outcome.answer && !outcome.answer.startsWith("I couldn't find any captures"), JSON.stringify(outcome));
});

test("a question whose prompt does not fit the real model's context shows why in the Ask dialog", async () => {
  const outcome = await askTheRealModel(256, "ask-real-model-prompt-too-long.png");
  assert.equal(outcome.phase, "error", JSON.stringify(outcome));
  assert.match(outcome.text, /LLM returned 400: The prompt is too long: it takes \d+ tokens, and the model's context holds 256\./, JSON.stringify(outcome));
});

test("without sidecar/node-server the start ends with its message and a failure status", async () => {
  const root = temporaryFolder();
  const env = shellEnvironment({ home: root.path });
  const binary = applicationCopy(root.path, { runtime: "missing" });
  const shell = launch(binary, env);
  try {
    const result = await Promise.race([shell.exited, new Promise((r) => setTimeout(() => r(null), 30000))]);
    assert.ok(result, "the process ended by itself");
    assert.notEqual(result.code, 0);
    const runtime = join(root.path, "app", "resources", "sidecar", "node-server");
    assert.ok(
      shell.output.stderr.includes(`Failed to setup app: node-server binary not found at "${runtime}"\n`),
      shell.output.stderr,
    );
    assert.ok(!shell.output.stdout.includes("Starting server"));
  } finally {
    await stopShell(shell);
    root.remove();
  }
});

test("after an update the main web view's data is cleared and both records are rewritten", async () => {
  const root = temporaryFolder();
  const env = shellEnvironment({ home: root.path });
  const binary = applicationCopy(root.path);
  const dataFolder = join(root.path, ".halvi");
  mkdirSync(dataFolder, { recursive: true });
  writeFileSync(join(dataFolder, ".app-version"), "0.5.39\n");
  writeFileSync(join(dataFolder, ".frontend-index.html"), "<!doctype html><title>an older web UI</title>");
  const shell = launch(binary, env);
  try {
    await waitFor(() => shell.output.stdout.includes("API server is ready"), { timeout: 30000, what: "readiness" });
    trackChildren(shell.child.pid);
    assert.ok(
      shell.output.stdout.includes(
        "Cleared webview cache after startup asset change (version_changed=true, frontend_changed=true)\n",
      ),
      shell.output.stdout,
    );
    assert.equal(readFileSync(join(dataFolder, ".app-version"), "utf8"), "0.5.40");
    assert.equal(
      readFileSync(join(dataFolder, ".frontend-index.html"), "utf8"),
      readFileSync(join(builtResources, "frontend", "index.html"), "utf8"),
    );
  } finally {
    await stopShell(shell);
    root.remove();
  }
});
