#!/usr/bin/env node
// The model download's throughput: the real application under Xvfb fetches a 200 MB file from the
// stand-in download host (tests/standins/model-host.mjs) on loopback, beside `curl` writing the same
// file, alternately in the same run. Prints the application's throughput as a ratio of curl's
// (target ≥ 0.8). Needs `make build`; run on demand: node bench/model-download.mjs [runs]
import { execFileSync } from 'node:child_process';
import fs from 'node:fs';
import path from 'node:path';
import { launchShell, shellEnvironment, sleep, stopProcess, temporaryFolder } from '../tests/e2e/shell/harness.mjs';
import { startModelHost } from '../tests/standins/start-model-host.mjs';
import { startXvfb } from './lib/xvfb.mjs';

const SIZE = 200 * 1024 * 1024;
const RUNS = Math.max(3, Number(process.argv[2] ?? 3));
const TARGET = 0.8;
const REMOTE = '/plain/ggml-org/SmolLM3-3B-GGUF/resolve/main/SmolLM3-Q4_K_M.gguf';

const median = (values) => [...values].sort((a, b) => a - b)[Math.floor(values.length / 2)];

// Seconds from the application's request to the model under its final name.
async function applicationSeconds(host, display) {
  const home = temporaryFolder('halvi-bench-download-');
  const model = path.join(home.path, '.halvi', 'models', 'SmolLM3-Q4_K_M.gguf');
  const before = (await host.requests()).length;
  const env = { ...shellEnvironment({ home: home.path }), DISPLAY: display, HALVI_MODEL_DOWNLOAD_HOST: `${host.origin}/plain` };
  const { child, exited } = launchShell({ env });
  try {
    const deadline = Date.now() + 120_000;
    while (!fs.existsSync(model)) {
      if (Date.now() > deadline || child.exitCode !== null) throw new Error('the application did not download the model');
      await sleep(2);
    }
    const done = Date.now();
    const request = (await host.requests())[before];
    if (fs.statSync(model).size !== SIZE) throw new Error('the downloaded model has the wrong size');
    return (done - request.at) / 1000;
  } finally {
    await stopProcess(child, exited);
    home.remove();
  }
}

function curlSeconds(host) {
  const folder = temporaryFolder('halvi-bench-curl-');
  try {
    const out = execFileSync('curl', ['-sS', '-o', path.join(folder.path, 'model'), '-w', '%{time_total}', host.origin + REMOTE], {
      encoding: 'utf8',
    });
    return Number(out);
  } finally {
    folder.remove();
  }
}

const xvfb = await startXvfb();
const host = await startModelHost({ size: SIZE });
try {
  const app = [];
  const curl = [];
  for (let run = 0; run < RUNS; run++) {
    curl.push(curlSeconds(host));
    app.push(await applicationSeconds(host, xvfb.display));
  }
  const mb = SIZE / 1e6;
  const appRate = mb / median(app);
  const curlRate = mb / median(curl);
  const ratio = appRate / curlRate;
  console.log(`model download, ${mb.toFixed(0)} MB over loopback, median of ${RUNS}`);
  console.log(`  application: ${appRate.toFixed(0)} MB/s (${median(app).toFixed(2)} s)`);
  console.log(`  curl:        ${curlRate.toFixed(0)} MB/s (${median(curl).toFixed(2)} s)`);
  console.log(`  ratio: ${ratio.toFixed(2)} (target ≥ ${TARGET}) ${ratio >= TARGET ? 'ok' : 'BELOW TARGET'}`);
} finally {
  host.stop();
  xvfb.stop();
}
