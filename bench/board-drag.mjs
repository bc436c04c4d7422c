#!/usr/bin/env node
// A card dragged across a board of 1,000 captures with 100 groups in 4 columns, in Chromium with
// the real data server, served as the shell serves the web UI. Prints how many React commits the
// drag caused after it started (none means no card re-rendered) and the time the page spent in
// the drag's event and frame handlers per target change (p50, p95, max; the aim is p95 ≤ 4 ms).
// Run on demand: node bench/board-drag.mjs. Needs `make build`.
import { dataServerApi, launchBrowser, newTestPage, startAssetServer, startDataServer } from '../tests/e2e/web/harness.mjs';

const CAPTURES = 1_000;
const GROUPS = 100;
const COLUMNS = 4;
const TARGET_P95_MS = 4;
// The drag must pass over at least this many drop targets for the figures to speak for a real drag.
const MIN_TARGET_CHANGES = 30;

// Before the page's scripts: count React commits, and time every drag event handler and every
// animation-frame callback that runs while a drag is on.
function instrument() {
  const bench = { commits: 0, handlerMs: [], dragging: false };
  window.__bench = bench;
  window.__REACT_DEVTOOLS_GLOBAL_HOOK__ = {
    supportsFiber: true,
    renderers: new Map(),
    inject: () => 1,
    onCommitFiberRoot: () => void (bench.commits += 1),
    onCommitFiberUnmount: () => undefined,
    onPostCommitFiberRoot: () => undefined,
    checkDCE: () => undefined,
  };
  const timed = (handler) =>
    function (...args) {
      if (!bench.dragging) return handler.apply(this, args);
      const start = performance.now();
      try {
        return handler.apply(this, args);
      } finally {
        bench.handlerMs.push(performance.now() - start);
      }
    };
  // The same wrapper for the same listener, so that removing it still works.
  const wrappers = new WeakMap();
  const wrapped = (type, listener) => {
    if (!/^drag/.test(type) || typeof listener !== 'function') return listener;
    if (!wrappers.has(listener)) wrappers.set(listener, timed(listener));
    return wrappers.get(listener);
  };
  const add = EventTarget.prototype.addEventListener;
  const remove = EventTarget.prototype.removeEventListener;
  EventTarget.prototype.addEventListener = function (type, listener, options) {
    return add.call(this, type, wrapped(type, listener), options);
  };
  EventTarget.prototype.removeEventListener = function (type, listener, options) {
    return remove.call(this, type, wrapped(type, listener), options);
  };
  const frame = window.requestAnimationFrame.bind(window);
  window.requestAnimationFrame = (callback) => frame(timed(callback));
}

