#!/usr/bin/env node
// Start-up of the real application against baselines started alternately in the same run, under
// Xvfb and pinned to 2 cores (BENCH_CORES, 0,1 by default):
//  - launch to the first board painted, beside a bare WebKitGTK window of our own
//    (bench/bare-window.c) painting a one-line page. The page's readiness gate waits a fixed 300 ms
//    after it has the data server's port before its first poll, so the floor is the bare window
//    plus 300 ms. Warm start: a HOME used before, with a board of placed captures that the page
//    restores; timed to its first cards painted (the page's mark two animation frames after the
//    first card is in the page). First start: a new HOME, whose library is empty, so there are no
//    cards: timed to the main region's first frame painted (its own mark);
//  - data server spawn to its first healthy answer, beside bare Node opening the same database of
//    100,000 captures with better-sqlite3 and answering HTTP;
//  - idle memory (PSS) 10 s after a warm start: the shell, its WebKit processes and the data
//    server, beside the bare window plus the bare Node server; also per process, with how many
//    other WebKit processes on the machine shared the libraries' pages meanwhile.
// Needs `make build`. Prints figures; run on demand: node bench/app-startup.mjs [runs]
import { execFileSync, spawn } from 'node:child_process';
import fs from 'node:fs';
import net from 'node:net';
import os from 'node:os';
import path from 'node:path';
import { createInterface } from 'node:readline';
import { childPids, halviBinary, shellEnvironment, sleep, waitFor } from '../tests/e2e/shell/harness.mjs';
import { startDriver } from '../tests/e2e/shell/webdriver.mjs';
import { BENCH_CORES, applicationPid, quitApplication, runPinned } from './lib/app.mjs';
import { freePort, indexReady, root, runtime, seedCaptures, serverScript, startServer } from './lib/server.mjs';
import { seedBoard } from './lib/board-seed.mjs';
import { startXvfb } from './lib/xvfb.mjs';

const RUNS = Math.max(7, Number(process.argv[2] ?? 7));
const MEMORY_RUNS = 3;
const IDLE_MS = 10_000;
const TARGETS = { warm: 1.2, first: 1.2, server: 1.5, memory: 1.2 };
const FRAME_MARK = 'halvi:first-board-frame';
const CARDS_MARK = 'halvi:first-board-cards';
// The readiness gate's fixed wait before its first poll, which the bare window does not pay.
const GATE_WAIT_MS = 300;
// The warm HOME's board: enough captures for more than one page of them.
const WARM_BOARD_CAPTURES = 1_000;

const median = (values) => [...values].sort((a, b) => a - b)[Math.floor(values.length / 2)];

function compileBareWindow(folder) {
  const binary = path.join(folder, 'bare-window');
  const flags = execFileSync('pkg-config', ['--cflags', '--libs', 'webkit2gtk-4.1', 'gtk+-3.0'], { encoding: 'utf8' }).trim().split(/\s+/);
  execFileSync('cc', ['-O2', '-o', binary, path.join(root, 'bench/bare-window.c'), ...flags]);
  return binary;
}

function descendants(pid) {
  const all = [pid];
  for (let i = 0; i < all.length; i++) all.push(...childPids(all[i]));
  return all;
}

// Proportional set size of each process, in MB, with the part of it in mapped files (libraries
// and executables), which is shared out among every process on the machine that maps those pages.
function pssByProcess(pids) {
  const rows = [];
  for (const pid of pids) {
    try {
      const rollup = fs.readFileSync(`/proc/${pid}/smaps_rollup`, 'utf8');
      const mb = (key) => Number(new RegExp(`^${key}:\\s+(\\d+)`, 'm').exec(rollup)?.[1] ?? 0) / 1024;
      rows.push({ name: fs.readFileSync(`/proc/${pid}/comm`, 'utf8').trim(), pss: mb('Pss'), file: mb('Pss_File') });
    } catch {
      // gone already
    }
  }
  return rows;
}

// How many processes besides `pids` map WebKit's library. Each takes its share of the library
// pages the measured processes use, so their file PSS is lower while other WebKit programs (a
// test run, say) are alive: the cause of sittings that differ by tens of MB on the same code.
function otherWebKitProcesses(pids) {
  const ours = new Set(pids);
  let count = 0;
  for (const entry of fs.readdirSync('/proc')) {
    if (!/^\d+$/.test(entry) || ours.has(Number(entry))) continue;
    try {
      if (fs.readFileSync(`/proc/${entry}/maps`, 'utf8').includes('libwebkit2gtk')) count += 1;
    } catch {
      // gone already, or not ours to read
    }
  }
  return count;
}

