// A WebDriver client of the few calls these tests need, over fetch, for WebKitWebDriver driving the
// real application (it starts the binary named in webkitgtk:browserOptions).
import { spawn } from "node:child_process";
import { dataServerApi } from "../common.mjs";
import { descendantPids, freePort, halviBinary, shellEnvironment, sleep, stopWithDescendants, waitFor } from "./harness.mjs";

const driverBinary = process.env.WEBKIT_WEBDRIVER ?? "/usr/bin/WebKitWebDriver";

// The longest a session's start may take: the application starts and connects to the driver in
// seconds, or a minute on a machine with every core busy.
const sessionStartLimit = 120_000;

export async function startDriver({ env }) {
  const driver = new Driver(env);
  await driver.start();
  return driver;
}

/** The application with its HOME at `home`, once its page has loaded and its data server answers. */
export async function startApplication({ home, windowRect }) {
  const driver = await startDriver({ env: shellEnvironment({ home }) });
  return { driver, ...(await startSession(driver, { windowRect })) };
}

/** A new session of the application under `driver`, its window at `windowRect` if given, once its
 * page has loaded and its data server answers: the data server's address and a caller of its API. */
export async function startSession(driver, { windowRect } = {}) {
  const session = await driver.newSession({ binary: halviBinary, args: ["--automation"] });
  if (windowRect) await session.setWindowRect(windowRect).catch(() => {});
  await session.waitForLoad();
  const port = await session.invoke("get_api_port");
  if (!port.value) throw new Error(`no data server port: ${JSON.stringify(port)}`);
  const { api, call } = dataServerApi(port.value);
  // The port is known before the data server listens on it.
  await waitFor(() => fetch(`${api}/api/health`).then((r) => r.ok, () => false), { timeout: 30_000, what: "the data server" });
  return { session, api, call };
}

class Driver {
  constructor(env) {
    this.env = env;
  }

  async start() {
    const port = await freePort();
    const child = spawn(driverBinary, [`--port=${port}`], { env: this.env, stdio: ["ignore", "pipe", "pipe"] });
    const output = { text: "" };
    child.stdout.on("data", (chunk) => (output.text += chunk));
    child.stderr.on("data", (chunk) => (output.text += chunk));
    this.child = child;
    this.exited = new Promise((r) => child.once("exit", r));
    this.output = output;
    this.base = `http://127.0.0.1:${port}`;
    await waitFor(
      async () => {
        try {
          return (await fetch(`${this.base}/status`)).ok;
        } catch {
          return false;
        }
      },
      { what: "WebKitWebDriver" },
    );
  }

  // The driver answers a session request only once the application it started connects to it; an
  // application that ends first leaves the request unanswered for good. Such a start is given up as
  // soon as the application is gone, with what it printed, and tried once more with a new driver:
  // nothing of the session exists yet, so the second start begins from the same state.
  async newSession(options) {
    try {
      return await this.startSession(options);
    } catch (error) {
      if (!error.applicationEnded) throw error;
      console.error(`${error.message}; starting the session again`);
      await this.stopDriver();
      await this.start();
      return this.startSession(options);
    }
  }

  async startSession({ binary, args }) {
    const body = { capabilities: { alwaysMatch: { "webkitgtk:browserOptions": { binary, args } } } };
    const abandon = new AbortController();
    let launched = false;
    const ended = () => {
      const running = descendantPids(this.child.pid).length > 0;
      launched ||= running;
      return launched && !running;
    };
    const endedError = () => Object.assign(new Error("the application ended before its session started"), { applicationEnded: true });
    const watch = setInterval(() => ended() && abandon.abort(endedError()), 200);
    const limit = setTimeout(() => abandon.abort(new Error(`no session after ${sessionStartLimit / 1000} s`)), sessionStartLimit);
    const outputBefore = this.output.text.length;
    try {
      const reply = await call(this.base, "POST", "/session", body, abandon.signal);
      return new Session(`${this.base}/session/${reply.sessionId}`);
    } catch (error) {
      // The driver may also drop the request when the application ends.
      const reason = abandon.signal.aborted ? abandon.signal.reason : ended() ? endedError() : error;
      if (reason !== error || abandon.signal.aborted) reason.message += `; the driver and the application printed:\n${this.output.text.slice(outputBefore)}`;
      throw reason;
    } finally {
      clearInterval(watch);
      clearTimeout(limit);
    }
  }

