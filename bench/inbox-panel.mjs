#!/usr/bin/env node
// The inbox panel in Chromium with the real data server: a workspace whose inbox holds 500 captures
// (in the open project, in another one and in none; a third of them links, a third Markdown notes)
// beside a board of 300 ready captures, and beside an empty board, which tells the inbox's own cost
// from the board's share of every frame. Opens the inbox from the sidebar while the project is open,
// then scrolls the list to its end, and prints the longest task of each step (target: none over
// 50 ms) with the time until the open panel is drawn. A single run is at the mercy of the machine's
// load: each setting runs several times (--runs=N, default 3), printing every run and the worst.
// With --trace, each opening is traced and the breakdown of its longest task printed.
// Run on demand: node bench/inbox-panel.mjs [sizes…] [--runs=N] [--trace]. Needs `make build`.
import { startAssetServer, launchBrowser } from '../tests/e2e/web/harness.mjs';
import { call, openForSeeding, prng, seedFolder, sizesFromArgs, startServer, uuid7 } from './lib/server.mjs';
import { formatBreakdown, longestTaskBreakdown, TRACE_CATEGORIES } from './lib/trace-breakdown.mjs';

const SIZES = sizesFromArgs([500]);
const RUNS = Math.max(1, Number(process.argv.find((arg) => arg.startsWith('--runs='))?.slice('--runs='.length) ?? 3));
const TRACE = process.argv.includes('--trace');
const BOARDS = [300, 0];
const LONG_TASK_TARGET_MS = 50;
const SEED_VERSION = 1;

async function seedInbox(n, boardCaptures) {
  const { dataDir, libraryDir, cached, done } = seedFolder(`inbox-board${boardCaptures}`, n, SEED_VERSION);
  const projectIds = async (port) => {
    const { workspaces } = await call(port, '/api/workspaces');
    const { projects } = await call(port, `/api/projects?workspaceId=${workspaces[0].id}`);
    return { workspaceId: workspaces[0].id, open: projects.find((p) => p.name === 'Open')?.id, other: projects.find((p) => p.name === 'Other')?.id };
  };
  if (!cached) {
    const server = await startServer(dataDir, libraryDir);
    const { workspaceId } = await projectIds(server.port);
    for (const name of ['Open', 'Other']) await call(server.port, '/api/projects', { method: 'POST', body: { workspaceId, name } });
    const { open, other } = await projectIds(server.port);
    await server.stop();
    const db = openForSeeding(dataDir);
    const insert = db.prepare(`INSERT INTO captures (id, workspace_id, project_id, title, url, source, notes, status, display_layout,
      board_column, fi, created_at, updated_at) VALUES (?, ?, ?, ?, ?, ?, ?, ?, 'hero', ?, ?, ?, ?)`);
    const rand = prng(23);
    const base = Date.now() - (n + boardCaptures) * 60_000;
    db.transaction(() => {
      for (let i = 0; i < n + boardCaptures; i++) {
        const at = new Date(base + i * 60_000).toISOString();
        const onBoard = i >= n;
        const kind = i % 3;
        const notes = kind === 0 ? `A note with **some** words about item ${i}.\n\n- one\n- two` : kind === 1 ? '' : `Short ${i}`;
        // Links to a closed loopback port: the data server refuses them at once, without going out.
        const url = kind === 1 ? `http://127.0.0.1:9/page/${i}` : null;
        const projectId = onBoard ? open : [open, other, null][i % 3];
        const column = onBoard ? i % 4 : null;
        const key = onBoard ? `a${String(i).padStart(4, '0')}` : null;
        insert.run(uuid7(base + i, rand), workspaceId, projectId, `Capture ${i}`, url, url ? 'web' : 'manual', notes,
          onBoard ? 'ready' : 'inbox', column, key, at, at);
      }
    })();
    db.pragma('wal_checkpoint(TRUNCATE)');
    db.close();
    done();
  }
  const db = openForSeeding(dataDir);
  const { id: projectId } = db.prepare("SELECT id FROM projects WHERE name = 'Open'").get();
  db.close();
  return { dataDir, libraryDir, projectId };
}

// In the page before its scripts: every long task, and a shell stand-in that names the data server.
function instrument() {
  window.__longTasks = [];
  new PerformanceObserver((list) => {
    for (const entry of list.getEntries()) window.__longTasks.push({ start: entry.startTime, duration: entry.duration });
  }).observe({ type: 'longtask', buffered: true });
  window.__HALVI_SHELL__ = {
    invoke: (command) => (command === 'get_api_port' ? Promise.resolve(window.__benchPort) : Promise.reject(`Command ${command} not found`)),
    listen: () => Promise.resolve(() => undefined),
    emit: () => Promise.resolve(),
  };
}

// Background work of the start (previews, enrichment) is not the inbox's: each step starts once the
// page has had no long task for a second (given up after 20 s).
const settled = (page) =>
  page.waitForFunction(
    () => {
      const last = window.__longTasks.at(-1);
      return !last || performance.now() - (last.start + last.duration) > 1_000;
    },
    null,
    { timeout: 20_000, polling: 100 },
  ).catch(() => undefined);

const longestSince = (tasks, since) => Math.max(0, ...tasks.filter((task) => task.start + task.duration >= since).map((task) => task.duration));

