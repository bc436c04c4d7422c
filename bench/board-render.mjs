#!/usr/bin/env node
// The board screen in Chromium with the real data server: boards of 1,000, 2,000 and 10,000
// captures in 4 columns, served as the shell serves the web UI. Prints the first render from the
// moment the last page of captures arrived, the longest task, the frames while one column scrolls
// 5,000 px, and the page's memory per card. Run on demand: node bench/board-render.mjs [sizes…]
// Needs `make build`.
import { startAssetServer, launchBrowser } from '../tests/e2e/web/harness.mjs';
import { COLUMNS, seedBoard } from './lib/board-seed.mjs';
import { sizesFromArgs, startServer } from './lib/server.mjs';

const SIZES = sizesFromArgs([1_000, 2_000, 10_000]);
const SCROLL_PX = 5_000;
const TARGETS = { firstRenderMs: { 1000: 800, 10000: 2000 }, fps: 50 };

// In the page before its scripts: when each page of captures arrived, and every long task.
function instrument() {
  const bench = { capturePagesAt: [], longTasks: [] };
  window.__bench = bench;
  const pageFetch = window.fetch.bind(window);
  window.fetch = async (resource, options) => {
    const url = String(resource instanceof Request ? resource.url : resource);
    const response = await pageFetch(resource, options);
    if (/\/api\/captures\?/.test(url)) {
      const copy = response.clone();
      void copy.arrayBuffer().then(() => bench.capturePagesAt.push(performance.now()));
    }
    return response;
  };
  new PerformanceObserver((list) => {
    for (const entry of list.getEntries()) bench.longTasks.push({ start: entry.startTime, duration: entry.duration });
  }).observe({ type: 'longtask', buffered: true });
  window.__HALVI_SHELL__ = {
    invoke: (command) => (command === 'get_api_port' ? Promise.resolve(window.__benchPort) : Promise.reject(`Command ${command} not found`)),
    listen: () => Promise.resolve(() => undefined),
    emit: () => Promise.resolve(),
  };
}

async function measure(browser, origin, port, projectId, n) {
  const context = await browser.newContext({ viewport: { width: 1400, height: 900 } });
  await context.addInitScript(`window.__benchPort = ${port};`);
  await context.addInitScript(instrument);
  const page = await context.newPage();
  await page.goto(`${origin}/?project=${projectId}`);
  // Rendered: the columns count every capture and a frame has been drawn after it (given up after
  // 3 min, saying how far it got). The columns put only the cards near the view in the page.
  const rendered = await page.evaluate(
    (count) =>
      new Promise((done, fail) => {
        const check = () => {
          const counts = [...document.querySelectorAll('[data-column-count]')].map((element) => Number(element.textContent));
          const shown = counts.reduce((sum, value) => sum + value, 0);
          if (shown >= count) requestAnimationFrame(() => done(performance.now()));
          else if (performance.now() > 180_000) fail(new Error(`only ${shown} of ${count} cards after 3 minutes`));
          else setTimeout(check, 5);
        };
        check();
      }),
    n,
  );
  await page.waitForTimeout(500);
  const { capturePagesAt, longTasks } = await page.evaluate(() => window.__bench);
  const dataReady = Math.max(...capturePagesAt);
  const afterData = longTasks.filter((task) => task.start + task.duration >= dataReady);
  const longest = Math.max(0, ...longTasks.map((task) => task.duration));
  const longestAfterData = Math.max(0, ...afterData.map((task) => task.duration));

  // One column scrolled 5,000 px, 25 px a frame.
  const frames = await page.evaluate(
    (distance) =>
      new Promise((done) => {
        const list = document.querySelector('.hv-board-slot-cards');
        const times = [];
        let last = performance.now();
        const step = (now) => {
          times.push(now - last);
          last = now;
          list.scrollTop += 25;
          if (list.scrollTop >= distance || times.length > 1000) done(times.slice(1));
          else requestAnimationFrame(step);
        };
        requestAnimationFrame(step);
      }),
    SCROLL_PX,
  );
  const sorted = [...frames].sort((a, b) => a - b);
  const mean = frames.reduce((a, b) => a + b, 0) / frames.length;
  const p95 = sorted[Math.floor(sorted.length * 0.95)];
  const client = await context.newCDPSession(page);
  await client.send('HeapProfiler.collectGarbage');
  const { usedSize } = await client.send('Runtime.getHeapUsage');
  const nodes = await page.evaluate(() => document.getElementsByTagName('*').length);
  await context.close();
  return { firstRender: rendered - dataReady, longest, longestAfterData, fps: 1000 / mean, p95, heap: usedSize, nodes };
}

const assets = await startAssetServer();
const browser = await launchBrowser();
let missed = false;
try {
  for (const n of SIZES) {
    const { dataDir, libraryDir, projectId } = await seedBoard(n);
    const server = await startServer(dataDir, libraryDir, { HALVI_ALLOWED_ORIGINS: assets.origin });
    try {
      const r = await measure(browser, assets.origin, server.port, projectId, n);
      const renderTarget = TARGETS.firstRenderMs[n] ?? (n <= 1000 ? 800 : 2000);
      const renderMet = r.firstRender <= renderTarget;
      const fpsMet = r.fps >= TARGETS.fps;
      missed ||= !renderMet || !fpsMet;
      console.log(`board of ${n} captures in ${COLUMNS} columns, Chromium, real data server`);
      console.log(`  first render     ${r.firstRender.toFixed(0).padStart(6)} ms after the last page of captures (target <= ${renderTarget} ms: ${renderMet ? 'met' : 'MISSED'})`);
      console.log(`  longest task     ${r.longest.toFixed(0).padStart(6)} ms over the whole load, ${r.longestAfterData.toFixed(0)} ms after the data`);
      console.log(`  scroll 5000 px   ${r.fps.toFixed(1).padStart(6)} frames/s, p95 frame ${r.p95.toFixed(1)} ms (target >= ${TARGETS.fps}: ${fpsMet ? 'met' : 'MISSED'})`);
      console.log(`  memory           ${(r.heap / 1024 / 1024).toFixed(1).padStart(6)} MB JS heap, ${((r.heap / n) / 1024).toFixed(1)} KB and ${(r.nodes / n).toFixed(1)} elements per card`);
    } finally {
      await server.stop();
    }
  }
} finally {
  await browser.close();
  await assets.close();
}
if (missed) process.exitCode = 1;