const assets = await startAssetServer();
const dataServer = await startDataServer({ allowedOrigins: [assets.origin] });
const { call } = dataServerApi(dataServer.port);
const browser = await launchBrowser();
try {
  const workspaceId = (await call('GET', '/api/workspaces')).workspaces[0].id;
  const projectId = (await call('POST', '/api/projects', { workspaceId, name: 'Drag bench' })).project.id;
  const ids = [];
  for (let i = 0; i < CAPTURES; i++) {
    const notes = i % 3 === 0 ? `A note with some words, number ${i}.` : '';
    ids.push((await call('POST', '/api/captures', { workspaceId, projectId, title: `Capture ${i}`, notes, status: 'ready' })).capture.id);
  }
  // The first 200 captures make 100 groups of two; the rest stand alone.
  const items = [];
  for (let g = 0; g < GROUPS; g++) {
    const group = (await call('POST', '/api/groups', { workspaceId, projectId, captureIds: [ids[2 * g], ids[2 * g + 1]] })).group;
    items.push({ type: 'group', id: group.id });
  }
  for (const id of ids.slice(2 * GROUPS)) items.push({ type: 'capture', id });
  const perColumn = new Array(COLUMNS).fill(0);
  const assignments = items.map((item, index) => {
    const column = index % COLUMNS;
    const slot = ++perColumn[column];
    return { ...item, column, fi: `b${String(slot).padStart(4, '0')}1` };
  });
  await call('PUT', '/api/board-positions', { assignments });
  await call('PUT', '/api/board-layout', { workspaceId, projectId, columnCount: COLUMNS, columnNames: [] });

  const { context, page } = await newTestPage(browser, { apiPort: dataServer.port, viewport: { width: 1400, height: 900 } });
  await context.addInitScript(instrument);
  await context.addInitScript(
    ([workspace, project]) => {
      localStorage.setItem(`halvi.last-project.${workspace}`, project);
      localStorage.setItem(`halvi.last-view.${workspace}`, JSON.stringify({ view: 'board', feedLayout: 'timeline', status: 'all' }));
    },
    [workspaceId, projectId],
  );
  await page.goto(`${assets.origin}/?project=${projectId}`);
  // The columns hold only the cards near their view: the board is loaded once their counts add up.
  await page.waitForFunction(
    (n) => [...document.querySelectorAll('[data-column-count]')].reduce((sum, count) => sum + Number(count.textContent), 0) >= n,
    items.length,
    { timeout: 180_000 },
  );
  await page.waitForTimeout(1000);

  // Pick up the group at the top of column 0 by its header and wander down column 1 and back
  // through column 2, over cards, their edges and their middles.
  const source = page.locator('.hv-board-slot[data-column-index="0"] .hv-group-header').first();
  const box = await source.boundingBox();
  await page.mouse.move(box.x + box.width / 2, box.y + box.height / 2);
  await page.mouse.down();
  await page.mouse.move(box.x + box.width / 2 + 6, box.y + 26, { steps: 3 });
  await page.mouse.move(box.x + box.width / 2 + 40, box.y + 60, { steps: 6 });
  await page.waitForFunction(() => document.querySelector('[data-board-dragging]') !== null);
  await page.waitForTimeout(300);
  await page.evaluate(() => {
    window.__bench.commits = 0;
    window.__bench.handlerMs = [];
    window.__bench.dragging = true;
  });
  const changes = [];
  const columnX = async (index) => {
    const column = await page.locator(`.hv-board-slot[data-column-index="${index}"]`).boundingBox();
    return column.x + column.width / 2;
  };
  // What the pointer is over, as the page shows it: the placeholder's place, the card marked for a
  // merge and the column marked as hovered. Each change of it is one change of drop target.
  const seen = async () =>
    page.evaluate(() => {
      const gap = document.querySelector('.hv-board-drop-placeholder');
      const place = gap ? `${gap.previousElementSibling?.getAttribute('data-card-wrapper-id')}|${gap.nextElementSibling?.getAttribute('data-card-wrapper-id')}` : '';
      const merge = document.querySelector('[data-is-merge-target="true"]')?.closest('[data-card-wrapper-id]')?.getAttribute('data-card-wrapper-id') ?? '';
      const column = document.querySelector('[data-is-over="true"]')?.getAttribute('data-column-index') ?? '';
      return `${place} ${merge} ${column}`;
    });
  // Down column 1, up column 2, down column 3 and up column 1, in steps smaller than a card's edge band.
  for (const [column, downwards] of [[1, true], [2, false], [3, true], [1, false]]) {
    const x = await columnX(column);
    for (let step = 0; step < 60; step++) {
      // Clear of the edges, where auto-scroll would move the cards.
      const y = downwards ? 220 + step * 8 : 700 - step * 8;
      await page.mouse.move(x, y, { steps: 2 });
      changes.push(await seen());
    }
  }
  const { commits, handlerMs } = await page.evaluate(() => {
    window.__bench.dragging = false;
    return window.__bench;
  });
  await page.mouse.up();
  await context.close();

  const targetChanges = changes.filter((value, index) => index === 0 || value !== changes[index - 1]).length;
  const sorted = [...handlerMs].sort((a, b) => a - b);
  const at = (share) => sorted[Math.min(sorted.length - 1, Math.floor(sorted.length * share))] ?? 0;
  console.log(`board of ${CAPTURES} captures, ${GROUPS} groups, ${COLUMNS} columns`);
  console.log(`drop target changes seen:     ${targetChanges} (at least ${MIN_TARGET_CHANGES} wanted${targetChanges < MIN_TARGET_CHANGES ? ': TOO FEW' : ''})`);
  console.log(`React commits during the drag: ${commits} (0 means no card re-rendered)`);
  console.log(`drag handler calls:           ${handlerMs.length}`);
  console.log(`handler time p50/p95/max:     ${at(0.5).toFixed(2)} / ${at(0.95).toFixed(2)} / ${(sorted.at(-1) ?? 0).toFixed(2)} ms (aim p95 ≤ ${TARGET_P95_MS} ms)`);
} finally {
  await browser.close();
  await dataServer.stop();
  await assets.close();
}
