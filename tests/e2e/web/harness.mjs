// The browser test harness for the web UI.
//
// The built web UI is served on 127.0.0.1 by a small HTTP server that hands every request path to
// halvi_asset_responder (tests/e2e/web/asset-responder.cpp), which answers with the shell's own
// asset serving: the embedded table `make build` produced, the same path fallback and the same
// Content-Security-Policy header. The real data server runs beside it with that origin allow-listed.
// Pages get a test double of the shell's bridge before any page script runs (`installTestBridge`):
// it answers `get_api_port` with the data server's port (or fails, or answers late) and records
// every other call in `window.__halviTest.calls`.
//
// Needs `make build` first. Tests run with `node --test tests/e2e/web/*.test.mjs`
// (tests/suites/web-browser.sh); screenshots land in build/screenshots/.
import assert from "node:assert/strict";
import { spawn } from "node:child_process";
import { existsSync, mkdirSync, symlinkSync, writeFileSync } from "node:fs";
import { readFile } from "node:fs/promises";
import { createServer } from "node:http";
import { createRequire } from "node:module";
import { dirname, extname, join, normalize } from "node:path";
import { createInterface } from "node:readline";
import { dataServerApi, freePort, repoRoot, sleep, stopProcess, temporaryFolder } from "../common.mjs";

export { dataServerApi, freePort, repoRoot, silentWav, sleep, temporaryFolder, until } from "../common.mjs";
export const screenshotDir = join(repoRoot, "build/screenshots");
// HALVI_ASSET_RESPONDER names another build of it (one made from a separate checkout, say).
const responderBinary = process.env.HALVI_ASSET_RESPONDER ?? join(repoRoot, "build/cmake/tests/e2e/web/halvi_asset_responder");

const webRequire = createRequire(join(repoRoot, "web/package.json"));
const { chromium } = webRequire("playwright-core");

