#!/usr/bin/env node
// Time from spawn to the first 2xx answer to the shell's readiness probe, for the bundled data
// server (on a new data folder and on one it has used before) against a bare Node HTTP server
// measured in the same run. Prints figures; run on demand: node bench/server-startup.mjs [runs]
import { spawn } from 'node:child_process';
import fs from 'node:fs';
import net from 'node:net';
import os from 'node:os';
import path from 'node:path';
import { freePort, root, runtime, serverScript } from './lib/server.mjs';

const runs = Number(process.argv[2] ?? 7);
const TARGET_MS = 500;

const scratch = fs.mkdtempSync(path.join(os.tmpdir(), 'halvi-bench-'));
const bare = path.join(scratch, 'bare.mjs');
fs.writeFileSync(
  bare,
  "import http from 'node:http';\nhttp.createServer((q, s) => { s.setHeader('Content-Type', 'application/json'); s.end('{}'); }).listen(Number(process.env.PORT), '127.0.0.1');\n",
);

const probeOnce = (port) =>
  new Promise((resolve) => {
    const chunks = [];
    const socket = net.connect(port, '127.0.0.1', () => socket.write(`HEAD /api/health HTTP/1.0\r\nHost: 127.0.0.1:${port}\r\n\r\n`));
    socket.on('data', (c) => chunks.push(c));
    socket.on('error', () => resolve(false));
    socket.on('close', () => resolve(Buffer.concat(chunks)[9] === 0x32));
    socket.setTimeout(1000, () => socket.destroy());
  });

async function timeToReady(program, script, env) {
  const port = await freePort();
  const started = process.hrtime.bigint();
  const child = spawn(program, [script], { cwd: path.dirname(script), stdio: ['ignore', 'ignore', 'inherit'], env: { ...env, PORT: String(port) } });
  try {
    for (;;) {
      if (await probeOnce(port)) return Number(process.hrtime.bigint() - started) / 1e6;
      if (child.exitCode !== null) throw new Error(`${script} exited with ${child.exitCode}`);
      if (Number(process.hrtime.bigint() - started) / 1e6 > 30_000) throw new Error(`${script} never answered`);
      await new Promise((r) => setTimeout(r, 5));
    }
  } finally {
    child.kill('SIGKILL');
    await new Promise((r) => (child.exitCode !== null || child.signalCode !== null ? r() : child.once('exit', r)));
  }
}

const stats = (values) => {
  const sorted = [...values].sort((a, b) => a - b);
  return { median: sorted[Math.floor(sorted.length / 2)], max: sorted[sorted.length - 1] };
};

const serverEnv = (name) => ({
  PATH: process.env.PATH,
  HOSTNAME: '127.0.0.1',
  HALVI_DATA_DIR: path.join(scratch, name, 'data'),
  HALVI_LIBRARY_DIR: path.join(scratch, name, 'library'),
});

const results = { bare: [], fresh: [], reused: [] };
for (let i = 0; i < runs; i++) {
  results.bare.push(await timeToReady(runtime, bare, { PATH: process.env.PATH }));
  results.fresh.push(await timeToReady(runtime, serverScript, serverEnv(`fresh-${i}`)));
  results.reused.push(await timeToReady(runtime, serverScript, serverEnv('reused')));
}
fs.rmSync(scratch, { recursive: true, force: true });

const bareStats = stats(results.bare);
console.log(`data server start-up, spawn -> first 2xx HEAD /api/health, ${runs} runs (${path.relative(root, runtime) || runtime})`);
for (const [name, label] of [
  ['bare', 'bare node:http server'],
  ['fresh', 'data server, new data folder'],
  ['reused', 'data server, existing data folder'],
]) {
  const s = stats(results[name]);
  const ratio = name === 'bare' ? '' : `  x${(s.median / bareStats.median).toFixed(2)} of bare`;
  console.log(`  ${label.padEnd(36)} median ${s.median.toFixed(1).padStart(7)} ms  max ${s.max.toFixed(1).padStart(7)} ms${ratio}`);
}
const worst = Math.max(stats(results.fresh).max, stats(results.reused).max);
console.log(`  target ${TARGET_MS} ms: ${worst <= TARGET_MS ? 'met' : 'MISSED'} (worst ${worst.toFixed(1)} ms)`);
