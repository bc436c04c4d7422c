#!/usr/bin/env node
// The board in the real application (the shell, WebKitGTK and its data server, under Xvfb, pinned
// to two cores: BENCH_CORES) with 10,000 placed captures in 4 columns of one project, opened from
// the sidebar once the application has started. (A board the page opens at its start, from its
// address or restored, stops at its first page of captures today, so it cannot be timed to the
// last.) Prints, per run and as medians:
//  - the first board painted, from the last page of the project's captures arriving (its Resource
//    Timing end) to the frame after the columns count every capture (target <= 2 s);
//  - one column scrolled 5,000 px, 25 px a frame: frames per second (target >= 50) and the longest
//    frame interval. WebKit has no long-task entries, so the longest interval stands for the
//    longest task while scrolling: a task can be no longer than the gap between the frames around
//    it (target <= 100 ms).
// Needs `make build`. Run on demand: node bench/board-app.mjs [runs] [captures]
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { halviBinary, waitFor } from '../tests/e2e/shell/harness.mjs';
import { startApplication } from '../tests/e2e/shell/webdriver.mjs';
import { BENCH_CORES, quitApplication, runPinned } from './lib/app.mjs';
import { COLUMNS, seedBoard } from './lib/board-seed.mjs';
import { startXvfb } from './lib/xvfb.mjs';

const RUNS = Math.max(1, Number(process.argv[2] ?? 3));
const CAPTURES = Number(process.argv[3] ?? 10_000);
const SCROLL_PX = 5_000;
const TARGETS = { firstPaintMs: 2000, fps: 50, longestMs: 100 };

const median = (values) => [...values].sort((a, b) => a - b)[Math.floor(values.length / 2)];

// In the page: waits until the columns count `count` captures and the next frame is drawn, then
// leaves that moment, with when each page of captures arrived, in window.__boardBench (a script's
// own answer would be cut off by the driver's script timeout). Given up after 3 minutes, saying how
// far it got.
const WAIT_FOR_BOARD = `
  const [count, projectId, since] = arguments;
  const done = (result) => (window.__boardBench = result);
  const check = () => {
    const shown = [...document.querySelectorAll('[data-column-count]')].reduce((sum, element) => sum + Number(element.textContent), 0);
    if (shown >= count) {
      requestAnimationFrame(() => {
        const painted = performance.now();
        const pages = performance.getEntriesByType('resource').filter(
          (entry) => /\\/api\\/captures\\?/.test(entry.name) && entry.name.includes(projectId) && entry.startTime >= since,
        );
        done({ painted, pages: pages.map((entry) => entry.responseEnd) });
      });
    } else if (performance.now() > 180000) done({ error: 'only ' + shown + ' of ' + count + ' captures counted after 3 minutes' });
    else setTimeout(check, 5);
  };
  check();`;

// In the page: answers once ten frames in a row each came within 34 ms of the last (at most 10 s).
const QUIET_FRAMES = `
  const done = arguments[0];
  const until = performance.now() + 10000;
  let last = performance.now();
  let quiet = 0;
  const step = (now) => {
    quiet = now - last < 34 ? quiet + 1 : 0;
    last = now;
    if (quiet >= 10 || now > until) done(quiet >= 10);
    else requestAnimationFrame(step);
  };
  requestAnimationFrame(step);`;

// In the page: the list at `selector` scrolled `distance` px, 25 px a frame; answers the frame intervals.
const SCROLL = `
  const [distance, selector, done] = arguments;
  const list = document.querySelector(selector);
  if (!list) return done({ error: 'no column list' });
  const times = [];
  let last = performance.now();
  const step = (now) => {
    times.push(now - last);
    last = now;
    list.scrollTop += 25;
    if (list.scrollTop >= distance || list.scrollTop + list.clientHeight >= list.scrollHeight || times.length > 1000) done({ times: times.slice(1), reached: list.scrollTop });
    else requestAnimationFrame(step);
  };
  requestAnimationFrame(step);`;

// In the page, the floor for scrolling: a plain scrolling element over the column, the same size and
// place, holding copies of the cards the column shows now (static HTML, no script), scrolled the
// same way: what WebKit pays to draw such cards scrolling on this machine, with no board code.
const BARE_COPY = `
  const list = document.querySelector('.hv-board-slot-cards');
  const box = list.getBoundingClientRect();
  const cards = [...list.querySelectorAll('.hv-board-card-wrapper')].map((card) => card.outerHTML).join('');
  const copy = document.createElement('div');
  copy.id = 'bench-bare-column';
  copy.className = list.className;
  copy.style.cssText = 'position:fixed;overflow-y:auto;z-index:9999;left:' + box.left + 'px;top:' + box.top + 'px;width:' + box.width + 'px;height:' + box.height + 'px';
  const column = list.closest('section');
  const host = column.cloneNode(false);
  host.style.cssText = 'position:fixed;inset:0;pointer-events:none;z-index:9999';
  host.append(copy);
  column.parentElement.append(host);
  // Copies enough to scroll the whole distance, as the column's window holds only those near the view.
  for (let i = 0; i < 500 && copy.scrollHeight < ${SCROLL_PX} + 2 * box.height; i++) copy.insertAdjacentHTML('beforeend', cards);`;

