// Starts the language-model stand-ins of tests/standins on free loopback ports, for tests that run
// in Node: the model server with the shell's own command line, and Ollama.
import { spawn } from "node:child_process";
import fs from "node:fs";
import os from "node:os";
import path from "node:path";
import { fileURLToPath } from "node:url";
import { freePort } from "../foundation/test-data-server";

const STANDINS = path.resolve(path.dirname(fileURLToPath(import.meta.url)), "../../tests/standins");

export interface CannedAnswer {
  content?: string;
  status?: number;
  body?: unknown;
}

export interface StandInState {
  answers?: CannedAnswer[];
  chatDelayMs?: number;
  healthStatus?: number;
  healthDelayMs?: number;
  models?: string[] | null;
}

export interface ChatRequest {
  path: string;
  origin: string | null;
  body: Record<string, unknown>;
}

export interface StandIn {
  port: number;
  origin: string;
  setState(state: StandInState): Promise<void>;
  requests(): Promise<ChatRequest[]>;
  stop(): Promise<void>;
}

async function start(script: string, args: (port: number) => string[], state: StandInState, cleanUp = () => {}): Promise<StandIn> {
  const port = await freePort();
  const child = spawn(process.execPath, [path.join(STANDINS, script), ...args(port)], { stdio: ["ignore", "ignore", "pipe"] });
  let errors = "";
  child.stderr?.on("data", (chunk: Buffer) => (errors += chunk.toString()));
  const exited = new Promise<void>((resolve) => child.once("exit", () => resolve()));
  const origin = `http://127.0.0.1:${port}`;
  const deadline = Date.now() + 15_000;
  for (;;) {
    try {
      if ((await fetch(`${origin}/__standin/requests`)).ok) break;
    } catch {
      // not listening yet
    }
    if (child.exitCode !== null || Date.now() > deadline) throw new Error(`the ${script} stand-in did not start: ${errors}`);
    await new Promise((resolve) => setTimeout(resolve, 25));
  }
  const standIn: StandIn = {
    port,
    origin,
    async setState(next) {
      await fetch(`${origin}/__standin/state`, { method: "POST", body: JSON.stringify(next) });
    },
    async requests() {
      return (await (await fetch(`${origin}/__standin/requests`)).json()) as ChatRequest[];
    },
    async stop() {
      if (child.exitCode === null) child.kill("SIGTERM");
      await exited;
      cleanUp();
    },
  };
  await standIn.setState(state);
  return standIn;
}

/** The model server stand-in, started with the command line the shell gives the real one. */
export function startModelServerStandIn(state: StandInState = {}): Promise<StandIn> {
  const folder = fs.mkdtempSync(path.join(os.tmpdir(), "halvi-llm-standin-"));
  const model = path.join(folder, "model.gguf");
  fs.writeFileSync(model, "");
  const args = (port: number) => ["-m", model, "--port", String(port), "--host", "127.0.0.1", "--ctx-size", "4096"];
  return start("llama-server", args, state, () => fs.rmSync(folder, { recursive: true, force: true }));
}

export function startOllamaStandIn(state: StandInState = {}): Promise<StandIn> {
  return start("ollama.cjs", (port) => ["--port", String(port)], state);
}
