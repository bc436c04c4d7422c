// Starts the real bundled data server as the shell does (env, working folder, no stdin) on a
// free loopback port with temporary data and library folders.
import { spawn, type ChildProcess } from "node:child_process";
import fs from "node:fs";
import http from "node:http";
import net from "node:net";
import os from "node:os";
import path from "node:path";
import { fileURLToPath } from "node:url";

const DIST = path.resolve(path.dirname(fileURLToPath(import.meta.url)), "../../server/dist");
export const DATA_SERVER = path.join(DIST, "server.mjs");

export interface DataServer {
  origin: string;
  libraryDir: string;
  output(): string;
  stop(): Promise<void>;
}

export function freePort(): Promise<number> {
  return new Promise((resolve, reject) => {
    const probe = net.createServer();
    probe.once("error", reject);
    probe.listen(0, "127.0.0.1", () => {
      const { port } = probe.address() as net.AddressInfo;
      probe.close(() => resolve(port));
    });
  });
}

function answersHealth(origin: string): Promise<boolean> {
  return new Promise((resolve) => {
    const request = http.get(`${origin}/api/health`, (response) => {
      response.resume();
      resolve(response.statusCode === 200);
    });
    request.once("error", () => resolve(false));
  });
}

async function waitForHealth(origin: string, child: ChildProcess, output: () => string): Promise<void> {
  const deadline = Date.now() + 15_000;
  while (Date.now() < deadline) {
    if (child.exitCode !== null) throw new Error(`data server exited with ${child.exitCode}\n${output()}`);
    // Node's own client: under happy-dom the page's fetch would print every refused try.
    if (await answersHealth(origin)) return;
    await new Promise((resolve) => setTimeout(resolve, 25));
  }
  throw new Error(`data server did not become ready\n${output()}`);
}

/** `allowedOrigins` admits pages of those origins, as the shell admits its own (happy-dom's, say). */
export async function startDataServer({ allowedOrigins = [] }: { allowedOrigins?: string[] } = {}): Promise<DataServer> {
  const root = fs.mkdtempSync(path.join(os.tmpdir(), "halvi-web-test-"));
  const port = await freePort();
  const child = spawn(process.execPath, [DATA_SERVER], {
    cwd: DIST,
    stdio: ["ignore", "pipe", "pipe"],
    env: {
      PATH: process.env.PATH,
      PORT: String(port),
      HOSTNAME: "127.0.0.1",
      HALVI_DATA_DIR: path.join(root, "data"),
      HALVI_LIBRARY_DIR: path.join(root, "library"),
      HALVI_ALLOWED_ORIGINS: allowedOrigins.join(","),
    },
  });
  let text = "";
  child.stdout?.on("data", (chunk: Buffer) => (text += chunk.toString()));
  child.stderr?.on("data", (chunk: Buffer) => (text += chunk.toString()));
  // A test run that dies early must not leave the server holding its port.
  const killOnExit = () => child.kill("SIGKILL");
  process.once("exit", killOnExit);
  child.once("exit", () => process.off("exit", killOnExit));
  const origin = `http://127.0.0.1:${port}`;
  const stop = async () => {
    if (child.exitCode === null && child.signalCode === null) {
      const exited = new Promise((resolve) => child.once("exit", resolve));
      child.kill("SIGKILL");
      await exited;
    }
    fs.rmSync(root, { recursive: true, force: true });
  };
  try {
    await waitForHealth(origin, child, () => text);
  } catch (error) {
    await stop();
    throw error;
  }
  return { origin, libraryDir: path.join(root, "library"), output: () => text, stop };
}