function seedHome(dataDir) {
  const home = fs.mkdtempSync(path.join(os.tmpdir(), 'halvi-bench-board-app-'));
  // The application keeps its data in ~/.halvi; the seed's database is copied in whole.
  fs.cpSync(dataDir, path.join(home, '.halvi'), { recursive: true });
  return home;
}

async function run(dataDir, projectId, display) {
  process.env.DISPLAY = display;
  const home = seedHome(dataDir);
  let app;
  try {
    app = await startApplication({ home });
    const { session } = app;
    // Room for every page of captures in the resource timings (250 by default).
    await session.execute('performance.setResourceTimingBufferSize(2000)');
    const row = `[data-sidebar-project-id="${projectId}"] button[aria-label^="Select project"]`;
    await waitFor(() => session.execute('return !!document.querySelector(arguments[0])', [row]), { timeout: 60_000, what: "the project's row" });
    const since = await session.execute('return performance.now()');
    await session.clickElement(await session.findElement(row));
    await session.execute(WAIT_FOR_BOARD, [CAPTURES, projectId, since]);
    const board = await waitFor(() => session.execute('return window.__boardBench ?? null'), { timeout: 200_000, interval: 200, what: 'the board' });
    if (board.error) throw new Error(board.error);
    if (!board.pages.length) throw new Error('no page of captures in the resource timings');
    const firstPaint = board.painted - Math.max(...board.pages);
    // Let the cards settle (measured heights, work after the data) before scrolling: until ten
    // frames in a row come within two frame intervals (WebKit has no idle callbacks).
    await session.executeAsync(QUIET_FRAMES);
    const scroll = await session.executeAsync(SCROLL, [SCROLL_PX, '.hv-board-slot-cards']);
    if (scroll.error) throw new Error(scroll.error);
    await session.execute(BARE_COPY);
    await session.executeAsync(QUIET_FRAMES);
    const bare = await session.executeAsync(SCROLL, [SCROLL_PX, '#bench-bare-column']);
    if (bare.error) throw new Error(bare.error);
    const mean = (times) => times.reduce((a, b) => a + b, 0) / times.length;
    return {
      firstPaint,
      pages: board.pages.length,
      fps: 1000 / mean(scroll.times),
      longest: Math.max(...scroll.times),
      bareFps: 1000 / mean(bare.times),
      bareLongest: Math.max(...bare.times),
      frames: scroll.times.length,
      reached: scroll.reached,
    };
  } finally {
    if (app) await quitApplication(app.driver, app.session);
    fs.rmSync(home, { recursive: true, force: true });
  }
}

async function main() {
  if (!fs.existsSync(halviBinary)) {
    console.error(`${halviBinary} is missing; run make build first`);
    process.exit(1);
  }
  const { dataDir, projectId } = await seedBoard(CAPTURES);
  const xvfb = await startXvfb();
  try {
    const runs = [];
    for (let i = 0; i < RUNS; i++) runs.push(await run(dataDir, projectId, xvfb.display));
    const row = (name, values, digits, target, met) =>
      console.log(
        `  ${name.padEnd(36)} ${median(values).toFixed(digits).padStart(7)}   target ${target}   ratio ${met.ratio.toFixed(2)}x  ${met.ok ? 'met' : 'MISSED'}   runs ${values.map((v) => v.toFixed(digits)).join(' ')}`,
      );
    const firstPaint = median(runs.map((r) => r.firstPaint));
    const fps = median(runs.map((r) => r.fps));
    const longest = median(runs.map((r) => r.longest));
    console.log(
      `board of ${CAPTURES} captures in ${COLUMNS} columns in the real application (WebKitGTK, Xvfb), cores ${BENCH_CORES}, ${RUNS} runs (${os.loadavg()[0].toFixed(1)} load)`,
    );
    row('first board painted after its data, ms', runs.map((r) => r.firstPaint), 0, `<= ${TARGETS.firstPaintMs}`, { ratio: firstPaint / TARGETS.firstPaintMs, ok: firstPaint <= TARGETS.firstPaintMs });
    row(`scroll ${SCROLL_PX} px, frames/s`, runs.map((r) => r.fps), 1, `>= ${TARGETS.fps}`, { ratio: TARGETS.fps / fps, ok: fps >= TARGETS.fps });
    row('longest frame interval scrolling, ms', runs.map((r) => r.longest), 1, `<= ${TARGETS.longestMs}`, { ratio: longest / TARGETS.longestMs, ok: longest <= TARGETS.longestMs });
    const bareFps = median(runs.map((r) => r.bareFps));
    const bareLongest = median(runs.map((r) => r.bareLongest));
    console.log(
      `  floor: the same cards as static HTML in a plain scrolling element: ${bareFps.toFixed(1)} frames/s (board ${(fps / bareFps).toFixed(2)}x of it), longest frame interval ${bareLongest.toFixed(1)} ms (board ${(longest / bareLongest).toFixed(2)}x); runs ${runs.map((r) => r.bareFps.toFixed(1)).join(' ')}`,
    );
    console.log(`  (ratios against the target; pages of captures per run ${runs.map((r) => r.pages).join(' ')}, frames ${runs.map((r) => r.frames).join(' ')}, scrolled to ${runs.map((r) => Math.round(r.reached)).join(' ')} px)`);
    if (firstPaint > TARGETS.firstPaintMs || fps < TARGETS.fps || longest > TARGETS.longestMs) process.exitCode = 1;
  } finally {
    xvfb.stop();
  }
}

await runPinned(BENCH_CORES, main);
