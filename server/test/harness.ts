// Starts the real bundled server the way the shell does (env, working folder, stdin /dev/null)
// on a free loopback port with temporary folders, and talks to it over real sockets.
import { spawn, type ChildProcess } from 'node:child_process';
import fs from 'node:fs';
import http from 'node:http';
import net, { type AddressInfo } from 'node:net';
import os from 'node:os';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { createApp, type App, type AppOptions } from '../src/app.js';
import type { Logger } from '../src/log.js';
import { TEMPORARY_ROOT_VARIABLE } from './temporary-root.js';

export const DIST = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '../dist');
export const SERVER = path.join(DIST, 'server.mjs');
export const ALLOWED_ORIGIN = 'halvi-app://localhost';
export const DEV_PAGE_ORIGIN = 'http://page.test:5173';

/** A new folder inside the test run's own temporary folder (see temporary-root.ts). */
export function tempFolder(): string {
  return fs.mkdtempSync(path.join(process.env[TEMPORARY_ROOT_VARIABLE] ?? os.tmpdir(), 'halvi-server-test-'));
}

export const quiet: Logger = { info() {}, warn() {}, error() {} };

/**
 * The data server built in this process (createApp) over `root`'s data and library folders,
 * listening on a free loopback port: for tests that inject collaborators or reach into the store.
 */
export async function listenInProcess(options: Partial<AppOptions> = {}, root = tempFolder()): Promise<{ app: App; root: string; port: number }> {
  const app = await createApp({ dataDir: path.join(root, 'data'), libraryDir: path.join(root, 'library'), origins: [], log: quiet, ...options });
  await new Promise<void>((resolve) => app.server.listen(0, '127.0.0.1', resolve));
  return { app, root, port: (app.server.address() as AddressInfo).port };
}

export function freePort(): Promise<number> {
  return new Promise((resolve, reject) => {
    const probe = net.createServer();
    probe.once('error', reject);
    probe.listen(0, '127.0.0.1', () => {
      const { port } = probe.address() as net.AddressInfo;
      probe.close(() => resolve(port));
    });
  });
}

/** Sends bytes as they are and returns everything the server wrote until it closed. */
export function rawRequest(port: number, bytes: string | Buffer, timeoutMs = 5000): Promise<Buffer> {
  return new Promise((resolve, reject) => {
    const chunks: Buffer[] = [];
    const socket = net.connect(port, '127.0.0.1', () => socket.write(bytes));
    const timer = setTimeout(() => {
      socket.destroy();
      resolve(Buffer.concat(chunks));
    }, timeoutMs);
    socket.on('data', (chunk) => chunks.push(chunk));
    socket.on('error', (error) => {
      clearTimeout(timer);
      reject(error);
    });
    socket.on('close', () => {
      clearTimeout(timer);
      resolve(Buffer.concat(chunks));
    });
  });
}

/** The shell's readiness probe, byte for byte. */
export const probeBytes = (port: number) => `HEAD /api/health HTTP/1.0\r\nHost: 127.0.0.1:${port}\r\n\r\n`;

export interface Answer {
  status: number;
  headers: http.IncomingHttpHeaders;
  text: string;
  json: any;
}

export interface RequestOptions {
  body?: unknown;
  /** Sent as it is instead of JSON-encoding `body`. */
  raw?: string | Buffer;
  contentType?: string | null;
  headers?: Record<string, string>;
  host?: string;
}

export function request(port: number, method: string, target: string, options: RequestOptions = {}): Promise<Answer> {
  const payload =
    options.raw !== undefined ? Buffer.from(options.raw) : options.body !== undefined ? Buffer.from(JSON.stringify(options.body)) : undefined;
  const headers: Record<string, string> = { Host: options.host ?? `127.0.0.1:${port}`, ...options.headers };
  if (payload) {
    headers['Content-Length'] = String(payload.length);
    if (options.contentType !== null) headers['Content-Type'] = options.contentType ?? 'application/json';
  }
  return new Promise((resolve, reject) => {
    const req = http.request({ host: '127.0.0.1', port, method, path: target, headers, agent: false }, (res) => {
      const chunks: Buffer[] = [];
      res.on('data', (c: Buffer) => chunks.push(c));
      res.on('end', () => {
        const text = Buffer.concat(chunks).toString('utf8');
        let json: unknown = undefined;
        if (String(res.headers['content-type'] ?? '').includes('application/json')) json = JSON.parse(text);
        resolve({ status: res.statusCode ?? 0, headers: res.headers, text, json });
      });
    });
    req.on('error', reject);
    if (payload) req.write(payload);
    req.end();
  });
}

export interface Running {
  port: number;
  dataDir: string;
  libraryDir: string;
  child: ChildProcess;
  output(): string;
  request(method: string, target: string, options?: RequestOptions): Promise<Answer>;
  /** JSON request that must succeed with `status`. */
  ok(method: string, target: string, body?: unknown, status?: number): Promise<any>;
  kill(signal?: NodeJS.Signals): Promise<number | null>;
}

export interface StartOptions {
  dataDir?: string;
  libraryDir?: string;
  port?: number;
  env?: Record<string, string | undefined>;
  /** Resolve as soon as the process is spawned, without waiting for readiness. */
  noWait?: boolean;
}