async function measure(browser, origin, port, projectId, n) {
  const context = await browser.newContext({ viewport: { width: 1400, height: 900 } });
  await context.addInitScript(`window.__benchPort = ${port};`);
  await context.addInitScript(instrument);
  const page = await context.newPage();
  await page.goto(`${origin}/?project=${projectId}`);
  await page.locator('.hv-main').waitFor({ timeout: 60_000 });
  // The workspace's inbox is read at start-up; the sidebar shows its number once it is in.
  await page.waitForFunction((count) => document.querySelector('[data-sidebar-inbox-count]')?.textContent === String(count), n, { timeout: 60_000 });
  await settled(page);

  if (TRACE) await browser.startTracing(page, { categories: TRACE_CATEGORIES });
  const openedAt = await page.evaluate(() => performance.now());
  await page.getByRole('navigation', { name: 'Projects' }).getByRole('button', { name: /^Inbox/ }).click();
  const shown = await page.evaluate(
    (count) =>
      new Promise((done, fail) => {
        const check = () => {
          const panel = document.querySelector('[data-inbox-shown="true"] [data-inbox-count]');
          const listed = panel?.getAttribute('data-inbox-count') === String(count) && panel.querySelector('[data-inbox-card-id]');
          if (listed) requestAnimationFrame(() => done(performance.now()));
          else if (performance.now() > 120_000) fail(new Error(`the inbox did not list ${count} captures`));
          else setTimeout(check, 5);
        };
        check();
      }),
    n,
  );
  // The panel's width transition is 300 ms; the step ends when it has settled.
  await page.waitForTimeout(400);
  const longestOpen = longestSince(await page.evaluate(() => window.__longTasks), openedAt);
  const openTrace = TRACE ? longestTaskBreakdown(JSON.parse(String(await browser.stopTracing()))) : null;
  await settled(page);

  const scrolledAt = await page.evaluate(() => performance.now());
  const frames = await page.evaluate(
    () =>
      new Promise((done) => {
        const list = document.querySelector('[data-inbox-list]');
        const times = [];
        let last = performance.now();
        const step = (now) => {
          times.push(now - last);
          last = now;
          list.scrollTop += 40;
          if (list.scrollTop + list.clientHeight >= list.scrollHeight - 1 || times.length > 2000) done(times.slice(1));
          else requestAnimationFrame(step);
        };
        requestAnimationFrame(step);
      }),
  );
  await page.waitForTimeout(200);
  const longestScroll = longestSince(await page.evaluate(() => window.__longTasks), scrolledAt);
  const sorted = [...frames].sort((a, b) => a - b);
  const mean = frames.reduce((a, b) => a + b, 0) / Math.max(1, frames.length);
  const nodes = await page.evaluate(() => document.querySelectorAll('[data-inbox-list] *').length);
  await context.close();
  return {
    listedMs: shown - openedAt,
    longestOpen,
    longestScroll,
    fps: 1000 / mean,
    p95: sorted[Math.floor(sorted.length * 0.95)] ?? 0,
    frames: frames.length,
    nodes,
    openTrace,
  };
}

const worst = (runs, key) => Math.max(...runs.map((run) => run[key]));
const median = (runs, key) => runs.map((run) => run[key]).sort((a, b) => a - b)[Math.floor(runs.length / 2)];
const figures = (runs, key, digits = 0) => runs.map((run) => run[key].toFixed(digits)).join(', ');

const assets = await startAssetServer();
const browser = await launchBrowser();
let missed = false;
try {
  for (const [n, board] of SIZES.flatMap((size) => BOARDS.map((boardCaptures) => [size, boardCaptures]))) {
    const { dataDir, libraryDir, projectId } = await seedInbox(n, board);
    const server = await startServer(dataDir, libraryDir, { HALVI_ALLOWED_ORIGINS: assets.origin });
    try {
      const runs = [];
      for (let run = 0; run < RUNS; run++) runs.push(await measure(browser, assets.origin, server.port, projectId, n));
      const verdict = (ms) => (ms <= LONG_TASK_TARGET_MS ? 'met' : `MISSED by ${(ms - LONG_TASK_TARGET_MS).toFixed(0)} ms`);
      const longestOpen = worst(runs, 'longestOpen');
      const longestScroll = worst(runs, 'longestScroll');
      missed ||= longestOpen > LONG_TASK_TARGET_MS || longestScroll > LONG_TASK_TARGET_MS;
      console.log(`inbox of ${n} captures (a third in the open project) beside ${board ? `a board of ${board}` : 'an empty board'}, Chromium, real data server, ${RUNS} runs`);
      console.log(`  open             ${median(runs, 'listedMs').toFixed(0).padStart(6)} ms median from the click until the open panel, counting ${n}, has drawn its first cards (${figures(runs, 'listedMs')})`);
      console.log(`  longest task     ${longestOpen.toFixed(0).padStart(6)} ms worst while opening (target <= ${LONG_TASK_TARGET_MS} ms: ${verdict(longestOpen)}; runs ${figures(runs, 'longestOpen')})`);
      console.log(`  scroll to end    ${longestScroll.toFixed(0).padStart(6)} ms worst longest task (target <= ${LONG_TASK_TARGET_MS} ms: ${verdict(longestScroll)}; runs ${figures(runs, 'longestScroll')})`);
      console.log(`                   ${figures(runs, 'fps', 1)} frames/s, p95 frame ${figures(runs, 'p95', 1)} ms over ${figures(runs, 'frames')} frames`);
      console.log(`  list elements    ${String(worst(runs, 'nodes')).padStart(6)} at most`);
      if (TRACE) {
        for (const [index, run] of runs.entries()) {
          console.log(`  opening, run ${index + 1}:`);
          for (const line of formatBreakdown(run.openTrace)) console.log(line);
        }
      }
    } finally {
      await server.stop();
    }
  }
} finally {
  await browser.close();
  await assets.close();
}
if (missed) process.exitCode = 1;