// The processes' PSS 10 s after launch: per process, their sum, and the other WebKit processes.
function idleMemory(pids) {
  const processes = pssByProcess(pids);
  return { total: processes.reduce((sum, row) => sum + row.pss, 0), processes, others: otherWebKitProcesses(pids) };
}

async function endTree(pids) {
  for (const pid of pids) {
    try {
      process.kill(pid, 'SIGTERM');
    } catch {
      // gone already
    }
  }
  await waitFor(() => pids.every((pid) => !isRunning(pid)), { timeout: 5000, what: 'the processes to end' }).catch(() =>
    pids.forEach((pid) => isRunning(pid) && process.kill(pid, 'SIGKILL')),
  );
}

function isRunning(pid) {
  try {
    const stat = fs.readFileSync(`/proc/${pid}/stat`, 'utf8');
    return stat.slice(stat.lastIndexOf(')') + 2)[0] !== 'Z';
  } catch {
    return false;
  }
}

// The application, started by WebKitWebDriver (the only way in to read the page's marks): ms from
// launch to `mark` (and to the frame mark), and the PSS of its process tree 10 s after launch when
// asked. `then` runs in the session before it quits (the warm HOME's first run opens its board).
async function runApp(home, display, { memory = false, mark = FRAME_MARK, then } = {}) {
  const env = { ...shellEnvironment({ home }), DISPLAY: display };
  const driver = await startDriver({ env });
  let session;
  try {
    const launched = Date.now();
    session = await driver.newSession({ binary: halviBinary, args: ['--automation'] });
    const page = await waitFor(
      () =>
        session.execute(
          `const mark = performance.getEntriesByName(${JSON.stringify(mark)})[0];
           const frame = performance.getEntriesByName(${JSON.stringify(FRAME_MARK)})[0];
           return mark && frame ? { origin: performance.timeOrigin, mark: mark.startTime, frame: frame.startTime } : null;`,
        ),
      { timeout: 60_000, interval: 20, what: mark },
    );
    const painted = page.origin + page.mark;
    if (then) await then(session);
    let pss = null;
    if (memory) {
      await sleep(Math.max(0, launched + IDLE_MS - Date.now()));
      pss = idleMemory(descendants(applicationPid(driver)));
    }
    return { ms: painted - launched, pageMs: page.mark, frameMs: page.origin + page.frame - launched, pss };
  } finally {
    await quitApplication(driver, session);
  }
}

async function runBareWindow(binary, home, display, { memory = false } = {}) {
  const launched = Date.now();
  const child = spawn(binary, [], { env: { ...shellEnvironment({ home }), DISPLAY: display }, stdio: ['ignore', 'pipe', 'ignore'] });
  try {
    const painted = await new Promise((resolve, reject) => {
      createInterface({ input: child.stdout }).on('line', (line) => line.startsWith('painted ') && resolve(Number(line.slice(8))));
      child.once('exit', () => reject(new Error('the bare window ended')));
      setTimeout(() => reject(new Error('the bare window did not paint')), 60_000).unref();
    });
    let pss = null;
    if (memory) {
      await sleep(Math.max(0, launched + IDLE_MS - Date.now()));
      pss = idleMemory(descendants(child.pid));
    }
    return { ms: painted - launched, pss };
  } finally {
    await endTree(descendants(child.pid));
  }
}

// The readiness probe's own question, over a raw socket: true on a 2xx status line.
const healthy = (port) =>
  new Promise((resolve) => {
    const chunks = [];
    const socket = net.connect(port, '127.0.0.1', () => socket.write(`GET /api/health HTTP/1.0\r\nHost: 127.0.0.1:${port}\r\n\r\n`));
    socket.on('data', (c) => chunks.push(c));
    socket.on('error', () => resolve(false));
    socket.on('close', () => resolve(Buffer.concat(chunks)[9] === 0x32));
  });

