// Starts the stand-in model download host (model-host.mjs) on a free loopback port, for tests and
// benchmarks that run in Node.
import { spawn } from "node:child_process";
import { dirname, join } from "node:path";
import { createInterface } from "node:readline";
import { fileURLToPath } from "node:url";

const script = join(dirname(fileURLToPath(import.meta.url)), "model-host.mjs");

export async function startModelHost({ size }) {
  const child = spawn(process.execPath, [script, "--size", String(size)], { stdio: ["ignore", "pipe", "inherit"] });
  const port = Number(await new Promise((resolve) => createInterface({ input: child.stdout }).once("line", resolve)));
  const origin = `http://127.0.0.1:${port}`;
  return {
    origin,
    requests: async () => (await fetch(`${origin}/__standin/requests`)).json(),
    stop: () => child.kill("SIGKILL"),
  };
}
