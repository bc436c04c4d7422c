// What the shell's end-to-end tests share: the executable, a temporary HOME, an environment that
// keeps the application away from the user's own folders and session, free ports, a small HTTP
// server on 127.0.0.1, and process clean-up.
import { execFileSync, spawn } from "node:child_process";
import { mkdirSync, readdirSync, readFileSync, writeFileSync } from "node:fs";
import { createServer } from "node:http";
import { join } from "node:path";
import { createInterface } from "node:readline";
import { repoRoot, sleep, stopProcess, temporaryFolder } from "../common.mjs";

export { freePort, repoRoot, sleep, stopProcess, temporaryFolder } from "../common.mjs";
export const halviBinary = process.env.HALVI_BINARY ?? join(repoRoot, "build/halvi");

// The display comes from the suite (Xvfb); HOME is the test's; no session bus and no accessibility
// bus, so nothing outlives the test.
export function shellEnvironment({ home, extra = {} } = {}) {
  const env = { ...process.env };
  for (const name of Object.keys(env)) {
    if (name.startsWith("XDG_") || name === "DBUS_SESSION_BUS_ADDRESS") delete env[name];
  }
  if (home === undefined) delete env.HOME;
  else env.HOME = home;
  env.NO_AT_BRIDGE = "1";
  env.DBUS_SESSION_BUS_ADDRESS = "disabled:";
  // Every page starts the model download: tests never reach the real host (nothing listens here).
  env.HALVI_MODEL_DOWNLOAD_HOST = "http://127.0.0.1:9";
  return { ...env, ...extra };
}

export async function waitFor(test, { timeout = 15000, interval = 100, what = "condition" } = {}) {
  const deadline = Date.now() + timeout;
  for (;;) {
    const value = await test();
    if (value) return value;
    if (Date.now() > deadline) throw new Error(`timed out waiting for ${what}`);
    await sleep(interval);
  }
}

// xdotool on the test's display; answers its output, trimmed.
export const xdotool = (env, ...args) => execFileSync("xdotool", args, { env, encoding: "utf8" }).trim();

// The first visible window of a process with the given title, once there is one.
export function visibleWindow(env, pid, title) {
  const search = () => {
    try {
      return xdotool(env, "search", "--all", "--onlyvisible", "--pid", String(pid), "--name", `^${title}$`).split("\n")[0] || null;
    } catch {
      return null; // xdotool fails while nothing matches
    }
  };
  return waitFor(search, { what: `the window "${title}"` });
}

// A window's place and size on the screen.
export function windowGeometry(env, window) {
  const text = xdotool(env, "getwindowgeometry", "--shell", window);
  const field = (name) => Number(new RegExp(`^${name}=(-?\\d+)$`, "m").exec(text)[1]);
  return { x: field("X"), y: field("Y"), width: field("WIDTH"), height: field("HEIGHT") };
}

// A desktop program for a test (a window manager, a compositor, another application's window),
// once `ready` says so; `stop` ends it.
export async function startProgram(command, args, { ready }) {
  const child = spawn(command, args, { stdio: ["ignore", "pipe", "pipe"] });
  const exited = new Promise((r) => child.once("exit", r));
  const output = { text: "" };
  child.stderr.on("data", (chunk) => (output.text += chunk));
  const lines = createInterface({ input: child.stdout });
  lines.on("line", (line) => (output.text += `${line}\n`));
  await waitFor(() => {
    if (child.exitCode !== null || child.signalCode !== null) throw new Error(`${command} ended before it was ready: ${output.text}`);
    return ready(output.text, child);
  }, { what: `${command} to be ready` });
  return { child, stop: () => stopProcess(child, exited, { timeout: 5000 }) };
}

// Openbox, ready once the display names it as its window manager. The one an earlier suite stopped
// may still hold the display until the X server has seen it go; this one takes over from it instead
// of ending with "A window manager is already running".
// On a busy machine its first connection to the display is sometimes refused ("Failed to open the
// display"); that start is tried again, any other failure is not.
export async function startWindowManager() {
  for (let attempt = 1; ; attempt += 1) {
    try {
      return await startProgram("openbox", ["--sm-disable", "--replace"], {
        ready: (_text, child) => execFileSync("xprop", ["-root", "_OPENBOX_PID"], { encoding: "utf8" }).includes(`= ${child.pid}`),
      });
    } catch (error) {
      if (attempt === 3 || !/Failed to open the display/.test(error.message)) throw error;
    }
  }
}