// The shell's asset scheme, on loopback HTTP. Requests are answered one at a time, in order.
export async function startAssetServer() {
  if (!existsSync(responderBinary)) throw new Error(`${responderBinary} is missing; run make build first`);
  const responder = spawn(responderBinary, [], { stdio: ["pipe", "pipe", "inherit"] });
  const exited = new Promise((r) => responder.once("exit", r));
  const waiting = [];
  createInterface({ input: responder.stdout }).on("line", (line) => waiting.shift()?.(JSON.parse(line)));
  const ask = (path) =>
    new Promise((resolveAnswer) => {
      waiting.push(resolveAnswer);
      responder.stdin.write(path.replace(/[\r\n]/g, "") + "\n");
    });

  const requests = [];
  const server = createServer(async (request, response) => {
    // The web view hands the shell the path alone; the query never names a file.
    const path = request.url.split(/[?#]/)[0];
    requests.push({ method: request.method, path, at: Date.now() });
    const answer = await ask(path);
    const headers = { "Content-Type": answer.contentType, "Cache-Control": "no-store" };
    for (const [name, value] of answer.headers) headers[name] = value;
    response.writeHead(answer.status, headers);
    response.end(request.method === "HEAD" ? undefined : Buffer.from(answer.body, "base64"));
  });
  await new Promise((r) => server.listen(0, "127.0.0.1", r));
  const origin = `http://127.0.0.1:${server.address().port}`;
  return {
    origin,
    requests,
    async close() {
      await new Promise((r) => server.close(r));
      responder.stdin.end();
      await stopProcess(responder, exited, { timeout: 5000 });
    },
  };
}

// The real data server, started the way the shell starts it, admitting the given page origins;
// `env` adds variables (HALVI_SYNC_ENGINE=test, say).
export async function startDataServer({ allowedOrigins = [], env = {} } = {}) {
  const sidecar = join(repoRoot, "build/resources/sidecar");
  const [node, script] = existsSync(join(sidecar, "server.mjs"))
    ? [join(sidecar, "node-server"), join(sidecar, "server.mjs")]
    : [process.execPath, join(repoRoot, "server/dist/server.mjs")];
  const data = temporaryFolder("halvi-web-e2e-data-");
  const library = join(data.path, "library");
  mkdirSync(library);
  // Under a name of its own: an application starting meanwhile (another suite) stops every process
  // called node-server as a leftover of its own.
  const runtime = join(data.path, "halvi-e2e-node");
  symlinkSync(node, runtime);
  const port = await freePort();
  const child = spawn(runtime, [script], {
    cwd: dirname(script),
    env: {
      PATH: process.env.PATH,
      PORT: String(port),
      HALVI_DATA_DIR: data.path,
      HALVI_LIBRARY_DIR: library,
      HALVI_ALLOWED_ORIGINS: allowedOrigins.join(","),
      ...env,
    },
    stdio: ["ignore", "pipe", "pipe"],
  });
  const output = { text: "" };
  child.stdout.on("data", (chunk) => (output.text += chunk));
  child.stderr.on("data", (chunk) => (output.text += chunk));
  const exited = new Promise((r) => child.once("exit", r));
  const deadline = Date.now() + 15000;
  for (;;) {
    try {
      if ((await fetch(`http://127.0.0.1:${port}/api/health`)).ok) break;
    } catch {
      // not listening yet
    }
    if (child.exitCode !== null || Date.now() > deadline) {
      throw new Error(`the data server did not start:\n${output.text}`);
    }
    await sleep(50);
  }
  return {
    port,
    output,
    libraryDir: library,
    async stop() {
      await stopProcess(child, exited, { timeout: 5000 });
      data.remove();
    },
  };
}

// What most browser tests run against: the web build as the shell serves it, a data server that
// admits its origin (with `env` added to its environment), and Chromium. A part that fails to start
// stops the ones already running.
export async function startAppRig({ env } = {}) {
  const rig = {};
  try {
    rig.assets = await startAssetServer();
    rig.dataServer = await startDataServer({ allowedOrigins: [rig.assets.origin], env });
    Object.assign(rig, dataServerApi(rig.dataServer.port));
    rig.browser = await launchBrowser();
    return rig;
  } catch (error) {
    await stopAppRig(rig);
    throw error;
  }
}

export async function stopAppRig({ assets, dataServer, browser } = {}) {
  await browser?.close();
  await dataServer?.stop();
  await assets?.close();
}

/**
 * A project whose board holds the given columns: each entry a capture title or a list of titles
 * that make a group. Slots get one key each, a digit apart, so there is room between each two.
 * Captures are created in `createOrder` when given. With `layout`, the board's layout is saved too:
 * as many columns as given, named by `columnNames`.
 * Answers the project's id, the capture ids by title and the group ids by their members' titles
 * joined with "+".
 */
export async function seedProjectBoard(call, workspaceId, name, columns, { createOrder, layout = false, columnNames = [], notes = {}, urls = {} } = {}) {
  const projectId = (await call("POST", "/api/projects", { workspaceId, name })).project.id;
  const ids = {};
  for (const title of createOrder ?? columns.flat(2)) {
    const fields = { workspaceId, projectId, title, notes: notes[title] ?? "", url: urls[title], status: "ready" };
    ids[title] = (await call("POST", "/api/captures", fields)).capture.id;
  }
  const assignments = [];
  const groups = {};
  for (const [column, items] of columns.entries()) {
    for (const [index, item] of items.entries()) {
      const fi = `a${index + 1}`;
      if (Array.isArray(item)) {
        const group = (await call("POST", "/api/groups", { workspaceId, projectId, captureIds: item.map((t) => ids[t]) })).group;
        groups[item.join("+")] = group.id;
        assignments.push({ type: "group", id: group.id, column, fi });
      } else assignments.push({ type: "capture", id: ids[item], column, fi });
    }
  }
  await call("PUT", "/api/board-positions", { assignments });
  if (layout) await call("PUT", "/api/board-layout", { workspaceId, projectId, columnCount: columns.length, columnNames });
  return { projectId, ids, groups };
}

const fixturesDir = join(repoRoot, "tests/e2e/web/fixtures") + "/";
const fixtureTypes = { ".html": "text/html", ".js": "text/javascript", ".css": "text/css" };

// Builds a test-only page (tests/e2e/web/fixtures/<name>) with the web UI's own Vite; its bare
// imports resolve from web/.
async function buildFixturePage(name, outDir) {
  const { build } = await import(webRequire.resolve("vite"));
  const react = (await import(webRequire.resolve("@vitejs/plugin-react"))).default;
  const bareFromWeb = {
    name: "bare-imports-from-web",
    enforce: "pre",
    resolveId(id, importer) {
      if (!importer?.startsWith(fixturesDir) || /^[./\0]/.test(id)) return null;
      return this.resolve(id, join(repoRoot, "web/index.html"), { skipSelf: true });
    },
  };
  await build({
    root: join(fixturesDir, name),
    configFile: false,
    logLevel: "warn",
    plugins: [bareFromWeb, react()],
    build: { outDir, emptyOutDir: true },
  });
}

// A test-only page, built into a temporary folder and served on 127.0.0.1: its built files under
// /assets/, its index.html for every other path (the page routes over the browser's history).
export async function startFixturePage(name) {
  const out = temporaryFolder(`halvi-web-e2e-${name}-`);
  await buildFixturePage(name, out.path);
  const server = createServer(async (request, response) => {
    const path = normalize(decodeURIComponent(request.url.split(/[?#]/)[0])).replace(/^(\.\.[/\\])+/, "");
    const file = path.startsWith("/assets/") ? join(out.path, path) : join(out.path, "index.html");
    try {
      const body = await readFile(file);
      response.writeHead(200, { "content-type": fixtureTypes[extname(file)] ?? "application/octet-stream", "cache-control": "no-store" });
      response.end(body);
    } catch {
      response.writeHead(404).end();
    }
  });
  await new Promise((r) => server.listen(0, "127.0.0.1", r));
  return {
    origin: `http://127.0.0.1:${server.address().port}`,
    async close() {
      await new Promise((r) => server.close(r));
      out.remove();
    },
  };
}

// Resolves once the page has drawn twice and run a task after: what a render just shown set off
// (its effects, an address they write) has happened by then.
export const rendered = (page) =>
  page.evaluate(() => new Promise((resolve) => requestAnimationFrame(() => requestAnimationFrame(() => setTimeout(resolve, 0)))));

// A test-only page shows its state as JSON in [data-testid=state].
export const readPageState = async (page) => JSON.parse(await page.getByTestId("state").textContent());

// Waits until the page's state passes `check`, and returns that state; fails naming `what` and the
// last state seen.
export async function untilPageState(page, check, what, timeout = 5000) {
  const deadline = Date.now() + timeout;
  let state;
  while (Date.now() < deadline) {
    state = await readPageState(page).catch(() => null);
    if (state && check(state)) return state;
    await sleep(30);
  }
  assert.fail(`${what}; last state ${JSON.stringify(state)}`);
}

export function launchBrowser() {
  return chromium.launch({
    executablePath: process.env.CHROMIUM ?? "/usr/bin/chromium",
    args: ["--no-sandbox", "--disable-gpu", "--disable-background-networking", "--disable-component-update", "--no-first-run"],
  });
}

// Runs in the page before any of its scripts. `apiPort` null makes get_api_port fail as the shell
// does when the data server is not running.
function testBridge({ apiPort, portDelayMs, commands }) {
  const test = { calls: [], fetches: [], portAnsweredAt: null, firstFrameTheme: undefined, violations: [] };
  window.__halviTest = test;
  // Notes when each request starts (resource timing only lists a fetch once its body is read), and
  // marks it `answered` once its answer's body is in as well (read from a copy; the page reads its own).
  const pageFetch = window.fetch.bind(window);
  window.fetch = (resource, options) => {
    const request = resource instanceof Request ? resource : null;
    const noted = { url: String(request ? request.url : resource), method: request?.method ?? options?.method ?? "GET", at: performance.now(), answered: false };
    test.fetches.push(noted);
    const answer = pageFetch(resource, options);
    answer
      .then((response) => response.clone().arrayBuffer())
      .catch(() => undefined)
      .finally(() => (noted.answered = true));
    return answer;
  };
  document.addEventListener("securitypolicyviolation", (event) =>
    test.violations.push(`${event.violatedDirective} ${event.blockedURI}`),
  );
  // The first animation frame comes before the first paint.
  requestAnimationFrame(() => {
    test.firstFrameTheme = document.documentElement.getAttribute("data-theme");
  });
  const listeners = new Map();
  let nextId = 1;
  // An event as the shell delivers it: its own (no window), or one another window's page emitted.
  test.deliver = (event, payload, windowLabel) => {
    for (const [id, listener] of listeners) {
      if (listener.event === event) listener.handler(windowLabel ? { event, id, payload, windowLabel } : { event, id, payload });
    }
  };
  window.__HALVI_SHELL__ = {
    invoke(command, args) {
      test.calls.push({ command, args });
      if (command === "get_api_port") {
        if (apiPort === null) return Promise.reject("Data server is not running");
        return new Promise((resolvePort) =>
          setTimeout(() => {
            test.portAnsweredAt = performance.now();
            resolvePort(apiPort);
          }, portDelayMs),
        );
      }
      if (Object.prototype.hasOwnProperty.call(commands, command)) return Promise.resolve(commands[command]);
      return Promise.reject(`Command ${command} not found`);
    },
    listen(event, handler) {
      test.calls.push({ listen: event });
      const id = nextId++;
      listeners.set(id, { event, handler });
      return Promise.resolve(() => listeners.delete(id));
    },
    emit(event, payload) {
      test.calls.push({ emit: event, payload });
      for (const [id, listener] of listeners) if (listener.event === event) listener.handler({ event, id, payload });
      return Promise.resolve();
    },
  };
}

export async function installTestBridge(context, { apiPort, portDelayMs = 0, commands = {} }) {
  await context.addInitScript(testBridge, { apiPort, portDelayMs, commands });
}

// A page in a context of its own with the test bridge installed; `problems` collects its uncaught errors.
export async function newTestPage(browser, { apiPort, portDelayMs = 0, viewport = { width: 1000, height: 700 } }) {
  const context = await browser.newContext({ viewport });
  await installTestBridge(context, { apiPort, portDelayMs });
  const page = await context.newPage();
  const problems = [];
  page.on("pageerror", (error) => problems.push(String(error)));
  return { context, page, problems };
}

export function screenshotPath(name) {
  mkdirSync(screenshotDir, { recursive: true });
  return join(screenshotDir, `${name}.png`);
}

// The stand-in, started with the model server's own command line; tests set its answers.
export async function startModelServerStandIn() {
  const folder = temporaryFolder("halvi-web-e2e-model-");
  const model = join(folder.path, "model.gguf");
  writeFileSync(model, "");
  const port = await freePort();
  const args = ["-m", model, "--port", String(port), "--host", "127.0.0.1", "--ctx-size", "4096"];
  const child = spawn(process.execPath, [join(repoRoot, "tests/standins/llama-server"), ...args], { stdio: "inherit" });
  const exited = new Promise((r) => child.once("exit", r));
  const origin = `http://127.0.0.1:${port}`;
  const deadline = Date.now() + 15_000;
  while (!(await fetch(`${origin}/health`).then((r) => r.ok, () => false))) {
    if (child.exitCode !== null || Date.now() > deadline) throw new Error("the model server stand-in did not start");
    await sleep(25);
  }
  return {
    port,
    answer: (...answers) => fetch(`${origin}/__standin/state`, { method: "POST", body: JSON.stringify({ answers }) }),
    requests: async () => (await fetch(`${origin}/__standin/requests`)).json(),
    async stop() {
      child.kill("SIGTERM");
      await exited;
      folder.remove();
    },
  };
}
