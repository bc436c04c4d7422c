// What both end-to-end harnesses (shell/ and web/) need: the repository, waits, a caller of the data
// server's API, free ports on 127.0.0.1, temporary folders and the stop of a child process.
import { mkdtempSync, rmSync } from "node:fs";
import { createServer } from "node:net";
import { tmpdir } from "node:os";
import { dirname, join, resolve } from "node:path";
import { fileURLToPath } from "node:url";

export const repoRoot = resolve(dirname(fileURLToPath(import.meta.url)), "../..");

export const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

// The smallest PNG a browser decodes: one pixel.
export const TINY_PNG = Buffer.from(
  "iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mNkYPhfDwAChwGA60e6kgAAAABJRU5ErkJggg==",
  "base64",
);

// Polls `check` every 50 ms until it answers something truthy, and returns that; fails naming `what`.
export async function until(check, what, timeout = 10_000) {
  const deadline = Date.now() + timeout;
  for (;;) {
    const value = await check();
    if (value) return value;
    if (Date.now() > deadline) throw new Error(`timed out waiting for ${what}`);
    await sleep(50);
  }
}

// A tenth of a second of silence as 8 kHz mono 8-bit PCM WAV, which media elements open without a codec.
export function silentWav(samples = 800) {
  const header = Buffer.alloc(44);
  header.write("RIFF", 0);
  header.writeUInt32LE(36 + samples, 4);
  header.write("WAVEfmt ", 8);
  header.writeUInt32LE(16, 16);
  header.writeUInt16LE(1, 20); // PCM
  header.writeUInt16LE(1, 22); // mono
  header.writeUInt32LE(8000, 24);
  header.writeUInt32LE(8000, 28);
  header.writeUInt16LE(1, 32);
  header.writeUInt16LE(8, 34);
  header.write("data", 36);
  header.writeUInt32LE(samples, 40);
  return Buffer.concat([header, Buffer.alloc(samples, 128)]);
}

// Seeding and checking through the data server's own API: a JSON body, or FormData as it is; a
// failed call throws with its status and answer.
export function dataServerApi(port) {
  const api = `http://127.0.0.1:${port}`;
  async function call(method, path, body) {
    const init = { method };
    if (body instanceof FormData) init.body = body;
    else if (body !== undefined) Object.assign(init, { body: JSON.stringify(body), headers: { "content-type": "application/json" } });
    const response = await fetch(api + path, init);
    const payload = await response.json().catch(() => null);
    if (!response.ok) throw new Error(`${method} ${path}: ${response.status} ${JSON.stringify(payload)}`);
    return payload;
  }
  return { api, call };
}

export function freePort() {
  return new Promise((resolvePort, reject) => {
    const server = createServer();
    server.once("error", reject);
    server.listen(0, "127.0.0.1", () => {
      const { port } = server.address();
      server.close(() => resolvePort(port));
    });
  });
}

export function temporaryFolder(prefix = "halvi-e2e-") {
  const path = mkdtempSync(join(tmpdir(), prefix));
  // Retried: a child that is still exiting (a web process, a server) may write into the folder while
  // it is being removed, which fails the walk with ENOTEMPTY.
  return { path, remove: () => rmSync(path, { recursive: true, force: true, maxRetries: 10, retryDelay: 100 }) };
}

// SIGTERM, then SIGKILL when the child is still there after `timeout`; answers what `exited` gives.
export async function stopProcess(child, exited, { timeout = 10000 } = {}) {
  if (child.exitCode !== null || child.signalCode !== null) return exited;
  child.kill("SIGTERM");
  const stopped = await Promise.race([exited.then(() => true), sleep(timeout).then(() => false)]);
  if (!stopped) child.kill("SIGKILL");
  return exited;
}