// Whether an X client whose window bears this name has started; xdotool fails when nothing matches.
export function clientStarted(name) {
  try {
    return execFileSync("xdotool", ["search", "--name", `^${name}$`], { encoding: "utf8" }).trim() !== "";
  } catch {
    return false;
  }
}

// A loopback server the pages talk to; it remembers every request it saw. A route marked `held`
// sends its body but never ends the answer: its request is marked `dropped` once the page lets go.
export async function startLoopbackServer(routes) {
  const requests = [];
  const server = createServer((request, response) => {
    const seen = { method: request.method, url: request.url, origin: request.headers.origin, dropped: false };
    requests.push(seen);
    const route = routes[request.url.split("?")[0]];
    if (!route) {
      response.writeHead(404).end();
      return;
    }
    response.writeHead(200, { "Content-Type": route.type ?? "text/plain", ...(route.headers ?? {}) });
    if (!route.held) {
      response.end(route.body);
      return;
    }
    response.write(route.body);
    response.once("close", () => (seen.dropped = true));
  });
  await new Promise((r) => server.listen(0, "127.0.0.1", r));
  const { port } = server.address();
  return {
    origin: `http://127.0.0.1:${port}`,
    requests,
    close: () =>
      new Promise((r) => {
        server.close(r);
        server.closeAllConnections();
      }),
  };
}

// Child processes of `pid`, read from /proc.
export function childPids(pid) {
  const children = [];
  for (const entry of readdirSync("/proc")) {
    if (!/^\d+$/.test(entry)) continue;
    try {
      const stat = readFileSync(`/proc/${entry}/stat`, "utf8");
      const ppid = Number(stat.slice(stat.lastIndexOf(")") + 2).split(" ")[1]);
      if (ppid === pid) children.push(Number(entry));
    } catch {
      // gone already
    }
  }
  return children;
}

// When the process started, in clock ticks since boot, or null when it is gone: with the pid it names
// the process, where a pid alone may be taken by a new process once its owner ended.
export function startTime(pid) {
  try {
    const stat = readFileSync(`/proc/${pid}/stat`, "utf8");
    return stat.slice(stat.lastIndexOf(")") + 2).split(" ")[19];
  } catch {
    return null;
  }
}

// The children of `pid`, theirs, and so on.
export function descendantPids(pid) {
  const found = [];
  for (let next = [pid]; next.length > 0; ) {
    next = next.flatMap(childPids);
    found.push(...next);
  }
  return found;
}

export function isAlive(pid) {
  try {
    process.kill(pid, 0);
    const stat = readFileSync(`/proc/${pid}/stat`, "utf8");
    return stat.slice(stat.lastIndexOf(")") + 2)[0] !== "Z";
  } catch {
    return false;
  }
}

// Starts the executable and collects what it prints.
export function launchShell({ env, cwd, args = [] }) {
  const child = spawn(halviBinary, args, { env, cwd, stdio: ["ignore", "pipe", "pipe"] });
  const output = { stdout: "", stderr: "" };
  child.stdout.on("data", (chunk) => (output.stdout += chunk));
  child.stderr.on("data", (chunk) => (output.stderr += chunk));
  const exited = new Promise((r) => child.once("exit", (code, signal) => r({ code, signal })));
  return { child, output, exited };
}

// Runs `stop`, then waits for every process that descended from `pid` before it (a data server,
// web processes) to end too: one still exiting may write into the test's HOME while the test
// removes it. A loaded machine may take several seconds; whatever is left after `timeout` is
// killed. Each process is known by its pid and start time, so a reused pid is never touched.
// Answers what `stop` gives.
export async function stopWithDescendants(pid, stop, { timeout = 15000 } = {}) {
  const started = descendantPids(pid).map((child) => ({ pid: child, started: startTime(child) }));
  const running = ({ pid: child, started: at }) => isAlive(child) && startTime(child) === at;
  const stopped = await stop();
  await waitFor(() => !started.some(running), { timeout, what: "the processes it started to end" }).catch(() => {
    for (const child of started) {
      try {
        if (running(child)) process.kill(child.pid, "SIGKILL");
      } catch {
        // ended meanwhile
      }
    }
  });
  return stopped;
}

