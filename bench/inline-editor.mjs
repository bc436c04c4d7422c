#!/usr/bin/env node
// Typing into a card edited in place on a board of 1,000 captures, in Chromium with the real data
// server: 100 characters at 20 a second. Prints the saves sent (target at most 3) and how often a
// column's card list rendered while typing (target: not once per keystroke; only the saves' copies
// into the loaded captures may render them), beside the keystrokes' longest task.
// Run on demand: node bench/inline-editor.mjs [sizes…]. Needs `make build`.
import { launchBrowser, startAssetServer } from '../tests/e2e/web/harness.mjs';
import { seedBoard } from './lib/board-seed.mjs';
import { sizesFromArgs, startServer } from './lib/server.mjs';

const SIZES = sizesFromArgs([1_000]);
const CHARACTERS = 100;
const KEY_INTERVAL_MS = 50;
const TARGETS = { saves: 3 };

// In the page before its scripts: the shell's bridge, and a counter of column renders taken from
// React's commits through the developer-tools hook (a production build keeps no component names, so
// a column is the component right above a board column's element).
function instrument() {
  window.__HALVI_SHELL__ = {
    invoke: (command) => (command === 'get_api_port' ? Promise.resolve(window.__benchPort) : Promise.reject(`Command ${command} not found`)),
    listen: () => Promise.resolve(() => undefined),
    emit: () => Promise.resolve(),
  };
  const PERFORMED_WORK = 1;
  const bench = { columnRenders: 0, commits: 0, longTasks: [] };
  window.__bench = bench;
  let lastColumns = new Set();
  const columnsOf = (root) => {
    const found = new Set();
    const walk = (fiber) => {
      for (let node = fiber; node; node = node.sibling) {
        if (node.tag === 5 && node.stateNode?.classList?.contains('hv-board-slot')) {
          let owner = node.return;
          while (owner && owner.tag !== 0 && owner.tag !== 15) owner = owner.return;
          if (owner) found.add(owner);
          continue;
        }
        if (node.child) walk(node.child);
      }
    };
    walk(root.current);
    return found;
  };
  window.__REACT_DEVTOOLS_GLOBAL_HOOK__ = {
    supportsFiber: true,
    renderers: new Map(),
    inject: () => 1,
    checkDCE: () => undefined,
    onScheduleFiberRoot: () => undefined,
    onCommitFiberUnmount: () => undefined,
    onPostCommitFiberRoot: () => undefined,
    onCommitFiberRoot(_id, root) {
      if (!bench.counting) return;
      bench.commits += 1;
      const columns = columnsOf(root);
      // A column fiber that was cloned for this commit and ran its function rendered.
      for (const fiber of columns) if (!lastColumns.has(fiber) && fiber.flags & PERFORMED_WORK) bench.columnRenders += 1;
      lastColumns = columns;
    },
  };
  window.__startCounting = () => {
    bench.counting = true;
    lastColumns = new Set();
  };
  new PerformanceObserver((list) => {
    for (const entry of list.getEntries()) bench.longTasks.push(entry.duration);
  }).observe({ type: 'longtask', buffered: true });
}

async function measure(browser, origin, port, projectId, n) {
  const context = await browser.newContext({ viewport: { width: 1400, height: 900 } });
  await context.addInitScript(`window.__benchPort = ${port};`);
  await context.addInitScript(instrument);
  const page = await context.newPage();
  const saves = [];
  page.on('request', (request) => {
    if (request.method() === 'PATCH' && /\/api\/captures\/[^/?]+$/.test(new URL(request.url()).pathname)) {
      const body = JSON.parse(request.postData() ?? '{}');
      if ('title' in body || 'notes' in body) saves.push(body);
    }
  });
  await page.goto(`${origin}/?project=${projectId}`);
  await page.waitForFunction((count) => document.querySelectorAll('.hv-board-card').length >= count, n, { timeout: 180_000 });
  // The first short note of the first column: a text card, which edits on a click.
  const note = page.locator('.hv-board-card:has([data-card-kind="text"])').first();
  await note.click();
  const editor = page.locator('[aria-label="Capture editor"]');
  await page.waitForFunction(() => document.activeElement?.getAttribute('aria-label') === 'Capture editor', null, { timeout: 30_000 });
  await page.keyboard.press('End');
  await page.evaluate(() => {
    window.__bench.longTasks.length = 0;
    window.__startCounting();
  });
  const typedAt = Date.now();
  for (let i = 0; i < CHARACTERS; i++) {
    await page.keyboard.type(String.fromCharCode(97 + (i % 26)));
    const next = typedAt + (i + 1) * KEY_INTERVAL_MS;
    const wait = next - Date.now();
    if (wait > 0) await page.waitForTimeout(wait);
  }
  const typingMs = Date.now() - typedAt;
  // The last save goes a second after the last key.
  await page.waitForTimeout(1_500);
  const { columnRenders, commits, longTasks } = await page.evaluate(() => window.__bench);
  const title = await editor.locator('> :first-child').innerText();
  await context.close();
  return { saves: saves.length, lastSaveTitle: saves.at(-1)?.title, title, columnRenders, commits, typingMs, longest: Math.max(0, ...longTasks) };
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
      const savesMet = r.saves <= TARGETS.saves && r.lastSaveTitle === r.title;
      const rendersMet = r.columnRenders < CHARACTERS && r.columnRenders <= r.saves * 4;
      missed ||= !savesMet || !rendersMet;
      console.log(`inline editor on a board of ${n} captures, ${CHARACTERS} characters typed in ${(r.typingMs / 1000).toFixed(1)} s, Chromium, real data server`);
      console.log(`  saves sent        ${String(r.saves).padStart(5)} (target <= ${TARGETS.saves}, the last with the typed text: ${savesMet ? 'met' : 'MISSED'})`);
      console.log(`  column renders    ${String(r.columnRenders).padStart(5)} over ${r.commits} commits, ${(r.columnRenders / CHARACTERS).toFixed(2)} per keystroke (target: only the saves', 4 columns each: ${rendersMet ? 'met' : 'MISSED'})`);
      console.log(`  longest task      ${r.longest.toFixed(0).padStart(5)} ms while typing`);
    } finally {
      await server.stop();
    }
  }
} finally {
  await browser.close();
  await assets.close();
}
if (missed) process.exitCode = 1;
