#!/usr/bin/env node
// The sidebar's project tree in Chromium with the real data server: 200 projects in 20 categories,
// served as the shell serves the web UI. Prints the longest task while the tree first renders, while
// a category is dragged from the top to the bottom (its preview moving every row below it), and
// while a project is dragged from the first category into the last. Target: no task over 50 ms.
// Figures swing with the machine's load: each is measured in several runs (--runs=N, default 3),
// each on a fresh copy of the seed, printing every run and the worst. With --trace, the first
// render and the drags are traced and the breakdown of their longest task printed.
// Run on demand: node bench/sidebar.mjs [--runs=N] [--trace]. Needs `make build`.
import { execFileSync } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { launchBrowser, startAssetServer } from '../tests/e2e/web/harness.mjs';
import { call, startServer } from './lib/server.mjs';
import { formatBreakdown, longestTaskBreakdown, TRACE_CATEGORIES } from './lib/trace-breakdown.mjs';

const CATEGORIES = 20;
const PROJECTS_PER_CATEGORY = 10;
const LONG_TASK_TARGET_MS = 50;
const DRAG_STEPS = 40;
const RUNS = Math.max(1, Number(process.argv.find((arg) => arg.startsWith('--runs='))?.slice('--runs='.length) ?? 3));
const TRACE = process.argv.includes('--trace');
// The user timing mark the page sets as the projects or categories arrive.
const TREE_DATA_MARK = 'bench-tree-data';

async function seedSidebar() {
  const folder = fs.mkdtempSync(path.join(os.tmpdir(), 'halvi-bench-sidebar-'));
  const dataDir = path.join(folder, 'data');
  const libraryDir = path.join(folder, 'library');
  const server = await startServer(dataDir, libraryDir);
  const post = (target, body) => call(server.port, target, { method: 'POST', body });
  const { workspaces } = await call(server.port, '/api/workspaces');
  const workspaceId = workspaces[0].id;
  for (let c = 0; c < CATEGORIES; c++) {
    const categoryId = (await post('/api/categories', { workspaceId, name: `Category ${c}`, parentId: null })).category.id;
    for (let p = 0; p < PROJECTS_PER_CATEGORY; p++) await post('/api/projects', { workspaceId, name: `Project ${c}.${p}`, categoryId });
  }
  await server.stop();
  return { folder, dataDir, libraryDir };
}