// Spawn to the first healthy answer of `script`; the child is left running for `keep` ms when asked.
async function timeToHealthy(script, env, { idle = 0 } = {}) {
  const port = await freePort();
  const started = process.hrtime.bigint();
  const child = spawn(runtime, [script], { cwd: path.dirname(script), env: { PATH: process.env.PATH, PORT: String(port), ...env }, stdio: 'ignore' });
  try {
    while (!(await healthy(port))) {
      if (child.exitCode !== null) throw new Error(`${script} ended before it answered`);
      await sleep(2);
    }
    const ms = Number(process.hrtime.bigint() - started) / 1e6;
    if (idle) await sleep(idle);
    return { ms, pss: idle ? idleMemory([child.pid]) : null };
  } finally {
    child.kill('SIGKILL');
  }
}

// Each process name's median PSS over the runs, with its median file-backed part.
function byProcess(runs) {
  const names = [...new Set(runs.flatMap((run) => run.processes.map((row) => row.name)))];
  return names
    .map((name) => {
      const rows = runs.flatMap((run) => run.processes.filter((row) => row.name === name));
      return `${name} ${Math.round(median(rows.map((row) => row.pss)))} (${Math.round(median(rows.map((row) => row.file)))})`;
    })
    .join(', ');
}

function ratioLine(name, app, base, target) {
  const ratio = app / base;
  const verdict = ratio <= target ? 'met' : 'MISSED';
  return `  ${name.padEnd(40)} ${app.toFixed(0).padStart(7)} ${base.toFixed(0).padStart(7)}   ${ratio.toFixed(2)}x  (target <= ${target}x: ${verdict})`;
}