const running = new Set<ChildProcess>();
process.on('exit', () => {
  for (const child of running) child.kill('SIGKILL');
});

export async function waitForExit(child: ChildProcess, timeoutMs = 10_000): Promise<number | null> {
  if (child.exitCode !== null || child.signalCode !== null) return child.exitCode;
  return new Promise((resolve, reject) => {
    const timer = setTimeout(() => reject(new Error('process did not exit')), timeoutMs);
    child.once('exit', (code) => {
      clearTimeout(timer);
      resolve(code);
    });
  });
}

export async function waitForProbe(port: number, child: ChildProcess, timeoutMs = 10_000): Promise<void> {
  const deadline = Date.now() + timeoutMs;
  while (Date.now() < deadline) {
    if (child.exitCode !== null) throw new Error(`server exited with ${child.exitCode}`);
    try {
      const reply = await rawRequest(port, probeBytes(port), 1000);
      if (reply[9] === 0x32) return;
    } catch {
      // not listening yet
    }
    await new Promise((r) => setTimeout(r, 10));
  }
  throw new Error('server did not become ready');
}

export async function startServer(options: StartOptions = {}): Promise<Running> {
  const root = options.dataDir && options.libraryDir ? '' : tempFolder();
  const dataDir = options.dataDir ?? path.join(root, 'data');
  const libraryDir = options.libraryDir ?? path.join(root, 'library');
  const port = options.port ?? (await freePort());
  const child = spawn(process.execPath, [SERVER], {
    cwd: DIST,
    stdio: ['ignore', 'pipe', 'pipe'],
    env: {
      PATH: process.env.PATH,
      PORT: String(port),
      HOSTNAME: '127.0.0.1',
      HALVI_DATA_DIR: dataDir,
      HALVI_LIBRARY_DIR: libraryDir,
      HALVI_ALLOWED_ORIGINS: `${ALLOWED_ORIGIN},${DEV_PAGE_ORIGIN}`,
      ...options.env,
    },
  });
  running.add(child);
  child.on('exit', () => running.delete(child));
  let output = '';
  child.stdout!.on('data', (c: Buffer) => (output += c.toString()));
  child.stderr!.on('data', (c: Buffer) => (output += c.toString()));

  const server: Running = {
    port,
    dataDir,
    libraryDir,
    child,
    output: () => output,
    request: (method, target, opts) => request(port, method, target, opts),
    async ok(method, target, body, status) {
      const answer = await request(port, method, target, body === undefined ? {} : { body });
      const expected = status ?? (method === 'POST' ? 201 : method === 'DELETE' ? 204 : 200);
      if (answer.status !== expected) throw new Error(`${method} ${target} answered ${answer.status}: ${answer.text}`);
      return answer.json;
    },
    async kill(signal = 'SIGKILL') {
      if (child.exitCode === null && child.signalCode === null) child.kill(signal);
      return waitForExit(child);
    },
  };
  if (!options.noWait) {
    try {
      await waitForProbe(port, child);
    } catch (error) {
      child.kill('SIGKILL');
      throw new Error(`${(error as Error).message}\n${output}`, { cause: error });
    }
  }
  return server;
}

/** A multipart POST the way a page's FormData goes out. */
export async function postForm(port: number, target: string, form: FormData): Promise<Answer> {
  const res = await fetch(`http://127.0.0.1:${port}${target}`, { method: 'POST', body: form });
  const text = await res.text();
  const headers: http.IncomingHttpHeaders = {};
  res.headers.forEach((value, key) => (headers[key] = value));
  const json = String(headers['content-type'] ?? '').includes('application/json') ? JSON.parse(text) : undefined;
  return { status: res.status, headers, text, json };
}

export function formOf(fields: Record<string, string | { data: Buffer | string; name: string }>): FormData {
  const form = new FormData();
  for (const [key, value] of Object.entries(fields)) {
    if (typeof value === 'string') form.append(key, value);
    else form.append(key, new Blob([value.data]), value.name);
  }
  return form;
}

/** The smallest PNG header our sniffing accepts, with some bytes after it. */
export const PNG = Buffer.concat([Buffer.from('89504e470d0a1a0a0000000d49484452', 'hex'), Buffer.alloc(64, 7)]);

/** Every file under a folder, relative, with "/" separators. */
export function filesUnder(root: string): string[] {
  const out: string[] = [];
  const walk = (dir: string) => {
    for (const entry of fs.readdirSync(dir, { withFileTypes: true })) {
      const full = path.join(dir, entry.name);
      if (entry.isDirectory()) walk(full);
      else out.push(path.relative(root, full).split(path.sep).join('/'));
    }
  };
  if (fs.existsSync(root)) walk(root);
  return out.sort();
}

export async function eventually<T>(probe: () => Promise<T> | T, done: (value: T) => boolean, timeoutMs = 20_000): Promise<T> {
  const deadline = Date.now() + timeoutMs;
  for (;;) {
    const value = await probe();
    if (done(value) || Date.now() > deadline) return value;
    await new Promise((r) => setTimeout(r, 25));
  }
}