// In the page before its scripts: when the projects and categories arrived, every long task, and a
// bridge that only knows the data server.
function instrument() {
  const bench = { treeDataAt: [], longTasks: [] };
  window.__bench = bench;
  const pageFetch = window.fetch.bind(window);
  window.fetch = async (resource, options) => {
    const url = String(resource instanceof Request ? resource.url : resource);
    const response = await pageFetch(resource, options);
    if (/\/api\/(projects|categories)\?/.test(url)) {
      void response
        .clone()
        .arrayBuffer()
        .then(() => bench.treeDataAt.push(performance.mark('bench-tree-data').startTime));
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

const now = (page) => page.evaluate(() => performance.now());
const nextFrame = (page) => page.evaluate(() => new Promise((done) => requestAnimationFrame(() => requestAnimationFrame(done))));
// The rows done gliding to their places (their boxes count only then), a frame after the last
// change, and the long tasks' observer given its turn.
async function settled(page) {
  await page.waitForFunction(() => document.querySelector('[data-sidebar-tree]').getAnimations({ subtree: true }).length === 0, null, { timeout: 30_000 });
  await page.evaluate(() => new Promise((done) => requestAnimationFrame(() => setTimeout(done, 300))));
}
async function longestSince(page, since) {
  const tasks = await page.evaluate(() => window.__bench.longTasks);
  return Math.max(0, ...tasks.filter((task) => task.start + task.duration >= since).map((task) => task.duration));
}

// Pressed on the row's text, moved in steps (a drag starts only once the row fades), let go once
// the tree shows the drop where the pointer is (`landed`, run in the page with `arg`). A step onto
// another element brings only a dragenter; the drag moves on dragover, which the browser sends for
// a move within one element: so each step ends with a pixel more, as a hand's moves would. The
// tree follows in the next frame, which each step waits for, so a busy page is never let go of
// before it has seen the pointer's last place.
async function drag(page, source, targetY, landed, arg) {
  const from = await source.boundingBox();
  const x = from.x + 60;
  const y = from.y + from.height / 2;
  await page.mouse.move(x, y);
  await page.mouse.down();
  await page.mouse.move(x, y + 4);
  await page.waitForFunction(() => !!document.querySelector('[data-sidebar-tree] [style*="opacity"]'), null, { timeout: 10_000 });
  for (let step = 1; step <= DRAG_STEPS; step++) {
    const stepY = y + ((targetY - y) * step) / DRAG_STEPS;
    await page.mouse.move(x, stepY);
    await page.mouse.move(x, stepY + 1);
    await nextFrame(page);
  }
  await page.waitForFunction(landed, arg, { timeout: 30_000 });
  await page.mouse.up();
}

// The longest task of what the browser traced since `startTracing`, broken down; null unless tracing.
async function tracedLongest(browser, options) {
  return TRACE ? longestTaskBreakdown(JSON.parse(String(await browser.stopTracing())), options) : null;
}

async function measure(browser, origin, port) {
  // Tall enough that every row is laid out on screen, as in a long sidebar scrolled through.
  const context = await browser.newContext({ viewport: { width: 1200, height: 7000 } });
  await context.addInitScript(`window.__benchPort = ${port};`);
  await context.addInitScript(instrument);
  const page = await context.newPage();
  if (TRACE) await browser.startTracing(page, { categories: TRACE_CATEGORIES });
  await page.goto(`${origin}/`);
  const projectRows = CATEGORIES * PROJECTS_PER_CATEGORY;
  await page.waitForFunction((n) => document.querySelectorAll('[data-sidebar-project-id]').length >= n, projectRows, { timeout: 120_000 });
  await settled(page);
  const load = await longestSince(page, 0);
  const render = await longestSince(page, Math.max(...(await page.evaluate(() => window.__bench.treeDataAt))));
  const renderTrace = await tracedLongest(browser, { after: TREE_DATA_MARK });

  const categories = page.locator('[data-sidebar-category-id][data-top-level]');
  const lastBox = await categories.last().boundingBox();
  const draggedCategory = await categories.first().getAttribute('data-sidebar-category-id');
  if (TRACE) await browser.startTracing(page, { categories: TRACE_CATEGORIES });
  let since = await now(page);
  // Landed once the preview shows the dragged category last.
  const shownLast = (id) => [...document.querySelectorAll('[data-sidebar-category-id][data-top-level]')].at(-1)?.dataset.sidebarCategoryId === id;
  await drag(page, categories.first(), lastBox.y + lastBox.height / 2 + 8, shownLast, draggedCategory);
  await page.waitForFunction(() => document.querySelector('[data-sidebar-category-id][data-top-level]')?.textContent?.includes('Category 1'));
  await settled(page);
  const categoryDrag = await longestSince(page, since);
  const categoryTrace = await tracedLongest(browser);

  const firstProject = page.locator('[data-sidebar-project-id]').first();
  const movedId = await firstProject.getAttribute('data-sidebar-project-id');
  const lastProject = await page.locator('[data-sidebar-project-id]').last().boundingBox();
  if (TRACE) await browser.startTracing(page, { categories: TRACE_CATEGORIES });
  since = await now(page);
  // Landed once the drop line is drawn under the last project.
  const lineUnderLast = () => [...document.querySelectorAll('[data-sidebar-project-id]')].at(-1)?.getAttribute('data-drop-edge') === 'bottom';
  await drag(page, firstProject, lastProject.y + lastProject.height - 2, lineUnderLast);
  await page.waitForFunction((id) => document.querySelector('[data-sidebar-project-id]')?.getAttribute('data-sidebar-project-id') !== id, movedId);
  await settled(page);
  const projectDrag = await longestSince(page, since);
  const projectTrace = await tracedLongest(browser);
  const nodes = await page.evaluate(() => document.querySelectorAll('[data-sidebar-tree] *').length);
  await context.close();
  return { load, render, categoryDrag, projectDrag, nodes, renderTrace, categoryTrace, projectTrace };
}

const worst = (runs, key) => Math.max(...runs.map((run) => run[key]));
const figures = (runs, key) => runs.map((run) => run[key].toFixed(0)).join(', ');

const seed = await seedSidebar();
const assets = await startAssetServer();
const browser = await launchBrowser();
let missed = false;
try {
  const runs = [];
  for (let run = 0; run < RUNS; run++) {
    // A drag saves the orders it made, so each run starts from a copy of the seed as made.
    const copy = fs.mkdtempSync(path.join(os.tmpdir(), 'halvi-bench-sidebar-run-'));
    fs.cpSync(seed.folder, copy, { recursive: true });
    const server = await startServer(path.join(copy, 'data'), path.join(copy, 'library'), { HALVI_ALLOWED_ORIGINS: assets.origin });
    try {
      runs.push(await measure(browser, assets.origin, server.port));
    } finally {
      await server.stop();
      fs.rmSync(copy, { recursive: true, force: true });
    }
  }
  const verdict = (key) => {
    const ms = worst(runs, key);
    const met = ms <= LONG_TASK_TARGET_MS;
    missed ||= !met;
    const longest = ms ? `${ms.toFixed(0).padStart(5)} ms worst longest task` : 'no long task (none over 50 ms)';
    return `${longest} (target <= ${LONG_TASK_TARGET_MS} ms: ${met ? 'met' : 'MISSED'}; runs ${figures(runs, key)})`;
  };
  console.log(`sidebar of ${CATEGORIES * PROJECTS_PER_CATEGORY} projects in ${CATEGORIES} categories, Chromium, real data server, ${RUNS} runs`);
  console.log(`  first render     ${verdict('render')}, from the projects and categories' arrival`);
  console.log(`  whole page load  ${worst(runs, 'load').toFixed(0).padStart(5)} ms worst longest task (the app starting, not the sidebar's alone; runs ${figures(runs, 'load')})`);
  console.log(`  category drag    ${verdict('categoryDrag')}, top to bottom in ${DRAG_STEPS} moves`);
  console.log(`  project drag     ${verdict('projectDrag')}, first category to the last in ${DRAG_STEPS} moves`);
  console.log(`  tree             ${worst(runs, 'nodes')} elements`);
  console.log(`  load             ${execFileSync('uptime').toString().trim()}`);
  if (TRACE) {
    for (const [index, run] of runs.entries()) {
      console.log(`  run ${index + 1}, first render from the projects and categories' arrival:`);
      for (const line of formatBreakdown(run.renderTrace)) console.log(line);
      console.log(`  run ${index + 1}, category drag:`);
      for (const line of formatBreakdown(run.categoryTrace)) console.log(line);
      console.log(`  run ${index + 1}, project drag:`);
      for (const line of formatBreakdown(run.projectTrace)) console.log(line);
    }
  }
} finally {
  await browser.close();
  await assets.close();
  fs.rmSync(seed.folder, { recursive: true, force: true });
}
if (missed) process.exitCode = 1;
