#!/usr/bin/env node
// The model server with the generated tiny model: time from spawn to the first 2xx of /health, and
// tokens per second of chat completions over HTTP, against node-llama-cpp's own load and generation
// in a bare script measured in the same run. Prints figures; run on demand:
//   node bench/model-server.mjs [runs] [threads]
import { spawn } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { freePort, root } from './lib/server.mjs';
import { writeTinyModel } from '../model-server/test/tiny-model.mjs';

const runs = Number(process.argv[2] ?? 5);
const threads = Number(process.argv[3] ?? 1);
const TOKENS = 200;
const launcher = path.join(root, 'model-server/src/main.mjs');
const MESSAGES = [
  { role: 'system', content: 'You are a content tagger.' },
  { role: 'user', content: 'Analyze this content: tide tables for the north coast' },
];

const scratch = fs.mkdtempSync(path.join(os.tmpdir(), 'halvi-bench-model-'));
const model = writeTinyModel(path.join(scratch, 'tiny.gguf'));
const bare = path.join(scratch, 'bare.mjs');
const nodeLlamaCpp = path.join(root, 'model-server/node_modules/node-llama-cpp/dist/index.js');
// node-llama-cpp alone: load, then the same generations, timed inside one process.
fs.writeFileSync(
  bare,
  `import { getLlama, LlamaChatSession } from ${JSON.stringify(nodeLlamaCpp)};
const started = performance.now();
const llama = await getLlama({ gpu: false, build: 'never', skipDownload: true, logLevel: 'error' });
const model = await llama.loadModel({ modelPath: ${JSON.stringify(model)} });
const context = await model.createContext({ contextSize: model.trainContextSize, sequences: 1, threads: ${threads} });
const sequence = context.getSequence();
const loadMs = performance.now() - started;
const rates = [];
for (let run = 0; run < ${runs}; run += 1) {
  const session = new LlamaChatSession({ contextSequence: sequence, autoDisposeSequence: false });
  session.setChatHistory([{ type: 'system', text: ${JSON.stringify(MESSAGES[0].content)} }]);
  const before = sequence.tokenMeter.usedOutputTokens;
  const t = performance.now();
  await session.prompt(${JSON.stringify(MESSAGES[1].content)}, { maxTokens: ${TOKENS}, temperature: 0.3 });
  rates.push((sequence.tokenMeter.usedOutputTokens - before) / ((performance.now() - t) / 1000));
  session.dispose({ disposeSequence: false });
  await sequence.clearHistory();
}
console.log(JSON.stringify({ loadMs, rates }));
`,
);

const median = (values) => [...values].sort((a, b) => a - b)[Math.floor(values.length / 2)];

async function measureServer() {
  const port = await freePort();
  const started = process.hrtime.bigint();
  const elapsedMs = () => Number(process.hrtime.bigint() - started) / 1e6;
  const child = spawn(process.execPath, [launcher, '-m', model, '--port', String(port), '--host', '127.0.0.1', '--ctx-size', '4096'], {
    stdio: ['ignore', 'ignore', 'inherit'],
    env: { PATH: process.env.PATH, HALVI_MODEL_THREADS: String(threads) },
  });
  try {
    let readyMs;
    for (;;) {
      const ok = await fetch(`http://127.0.0.1:${port}/health`).then((r) => r.ok, () => false);
      if (ok) {
        readyMs = elapsedMs();
        break;
      }
      if (child.exitCode !== null) throw new Error(`the model server exited with ${child.exitCode}`);
      if (elapsedMs() > 60_000) throw new Error('the model server never answered');
      await new Promise((r) => setTimeout(r, 5));
    }
    const rates = [];
    for (let run = 0; run < runs; run += 1) {
      const t = performance.now();
      const response = await fetch(`http://127.0.0.1:${port}/v1/chat/completions`, {
        method: 'POST',
        headers: { 'content-type': 'application/json' },
        body: JSON.stringify({ messages: MESSAGES, temperature: 0.3, max_tokens: TOKENS }),
      });
      const { usage } = await response.json();
      rates.push(usage.completion_tokens / ((performance.now() - t) / 1000));
    }
    return { readyMs, rates };
  } finally {
    child.kill('SIGKILL');
    await new Promise((r) => (child.exitCode !== null || child.signalCode !== null ? r() : child.once('exit', r)));
  }
}

function measureBare() {
  return new Promise((resolve, reject) => {
    const child = spawn(process.execPath, [bare], { stdio: ['ignore', 'pipe', 'inherit'] });
    let out = '';
    child.stdout.on('data', (chunk) => (out += chunk));
    child.once('exit', (code) => (code === 0 ? resolve(JSON.parse(out.trim().split('\n').at(-1))) : reject(new Error(`bare script exited with ${code}`))));
  });
}

try {
  const server = await measureServer();
  const baseline = await measureBare();
  const serverRate = median(server.rates);
  const bareRate = median(baseline.rates);
  console.log(`model server, tiny model, ${threads} thread(s), ${runs} generations of up to ${TOKENS} tokens`);
  console.log(`  start to first /health 2xx: ${server.readyMs.toFixed(0)} ms (node-llama-cpp's own load in a bare script: ${baseline.loadMs.toFixed(0)} ms, ratio ${(server.readyMs / baseline.loadMs).toFixed(2)})`);
  console.log(`  tokens per second over HTTP: ${serverRate.toFixed(0)} (bare generation: ${bareRate.toFixed(0)}, ratio ${(serverRate / bareRate).toFixed(2)})`);
} finally {
  fs.rmSync(scratch, { recursive: true, force: true });
}

