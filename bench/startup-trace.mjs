#!/usr/bin/env node
// Where a warm start's time goes, step by step: the shell's own output lines, the page's navigation,
// the files and requests it loads and the marks it sets, each as ms after launch, the median of the
// runs. Under Xvfb and pinned to 2 cores like bench/app-startup.mjs. Needs `make build`.
// Builds to compare (each an executable with its resources folder beside it) are started in turn,
// run by run, so they share the machine's load:
//   node bench/startup-trace.mjs [runs] [executable ...]
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { halviBinary, shellEnvironment, waitFor } from '../tests/e2e/shell/harness.mjs';
import { startDriver } from '../tests/e2e/shell/webdriver.mjs';
import { BENCH_CORES, quitApplication, runPinned } from './lib/app.mjs';
import { startXvfb } from './lib/xvfb.mjs';

const RUNS = Math.max(3, Number(process.argv[2] ?? 5));
const BINARIES = process.argv.length > 3 ? process.argv.slice(3) : [halviBinary];
const MARK = 'halvi:first-board-frame';

const median = (values) => [...values].sort((a, b) => a - b)[Math.floor(values.length / 2)];

// The page's timeline: everything the Performance API kept, as [name, start, end] in ms of the page.
const PAGE_TIMELINE = `
  const mark = performance.getEntriesByName(${JSON.stringify(MARK)})[0];
  if (!mark) return null;
  const short = (name) => name.replace(/^[a-z-]+:\\/\\/[^/]+/, '').replace(/\\?.*$/, '');
  const rows = [];
  const [nav] = performance.getEntriesByType('navigation');
  if (nav) {
    for (const key of ['fetchStart', 'responseEnd', 'domInteractive', 'domContentLoadedEventEnd', 'loadEventEnd']) {
      rows.push(['navigation ' + key, nav[key], nav[key]]);
    }
  }
  for (const entry of performance.getEntries()) {
    if (entry.entryType === 'resource') rows.push([entry.initiatorType + ' ' + short(entry.name), entry.startTime, entry.responseEnd]);
    else if (entry.entryType === 'mark' || entry.entryType === 'paint') rows.push([entry.entryType + ' ' + entry.name, entry.startTime, entry.startTime]);
    else if (entry.entryType === 'measure') rows.push(['measure ' + entry.name, entry.startTime, entry.startTime + entry.duration]);
  }
  return { origin: performance.timeOrigin, rows };
`;

async function traceOnce(binary, home, display) {
  const env = { ...shellEnvironment({ home }), DISPLAY: display };
  const driver = await startDriver({ env });
  const lines = [];
  let launched = 0;
  const record = (chunk) => {
    const at = Date.now() - launched;
    // Numbers (ports, pids) differ from run to run; without them a line names the same step.
    for (const line of String(chunk).split('\n')) if (line.trim()) lines.push([`shell: ${line.trim().replace(/\d+/g, 'N').slice(0, 70)}`, at, at]);
  };
  driver.child.stdout.on('data', record);
  driver.child.stderr.on('data', record);
  let session;
  try {
    launched = Date.now();
    session = await driver.newSession({ binary, args: ['--automation'] });
    const page = await waitFor(() => session.execute(PAGE_TIMELINE), { timeout: 60_000, interval: 20, what: 'the first board frame' });
    const offset = page.origin - launched;
    return [...lines, ...page.rows.map(([name, start, end]) => [name, start + offset, end + offset])];
  } finally {
    await quitApplication(driver, session);
  }
}

async function main() {
  const scratch = fs.mkdtempSync(path.join(os.tmpdir(), 'halvi-bench-trace-'));
  const xvfb = await startXvfb();
  try {
    const homes = BINARIES.map((_, i) => path.join(scratch, `home-${i}`));
    const steps = BINARIES.map(() => new Map());
    // Per run, from the answer that opened the readiness gate (its last health request) to the mark.
    const fromGate = BINARIES.map(() => []);
    for (const [i, binary] of BINARIES.entries()) {
      fs.mkdirSync(homes[i]);
      await traceOnce(binary, homes[i], xvfb.display);
    }
    for (let run = 0; run < RUNS; run++) {
      for (const [i, binary] of BINARIES.entries()) {
        const seen = new Map();
        const trace = await traceOnce(binary, homes[i], xvfb.display);
        const markAt = trace.find(([name]) => name === `mark ${MARK}`)?.[1];
        const gateAnswer = Math.max(...trace.filter(([name, , end]) => name === 'fetch /api/health' && end <= markAt).map(([, , end]) => end));
        if (Number.isFinite(gateAnswer)) fromGate[i].push(markAt - gateAnswer);
        for (const [name, start, end] of trace) {
          // A name seen twice in a run (two requests of one path) gets a number of its own.
          const count = (seen.get(name) ?? 0) + 1;
          seen.set(name, count);
          const key = count > 1 ? `${name} #${count}` : name;
          if (!steps[i].has(key)) steps[i].set(key, { starts: [], ends: [] });
          steps[i].get(key).starts.push(start);
          steps[i].get(key).ends.push(end);
        }
      }
    }
    for (const [i, binary] of BINARIES.entries()) {
      const rows = [...steps[i]].map(([name, { starts, ends }]) => ({ name, start: median(starts), end: median(ends), runs: starts.length }));
      rows.sort((a, b) => a.start - b.start);
      console.log(`${binary}: warm start under Xvfb on cores ${BENCH_CORES}, ${RUNS} runs, ms after launch (medians; load ${os.loadavg()[0].toFixed(1)})`);
      console.log(`  ${'start'.padStart(6)} ${'end'.padStart(6)} ${'took'.padStart(5)}  step`);
      for (const { name, start, end, runs } of rows) {
        const seenIn = runs < RUNS ? `  (${runs} of ${RUNS} runs)` : '';
        console.log(`  ${start.toFixed(0).padStart(6)} ${end.toFixed(0).padStart(6)} ${(end - start).toFixed(0).padStart(5)}  ${name}${seenIn}`);
      }
      const marks = steps[i].get(`mark ${MARK}`)?.starts ?? [];
      console.log(`  ${MARK} per run: ${marks.map(Math.round).join(' ')}`);
      console.log(`  from the gate's answer to the mark, median ${median(fromGate[i]).toFixed(0)} ms; per run: ${fromGate[i].map(Math.round).join(' ')}`);
    }
  } finally {
    xvfb.stop();
    fs.rmSync(scratch, { recursive: true, force: true });
  }
}

await runPinned(BENCH_CORES, main);