// Stops a launched application and everything it started; answers what `exited` gives.
export const stopShell = (launched) => stopWithDescendants(launched.child.pid, () => stopProcess(launched.child, launched.exited));

// The application has a window once its web view's process runs.
export async function waitForWebView(pid) {
  await waitFor(
    () =>
      childPids(pid).some((child) => {
        try {
          return readFileSync(`/proc/${child}/comm`, "utf8").startsWith("WebKitWebProces");
        } catch {
          return false;
        }
      }),
    { what: "the main window's web view" },
  );
}

// What dbus-run-session does, with the bus's address at hand for the commands the test runs.
export async function startSessionBus() {
  const daemon = spawn("dbus-daemon", ["--session", "--nofork", "--print-address=1"], {
    stdio: ["ignore", "pipe", "ignore"],
  });
  let text = "";
  daemon.stdout.on("data", (chunk) => (text += chunk));
  const address = await waitFor(() => text.includes("\n") && text.trim(), { what: "the session bus" });
  return { address, stop: () => daemon.kill("SIGTERM") };
}

// A small C helper of the tests, built once per test file into a folder removed with `remove`.
export function buildTool(source, packages) {
  const folder = temporaryFolder("halvi-tool-");
  const binary = join(folder.path, source.replace(/\.c$/, ""));
  const flags = execFileSync("pkg-config", ["--cflags", "--libs", ...packages], { encoding: "utf8" }).trim().split(/\s+/);
  execFileSync("cc", ["-o", binary, join(import.meta.dirname, source), ...flags]);
  return { binary, remove: folder.remove };
}

// Real X key events for one of the application's windows, such as a dialog that is still to appear
// (WebDriver's key actions would skip the window system's own keys).
export function xKeys() {
  const tool = buildTool("xkeys.c", ["x11", "xtst"]);
  const press = (pid, combination, windowTitle) =>
    execFileSync(tool.binary, [String(pid), combination, ...(windowTitle ? [windowTitle] : [])], { stdio: "ignore" });
  const pressOnceShown = (pid, combination, windowTitle) =>
    waitFor(
      () => {
        try {
          press(pid, combination, windowTitle);
          return true;
        } catch {
          return false;
        }
      },
      { what: `the window "${windowTitle}"` },
    );
  return { press, pressOnceShown, remove: tool.remove };
}

// An application that only writes down, a line each, what the desktop hands it (`field` is its
// Exec field code: "%u" for links, "%f" for paths), made the default for `defaults` by the HOME's
// mimeapps.list; it claims `types`.
export function installRecorder(home, record, { field, types, defaults = types }) {
  const applications = join(home, ".local/share/applications");
  mkdirSync(applications, { recursive: true });
  writeFileSync(
    join(applications, "recorder.desktop"),
    `[Desktop Entry]\nType=Application\nName=Recorder\nExec=/bin/sh -c 'printf "%%s\\\\n" "$1" >> ${record}' sh ${field}\n` +
      `MimeType=${types.join(";")};\n`,
  );
  mkdirSync(join(home, ".config"), { recursive: true });
  writeFileSync(
    join(home, ".config/mimeapps.list"),
    `[Default Applications]\n${defaults.map((type) => `${type}=recorder.desktop\n`).join("")}`,
  );
}

// One page of PDF filled with blue.
export function bluePdf() {
  const content = "0 0 1 rg 0 0 612 792 re f";
  const objects = [
    "<< /Type /Catalog /Pages 2 0 R >>",
    "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
    "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents 4 0 R /Resources << >> >>",
    `<< /Length ${content.length} >>\nstream\n${content}\nendstream`,
  ];
  let body = "%PDF-1.4\n";
  const offsets = objects.map((object, i) => {
    const at = body.length;
    body += `${i + 1} 0 obj\n${object}\nendobj\n`;
    return at;
  });
  const xref = body.length;
  body += `xref\n0 ${objects.length + 1}\n0000000000 65535 f \n`;
  for (const at of offsets) body += `${String(at).padStart(10, "0")} 00000 n \n`;
  body += `trailer\n<< /Size ${objects.length + 1} /Root 1 0 R >>\nstartxref\n${xref}\n%%EOF\n`;
  return body;
}
