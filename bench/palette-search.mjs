#!/usr/bin/env node
// The command palette's search in Chromium with the real data server, on the search benchmark's
// libraries of 10,000 and 100,000 captures and with its queries: each query is typed into the
// palette, and the time from the keystroke to the painted results is taken less the palette's
// 300 ms debounce; the data server's own share (request sent to answer read) is printed beside it.
// Needs `make build`. Run on demand: node bench/palette-search.mjs [sizes…]
// Seeds are shared with bench/server-search.mjs (halvi-bench-search-<n> in the temp folder).
import path from 'node:path';
import { launchBrowser, startAssetServer } from '../tests/e2e/web/harness.mjs';
import { Sqlite, indexReady, prng, sizesFromArgs, startServer, summary } from './lib/server.mjs';
import { queries, seed } from './lib/search-seed.mjs';

const SIZES = sizesFromArgs();
const DEBOUNCE_MS = 300;
const TARGET_P95_MS = { 100_000: 150 };

// In the page before its scripts: the bridge's port, when each keystroke reached the input, and
// when each search answer was read, with the ids it holds.
function instrument() {
  const bench = { typedAt: 0, answers: [] };
  window.__bench = bench;
  document.addEventListener('input', () => (bench.typedAt = performance.now()), true);
  const pageFetch = window.fetch.bind(window);
  window.fetch = async (resource, options) => {
    const url = String(resource instanceof Request ? resource.url : resource);
    const sentAt = performance.now();
    const response = await pageFetch(resource, options);
    if (/\/api\/captures\?.*query=/.test(url)) {
      // Noted as the page itself reads the answer, so the results it draws are never waiting on this.
      const query = new URL(url).searchParams.get('query');
      const read = response.text.bind(response);
      response.text = async () => {
        const text = await read();
        bench.answers.push({ query, sentAt, readAt: performance.now(), ids: JSON.parse(text).captures.map((c) => c.id) });
        return text;
      };
    }
    return response;
  };
  window.__HALVI_SHELL__ = {
    invoke: (command) => (command === 'get_api_port' ? Promise.resolve(window.__benchPort) : Promise.reject(`Command ${command} not found`)),
    listen: () => Promise.resolve(() => undefined),
    emit: () => Promise.resolve(),
  };
}

// In the page: waits for the answer to `query`, then for the palette to show exactly its results,
// and answers the time of the frame that paints them, with the keystroke's and the answer's times.
// The check runs in each animation frame, just before that frame's paint, so the first frame that
// finds the results is the one that shows them.
function renderedResults(query) {
  return new Promise((done, fail) => {
    const started = performance.now();
    const check = () => {
      const bench = window.__bench;
      const answer = bench.answers.find((a) => a.query === query);
      const shown = [...document.querySelectorAll('[data-result-id]')].map((item) => item.getAttribute('data-result-id'));
      const loading = document.querySelector('[data-palette-searching]') !== null;
      if (answer && !loading && shown.join() === answer.ids.join()) {
        done({ typedAt: bench.typedAt, sentAt: answer.sentAt, readAt: answer.readAt, paintedAt: performance.now(), found: shown.length });
      } else if (performance.now() - started > 30_000) fail(new Error(`no results for "${query}" after 30 s`));
      else requestAnimationFrame(check);
    };
    requestAnimationFrame(check);
  });
}

async function measure(browser, origin, n) {
  const { dataDir, libraryDir } = await seed(n);
  const db = new Sqlite(path.join(dataDir, 'halvi.db'), { readonly: true });
  const kinds = queries(prng(7), db);
  db.close();
  const server = await startServer(dataDir, libraryDir, { HALVI_ALLOWED_ORIGINS: origin });
  const rows = [];
  try {
    await indexReady(server.port);
    const context = await browser.newContext({ viewport: { width: 1300, height: 900 } });
    await context.addInitScript(`window.__benchPort = ${server.port};`);
    await context.addInitScript(instrument);
    const page = await context.newPage();
    await page.goto(`${origin}/?project=all`);
    await page.locator('.hv-main').waitFor({ timeout: 60_000 });
    await page.keyboard.press('Control+k');
    const input = page.getByPlaceholder('Jump to project, capture, or action...');
    await input.waitFor();
    for (const [name, , termLists] of kinds) {
      const times = [];
      const server = [];
      let found = 0;
      for (const terms of termLists) {
        const query = terms.join(' ');
        // From an empty palette, so a query typed twice in a row is searched again.
        await input.fill('');
        await page.locator('[data-result-id]').first().waitFor({ state: 'detached' });
        await page.evaluate(() => (window.__bench.answers = []));
        await input.fill(query);
        const r = await page.evaluate(renderedResults, query);
        times.push(r.paintedAt - r.typedAt - DEBOUNCE_MS);
        server.push(r.readAt - r.sentAt);
        found += r.found > 0 ? 1 : 0;
      }
      rows.push({ name, times, server, found: found / termLists.length });
    }
    await context.close();
  } finally {
    await server.stop();
  }
  return rows;
}

const assets = await startAssetServer();
const browser = await launchBrowser();
let missed = 0;
try {
  console.log('command palette search in Chromium, real data server: keystroke to painted results, less the 300 ms debounce');
  console.log(`${'captures'.padEnd(9)} ${'scenario'.padEnd(22)} ${'hits'.padStart(5)} ${'p50'.padStart(8)} ${'p95'.padStart(8)} ${'server p50'.padStart(10)} ${'server p95'.padStart(10)}`);
  for (const n of SIZES) {
    const rows = await measure(browser, assets.origin, n);
    const all = [];
    for (const { name, times, server, found } of rows) {
      all.push(...times);
      const t = summary(times);
      const s = summary(server);
      console.log(
        `${String(n).padEnd(9)} ${name.padEnd(22)} ${`${Math.round(found * 100)}%`.padStart(5)} ${t.p50.toFixed(1).padStart(8)} ${t.p95.toFixed(1).padStart(8)} ${s.p50.toFixed(1).padStart(10)} ${s.p95.toFixed(1).padStart(10)}`,
      );
    }
    const overall = summary(all);
    const target = TARGET_P95_MS[n];
    const ok = target === undefined || overall.p95 <= target;
    if (!ok) missed += 1;
    console.log(
      `${String(n).padEnd(9)} ${'every query'.padEnd(22)} ${''.padStart(5)} ${overall.p50.toFixed(1).padStart(8)} ${overall.p95.toFixed(1).padStart(8)}  ${target === undefined ? '' : `target p95 ≤ ${target} ms ${ok ? 'ok' : 'MISSED'}`}`,
    );
  }
} finally {
  await browser.close();
  await assets.close();
}
if (missed > 0) process.exitCode = 1;