async function main() {
  for (const needed of [halviBinary, serverScript]) {
    if (!fs.existsSync(needed)) {
      console.error(`${needed} is missing; run make build first`);
      process.exit(1);
    }
  }
  const scratch = fs.mkdtempSync(path.join(os.tmpdir(), 'halvi-bench-startup-'));
  const xvfb = await startXvfb();
  const lines = [];
  let missed = 0;
  const report = (name, app, base, target) => {
    lines.push(ratioLine(name, app, base, target));
    if (app / base > target) missed += 1;
  };
  try {
    const bareWindow = compileBareWindow(scratch);
    const { dataDir, libraryDir } = await seedCaptures(100_000);
    const warmBoard = await seedBoard(WARM_BOARD_CAPTURES);
    // A used library has its search index built: the seed's is built once (minutes at this size)
    // and kept with the cached seed. Else each start below would begin the rebuild anew, and its
    // start-up check would be timed with the server's start.
    const indexing = await startServer(dataDir, libraryDir);
    await indexReady(indexing.port);
    await indexing.stop();
    const database = path.join(dataDir, 'halvi.db');
    const bareServer = path.join(scratch, 'bare-server.mjs');
    fs.writeFileSync(
      bareServer,
      `import http from 'node:http';\nimport { createRequire } from 'node:module';\n` +
        `const Database = createRequire(${JSON.stringify(path.join(root, 'server/package.json'))})('better-sqlite3');\n` +
        `const db = new Database(process.env.DATABASE);\ndb.pragma('journal_mode = WAL');\ndb.prepare('SELECT count(*) FROM captures').get();\n` +
        `http.createServer((q, s) => { s.setHeader('Content-Type', 'application/json'); s.end('{"ok":true}'); }).listen(Number(process.env.PORT), '127.0.0.1');\n`,
    );

    // Launch to the first painted frame, first starts (new HOMEs) and warm starts (one HOME each).
    const warmHomes = { app: path.join(scratch, 'warm-app'), bare: path.join(scratch, 'warm-bare') };
    for (const home of Object.values(warmHomes)) fs.mkdirSync(home);
    // The application keeps its data in ~/.halvi. Its first run opens the board from the sidebar,
    // as a person does; the page restores it at every later start.
    fs.cpSync(warmBoard.dataDir, path.join(warmHomes.app, '.halvi'), { recursive: true });
    const openBoard = async (session) => {
      const row = `[data-sidebar-project-id="${warmBoard.projectId}"] button[aria-label^="Select project"]`;
      await waitFor(() => session.execute('return !!document.querySelector(arguments[0])', [row]), { timeout: 60_000, what: "the project's row" });
      await session.clickElement(await session.findElement(row));
      await waitFor(() => session.execute(`return document.querySelectorAll('[data-card-wrapper-id]').length > 0`), { timeout: 60_000, what: "the board's cards" });
    };
    await runApp(warmHomes.app, xvfb.display, { then: openBoard });
    await runBareWindow(bareWindow, warmHomes.bare, xvfb.display);
    const warm = { mark: CARDS_MARK };
    const times = { first: { app: [], bare: [] }, warm: { app: [], bare: [], page: [], frame: [] } };
    const memory = { app: [], bare: [] };
    for (let run = 0; run < RUNS; run++) {
      const fresh = (name) => fs.mkdtempSync(path.join(scratch, `${name}-`));
      times.first.app.push((await runApp(fresh('app'), xvfb.display)).ms);
      times.first.bare.push((await runBareWindow(bareWindow, fresh('bare'), xvfb.display)).ms);
      const withMemory = { memory: run < MEMORY_RUNS };
      const app = await runApp(warmHomes.app, xvfb.display, { ...withMemory, ...warm });
      const bare = await runBareWindow(bareWindow, warmHomes.bare, xvfb.display, withMemory);
      times.warm.app.push(app.ms);
      times.warm.page.push(app.pageMs);
      times.warm.frame.push(app.frameMs);
      times.warm.bare.push(bare.ms);
      if (withMemory.memory) {
        memory.app.push(app.pss);
        memory.bare.push(bare.pss);
      }
    }

    // Data server spawn to healthy on the 100,000-capture database, beside the bare server.
    const server = { app: [], bare: [] };
    const serverEnv = { HALVI_DATA_DIR: dataDir, HALVI_LIBRARY_DIR: libraryDir };
    await timeToHealthy(serverScript, serverEnv);
    for (let run = 0; run < RUNS; run++) {
      server.app.push((await timeToHealthy(serverScript, serverEnv)).ms);
      server.bare.push((await timeToHealthy(bareServer, { DATABASE: database })).ms);
    }
    // The bare Node server's share of the baseline's idle memory.
    const bareServerMemory = (await timeToHealthy(bareServer, { DATABASE: database }, { idle: IDLE_MS })).pss;
    const bareServerPss = bareServerMemory.total;

    console.log(`start-up under Xvfb on cores ${BENCH_CORES}, ${RUNS} runs each, alternately; medians (${os.loadavg()[0].toFixed(1)} load)`);
    console.log(`  ${''.padEnd(40)} ${'app'.padStart(7)} ${'floor'.padStart(7)}   (floor: bare window + ${GATE_WAIT_MS} ms gate wait; memory and server: bare)`);
    report('first start, ms to the board frame', median(times.first.app), median(times.first.bare) + GATE_WAIT_MS, TARGETS.first);
    report('warm start, ms to the first cards', median(times.warm.app), median(times.warm.bare) + GATE_WAIT_MS, TARGETS.warm);
    report('data server, ms spawn to healthy', median(server.app), median(server.bare), TARGETS.server);
    const totals = (runs) => runs.map((run) => run.total);
    report('idle PSS after 10 s, MB', median(totals(memory.app)), median(totals(memory.bare)) + bareServerPss, TARGETS.memory);
    for (const line of lines) console.log(line);
    console.log(`  runs (ms): first app ${times.first.app.map(Math.round).join(' ')} | bare ${times.first.bare.map(Math.round).join(' ')}`);
    console.log(`             warm app ${times.warm.app.map(Math.round).join(' ')} | bare ${times.warm.bare.map(Math.round).join(' ')}`);
    console.log(`             warm app, of which in the page after its navigation began: ${times.warm.page.map(Math.round).join(' ')}`);
    console.log(`             warm app, to the board's empty frame: ${times.warm.frame.map(Math.round).join(' ')}`);
    console.log(`  bare window alone, medians: first ${median(times.first.bare).toFixed(0)}, warm ${median(times.warm.bare).toFixed(0)} ms; board of ${WARM_BOARD_CAPTURES} placed captures in the warm HOME`);
    console.log(`             server ${server.app.map(Math.round).join(' ')} | bare ${server.bare.map(Math.round).join(' ')}`);
    console.log(`  memory (MB): app ${totals(memory.app).map(Math.round).join(' ')} | bare window ${totals(memory.bare).map(Math.round).join(' ')} + bare server ${byProcess([bareServerMemory])}`);
    console.log(`    by process, medians (of which in mapped files): app ${byProcess(memory.app)} | bare ${byProcess(memory.bare)}`);
    console.log(`    other WebKit processes on the machine while measured: app ${memory.app.map((run) => run.others).join(' ')} | bare ${memory.bare.map((run) => run.others).join(' ')}`);
    if (missed) process.exitCode = 1;
  } finally {
    xvfb.stop();
    fs.rmSync(scratch, { recursive: true, force: true });
  }
}

await runPinned(BENCH_CORES, main);
