// llama-server: Halvi's model server. The shell runs it as
//   llama-server -m <model file> --port N --host 127.0.0.1 --ctx-size 4096
// with HALVI_ALLOWED_ORIGINS naming our pages' origins (comma-separated) and, when set,
// HALVI_MODEL_THREADS the number of threads a generation uses.
// @ts-check
import { readFileSync } from "node:fs";
import { createModelServer } from "./http-server.mjs";
import { loadModel } from "./llama.mjs";

// Under its own name, so that nothing looking for leftover data servers by name finds it.
process.title = "llama-server";

/** @param {string} message @returns {never} */
function fail(message) {
  process.stderr.write(`llama-server: ${message}\n`);
  process.exit(2);
}

/** @param {string[]} args */
export function parseCommandLine(args) {
  /** @type {Map<string, string>} */
  const options = new Map();
  for (let i = 0; i < args.length; i += 2) {
    const [flag, value] = [args[i] ?? "", args[i + 1]];
    if (!["-m", "--port", "--host", "--ctx-size"].includes(flag)) fail(`unexpected argument ${flag}`);
    if (value === undefined) fail(`${flag} needs a value`);
    options.set(flag, value);
  }
  const modelPath = options.get("-m") ?? fail("missing -m <model file>");
  const port = Number(options.get("--port"));
  if (!Number.isInteger(port) || port < 1 || port > 65535) fail(`bad port ${options.get("--port")}`);
  const host = options.get("--host") ?? "127.0.0.1";
  if (host !== "127.0.0.1") fail(`listens on 127.0.0.1 only, not ${host}`);
  const contextSize = Number(options.get("--ctx-size") ?? "4096");
  if (!Number.isInteger(contextSize) || contextSize < 16) fail(`bad context size ${options.get("--ctx-size")}`);
  return { modelPath, port, host, contextSize };
}

/** @param {string | undefined} value */
function threadSetting(value) {
  if (value === undefined || value.trim() === "") return undefined;
  const threads = Number(value);
  if (!Number.isInteger(threads) || threads < 1) fail(`HALVI_MODEL_THREADS must be a positive whole number, not ${value}`);
  return threads;
}

const { modelPath, port, host, contextSize } = parseCommandLine(process.argv.slice(2));
const allowedOrigins = new Set(
  (process.env.HALVI_ALLOWED_ORIGINS ?? "")
    .split(",")
    .map((origin) => origin.trim())
    .filter((origin) => origin !== ""),
);
const threads = threadSetting(process.env.HALVI_MODEL_THREADS);

// The server answers /health with 503 while the model loads; a model that cannot load ends it.
const model = loadModel({ modelPath, contextSize, threads });
model.catch((error) => fail(`cannot load the model at ${modelPath}: ${error instanceof Error ? error.message : String(error)}`));
const server = createModelServer({ model, allowedOrigins });
server.on("error", (error) => fail(`cannot listen on ${host}:${port}: ${error.message}`));
server.listen(port, host, () => process.stdout.write(`llama-server listening on http://${host}:${port} (model: ${modelPath})\n`));
for (const signal of ["SIGTERM", "SIGINT"]) process.on(signal, () => process.exit(0));

// The shell stops us when it ends. Should it be killed instead, we leave with it rather than linger
// with a loaded model: a new parent (the system's) means the shell is gone. Node keeps the first
// parent's id, so the kernel's own record is read.
function parentPid() {
  try {
    const stat = readFileSync("/proc/self/stat", "utf8");
    return Number(stat.slice(stat.lastIndexOf(")") + 2).split(" ")[1]);
  } catch {
    return null;
  }
}
const parent = parentPid();
if (parent !== null) {
  setInterval(() => {
    if (parentPid() !== parent) process.exit(0);
  }, 1000).unref();
}