  async stopDriver() {
    this.child.kill("SIGTERM");
    await Promise.race([this.exited, sleep(5000).then(() => this.child.kill("SIGKILL"))]);
  }

  // Ends the browser it started, and the browser's own children (its data server, its web
  // processes), then itself.
  async stop(session) {
    await stopWithDescendants(this.child.pid, () => session?.end());
    await this.stopDriver();
  }
}

class Session {
  constructor(base) {
    this.base = base;
  }

  url() {
    return call(this.base, "GET", "/url");
  }

  navigate(url) {
    return call(this.base, "POST", "/url", { url });
  }

  // The id of the first element matching `selector`.
  async findElement(selector) {
    const found = await call(this.base, "POST", "/element", { using: "css selector", value: selector });
    return Object.values(found)[0];
  }

  clickElement(id) {
    return call(this.base, "POST", `/element/${id}/click`, {});
  }

  // Types `text` into the element as key presses (WebDriver key codes such as "\uE007" for Enter included).
  sendKeys(id, text) {
    return call(this.base, "POST", `/element/${id}/value`, { text });
  }

  // The script's return value; page errors come back as WebDriver errors.
  execute(script, args = []) {
    return call(this.base, "POST", "/execute/sync", { script, args });
  }

  // `script` calls its last argument with the result.
  executeAsync(script, args = []) {
    return call(this.base, "POST", "/execute/async", { script, args });
  }

  // Opens a project's board by its address, as a link to it would, and answers once the new page
  // runs. An address naming a project wins over the workspace's remembered place, which the page
  // being left may still write while it unloads.
  async openBoard(projectId) {
    await this.execute(`window.__leaving = true; location.assign("/?" + new URLSearchParams({ project: arguments[0], view: "board" }));`, [projectId]);
    await waitFor(() => this.execute(`return window.__leaving === undefined && document.readyState !== "loading"`), { timeout: 20_000, what: "the board's page" });
  }

  async waitForLoad() {
    await this.executeAsync(`const done = arguments[0];
      if (document.readyState === "complete") done(); else addEventListener("load", () => done());`);
  }

  // A command through the page's bridge: `{ value }` with its result, or `{ error }` with its error.
  invoke(command, args = {}) {
    return this.executeAsync(
      `const done = arguments[2];
      window.__HALVI_SHELL__.invoke(arguments[0], arguments[1]).then((value) => done({ value }), (error) => done({ error }));`,
      [command, args],
    );
  }

  // The application's windows as WebDriver's top-level browsing contexts, and moving between them.
  windowHandle() {
    return call(this.base, "GET", "/window");
  }

  windowHandles() {
    return call(this.base, "GET", "/window/handles");
  }

  switchToWindow(handle) {
    return call(this.base, "POST", "/window", { handle });
  }

  setWindowRect(rect) {
    return call(this.base, "POST", "/window/rect", rect);
  }

  // The window's content as PNG bytes.
  async screenshot() {
    return Buffer.from(await call(this.base, "GET", "/screenshot"), "base64");
  }

  async switchToFrame(index) {
    await call(this.base, "POST", "/frame", { id: index });
  }

  async switchToTop() {
    await call(this.base, "POST", "/frame", { id: null });
  }

  async end() {
    await fetch(this.base, { method: "DELETE" }).catch(() => {});
  }
}

async function call(base, method, path, body, signal) {
  const response = await fetch(`${base}${path}`, {
    method,
    headers: body ? { "Content-Type": "application/json" } : undefined,
    body: body ? JSON.stringify(body) : undefined,
    signal,
  });
  const reply = await response.json();
  if (!response.ok) {
    throw new Error(`WebDriver ${method} ${path}: ${reply.value?.error ?? response.status} ${reply.value?.message ?? ""}`);
  }
  return reply.value;
}
