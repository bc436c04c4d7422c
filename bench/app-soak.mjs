#!/usr/bin/env node
// Memory over long use. The real application under an Xvfb of its own runs two sessions, each after
// a warm-up: 600 open-and-close cycles of note details, then a mixed session of the same length
// (details of every kind: note, link with its embedded page from a loopback server, image, PDF;
// project and view switches, palette searches, board scrolls, the quick-capture window). Every 150
// steps, after a pause, it prints each process's PSS and the main web process's private dirty
// memory; at the end the web process's growth in both against its size after the warm-up, with the
// target. WebKit gives the page no size of its JavaScript heap, so the same flows (but the
// quick-capture window, which only the shell has) run again in Chromium, which prints the page's
// heap after a collection.
// Needs `make build`. Run on demand: node bench/app-soak.mjs [steps] (SOAK_APP=0 or SOAK_CHROMIUM=0
// skips one, SOAK_WARM_UP=n sets the warm-up's length)
import { execFileSync } from 'node:child_process';
import fs from 'node:fs';
import path from 'node:path';
import { TINY_PNG } from '../tests/e2e/common.mjs';
import { bluePdf, childPids, sleep, startLoopbackServer, temporaryFolder, waitFor } from '../tests/e2e/shell/harness.mjs';
import { startApplication } from '../tests/e2e/shell/webdriver.mjs';
import { installTestBridge, startAppRig, stopAppRig } from '../tests/e2e/web/harness.mjs';
import { applicationPid, quitApplication } from './lib/app.mjs';
import { startXvfb } from './lib/xvfb.mjs';

const STEPS = Number(process.argv[2] ?? 600);
const WARM_UP = Number(process.env.SOAK_WARM_UP ?? 40);
const REPORT_EVERY = 150;
// Before each reading: long enough for the collector and the allocator to give back what they will
// (the shell's web-process module releases within 7 s of the page's last request or address change).
const PAUSE_MS = 8_000;
const TARGET_GROWTH = 0.05;
const NOTES = 40;

// ---- the seed, the same in both browsers ----

function noteText(i) {
  return [
    `# Heading ${i}`,
    'Some text **bold** and _it_, a [link](https://example.com/' + i + ').',
    '- one\n- two\n  - nested',
    '1. first\n2. second',
    '- [ ] a task\n- [x] done',
    '```js\nconst x = ' + i + ';\nfunction f(a) {\n  return a * 2;\n}\n```',
    `> [!NOTE]\n> A callout ${i}`,
    '## Sub',
    `More words here ${'lorem ipsum '.repeat(30)}`,
  ].join('\n\n');
}

async function seed(call, folder, pagesOrigin) {
  const { workspaces } = await call('GET', '/api/workspaces');
  const workspaceId = workspaces[0].id;
  const project = async (name) => (await call('POST', '/api/projects', { workspaceId, name })).project.id;
  const notesProject = await project('Notes');
  const otherProject = await project('Reading');
  const add = async (body) => (await call('POST', '/api/captures', { workspaceId, status: 'ready', ...body })).capture.id;
  const notes = [];
  for (let i = 0; i < NOTES; i++) notes.push(await add({ projectId: notesProject, title: `Note ${i}`, notes: noteText(i) }));
  const links = [];
  for (let i = 0; i < 4; i++) links.push(await add({ projectId: notesProject, title: `Page ${i}`, url: `${pagesOrigin}/page-${i}.html` }));
  const file = (name, bytes) => {
    const at = path.join(folder, name);
    fs.writeFileSync(at, bytes);
    return at;
  };
  const images = [];
  const pdfs = [];
  for (let i = 0; i < 4; i++) {
    images.push(await add({ projectId: notesProject, sourceFilePath: file(`picture-${i}.png`, TINY_PNG) }));
    pdfs.push(await add({ projectId: notesProject, sourceFilePath: file(`paper-${i}.pdf`, bluePdf()) }));
  }
  const reading = [];
  for (let i = 0; i < 12; i++) reading.push(await add({ projectId: otherProject, title: `Reading ${i}`, notes: noteText(100 + i) }));
  const onBoard = [...notes, ...links, ...images, ...pdfs];
  await call('PUT', '/api/board-positions', {
    assignments: [
      ...onBoard.map((id, i) => ({ type: 'capture', id, column: i % 4, fi: 'a' + String(i).padStart(3, '0') + '1' })),
      ...reading.map((id, i) => ({ type: 'capture', id, column: i % 3, fi: 'a' + String(i).padStart(3, '0') + '1' })),
    ],
  });
  return { workspaceId, projects: [notesProject, otherProject], firstCard: [notes[0], reading[0]], notes, links, images, pdfs };
}

// A page of the embedded kind: a little text and a picture, as a link's page would be.
const pageRoutes = Object.fromEntries(
  [0, 1, 2, 3].map((i) => [
    `/page-${i}.html`,
    { type: 'text/html', body: `<!doctype html><title>Page ${i}</title><h1>Page ${i}</h1><p>${'words '.repeat(400)}</p>` },
  ]),
);

// ---- the flows, as scripts run in the page (WebDriver's execute and Playwright's evaluate) ----

const NAVIGATE = `const u = new URL(location.href);
  for (const [k, v] of Object.entries(arguments[0])) v === null ? u.searchParams.delete(k) : u.searchParams.set(k, v);
  history.pushState(history.state, "", u);
  dispatchEvent(new PopStateEvent("popstate", { state: history.state }));`;
const ESCAPE = `(document.activeElement ?? document).dispatchEvent(new KeyboardEvent("keydown", { key: "Escape", bubbles: true }));`;

function flows(page, world) {
  const waitIn = (script, args, what) => waitFor(() => page.run(script, args), { timeout: 30_000, interval: 20, what });
  const navigate = (params) => page.run(NAVIGATE, [params]);

  async function detail(id, ready) {
    await navigate({ capture: id });
    await waitIn(`return !!document.querySelector("[data-detail-phase=open] " + arguments[0])`, [ready], `the detail of ${id} (${ready})`);
    await page.run(`document.activeElement?.blur?.(); document.dispatchEvent(new KeyboardEvent("keydown", { key: "Escape", bubbles: true }));`);
    await waitIn(`return !document.querySelector("[data-detail-phase]")`, [], 'the detail to close');
  }

  let n = 0;
  const next = (list) => list[n++ % list.length];
  const note = () => detail(next(world.notes), '.ProseMirror');
  const link = () => detail(next(world.links), '[data-embedded-page-placeholder]');
  const image = () => detail(next(world.images), 'img');
  const pdf = () => detail(next(world.pdfs), '[data-detail-overlay-panel]');

  let project = 0;
  async function switchProject() {
    project = 1 - project;
    await navigate({ project: world.projects[project], view: 'board', capture: null });
    await waitIn(`return !!document.querySelector('[data-card-id="' + arguments[0] + '"]')`, [world.firstCard[project]], 'the project board');
  }
  async function switchView() {
    await navigate({ view: 'feed' });
    await waitIn(`return !!document.querySelector("[data-feed-layout]")`, [], 'the feed');
    await navigate({ view: 'board' });
    await waitIn(`return !!document.querySelector("[data-board-scroll] [data-card-id]")`, [], 'the board');
  }
  let term = 0;
  async function paletteSearch() {
    const query = ['lorem', 'Heading', 'callout', 'Reading', 'nested'][term++ % 5];
    await page.run(`dispatchEvent(new KeyboardEvent("keydown", { key: "k", ctrlKey: true, bubbles: true }));`);
    await waitIn(`return !!document.querySelector(".hv-command-overlay:not([data-closing]) .hv-palette-input")`, [], 'the palette');
    await page.run(`const input = document.querySelector(".hv-palette-input"); input.focus();
      Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, "value").set.call(input, arguments[0]);
      input.dispatchEvent(new Event("input", { bubbles: true }));`, [query]);
    await waitIn(`return !!document.querySelector("[data-result-id]")`, [], `results for ${query}`);
    await page.run(ESCAPE);
    await waitIn(`return !document.querySelector(".hv-command-overlay:not([data-closing])")`, [], 'the palette to close');
  }
  async function scrollBoard() {
    await page.run(`return new Promise((done) => {
      const area = document.querySelector("[data-board-scroll]");
      let frame = 0;
      const step = () => {
        frame += 1;
        area.scrollTop = frame < 30 ? frame * 40 : (60 - frame) * 40;
        if (frame < 60) requestAnimationFrame(step); else done();
      };
      requestAnimationFrame(step);
    });`);
  }
  // Details open from the notes' board, the one they lie on; the other project's board comes and goes between.
  const mixed = [note, link, paletteSearch, image, scrollBoard, note, pdf, switchView, switchProject, switchProject];
  if (page.quickCapture) mixed.push(page.quickCapture);
  let m = 0;
  return { note, mixed: () => mixed[m++ % mixed.length]() };
}

// ---- the readings ----

function descendants(pid) {
  const all = [pid];
  for (let i = 0; i < all.length; i++) all.push(...childPids(all[i]));
  return all;
}

// PSS in MB by process name; the web processes apart, the main window's first (the largest). PSS
// shares a library's pages among every process that maps it, so it moves when other WebKit
// processes on the machine start or end. The main web process's private dirty memory (what it
// wrote itself: its heaps, buffers and copied data pages) does not, and is printed beside it; its
// clean private pages are library pages no other process happens to map at the moment.
function memoryByProcess(root) {
  const rows = [];
  for (const pid of descendants(root)) {
    try {
      const rollup = fs.readFileSync(`/proc/${pid}/smaps_rollup`, 'utf8');
      const field = (name) => Number(new RegExp(`^${name}:\\s+(\\d+)`, 'm').exec(rollup)[1]) / 1024;
      rows.push({ name: fs.readFileSync(`/proc/${pid}/comm`, 'utf8').trim(), pss: field('Pss'), privateDirty: field('Private_Dirty') });
    } catch {
      // gone already
    }
  }
  const out = {};
  const web = rows.filter((r) => r.name === 'WebKitWebProces').sort((a, b) => b.pss - a.pss);
  for (const r of rows.filter((r) => r.name !== 'WebKitWebProces')) out[r.name] = (out[r.name] ?? 0) + r.pss;
  web.forEach((r, i) => (out[i === 0 ? 'web' : `web ${i + 1}`] = r.pss));
  if (web.length > 0) out['web private dirty'] = web[0].privateDirty;
  return out;
}

const format = (reading) =>
  Object.entries(reading)
    .map(([name, value]) => `${name} ${Number.isInteger(value) ? value : value.toFixed(1)}`)
    .join(', ');

async function session(label, page, step, read) {
  for (let i = 0; i < WARM_UP; i++) await step();
  await sleep(PAUSE_MS);
  const base = await read();
  console.log(`${label}: after a warm-up of ${WARM_UP}: ${format(base)}`);
  let last = base;
  for (let done = 0; done < STEPS; ) {
    const batch = Math.min(REPORT_EVERY, STEPS - done);
    for (let i = 0; i < batch; i++) await step();
    done += batch;
    await sleep(PAUSE_MS);
    last = await read();
    console.log(`${label}: after ${done}: ${format(last)}`);
  }
  return { base, last };
}

function verdict(label, key, { base, last }) {
  const growth = (last[key] - base[key]) / base[key];
  const ok = growth <= TARGET_GROWTH;
  console.log(
    `${label}: ${key} ${base[key].toFixed(1)} → ${last[key].toFixed(1)} MB over ${STEPS}: ${(growth * 100).toFixed(1)} % (target ≤ ${TARGET_GROWTH * 100} %) ${ok ? 'ok' : 'OVER'}`,
  );
}

// ---- the real application ----

function quickCaptureShown(pid) {
  try {
    return execFileSync('xdotool', ['search', '--all', '--onlyvisible', '--pid', String(pid), '--name', '^Quick Capture$'], { encoding: 'utf8' }).trim() !== '';
  } catch {
    return false; // xdotool fails when nothing matches
  }
}

async function realApplication() {
  const xvfb = await startXvfb();
  process.env.DISPLAY = xvfb.display;
  const home = temporaryFolder('halvi-soak-');
  const loopback = await startLoopbackServer(pageRoutes);
  const { driver, session: wd, api } = await startApplication({ home: home.path });
  try {
    const call = async (method, route, body) =>
      (await fetch(api + route, { method, headers: { 'content-type': 'application/json' }, body: body && JSON.stringify(body) })).json();
    const world = await seed(call, home.path, loopback.origin);
    await wd.openBoard(world.projects[0]);
    await waitFor(() => wd.execute('return !!document.querySelector("[data-card-id]")'), { timeout: 30_000, what: 'the board' });
    const app = applicationPid(driver);
    const page = {
      run: (script, args = []) => wd.execute(script, args),
      async quickCapture() {
        // Its shortcut, as a user opens it: the first press builds the window, which shows itself once loaded.
        execFileSync('xdotool', ['key', 'ctrl+shift+space']);
        await waitFor(() => quickCaptureShown(app), { timeout: 30_000, what: 'the quick-capture window' });
        await wd.invoke('close_quick_capture');
        await waitFor(() => !quickCaptureShown(app), { what: 'the quick-capture window to close' });
      },
    };
    const { note, mixed } = flows(page, world);
    // With the editors the page still holds: made for details since closed and not yet collected.
    const read = async () => ({ ...memoryByProcess(app), 'editors held': await wd.execute('return window.__halviEditors.uncollected') });
    const notes = await session('app, note details', page, note, read);
    verdict('app, note details', 'web', notes);
    verdict('app, note details', 'web private dirty', notes);
    const mixedSession = await session('app, mixed session', page, mixed, read);
    verdict('app, mixed session', 'web', mixedSession);
    verdict('app, mixed session', 'web private dirty', mixedSession);
  } finally {
    await quitApplication(driver, wd);
    await loopback.close();
    xvfb.stop();
    home.remove();
  }
}

// ---- the same flows in Chromium, for the JavaScript heap ----

async function chromium() {
  const rig = await startAppRig();
  const folder = temporaryFolder('halvi-soak-');
  const loopback = await startLoopbackServer(pageRoutes);
  try {
    const world = await seed(rig.call, folder.path, loopback.origin);
    const context = await rig.browser.newContext({ viewport: { width: 1280, height: 800 } });
    await installTestBridge(context, { apiPort: rig.dataServer.port, commands: {} });
    const tab = await context.newPage();
    await tab.goto(`${rig.assets.origin}/?project=${world.projects[0]}`);
    await tab.locator('[data-card-id]').first().waitFor({ timeout: 30_000 });
    const cdp = await context.newCDPSession(tab);
    const page = { run: (script, args = []) => tab.evaluate(`(function () { ${script} }).apply(null, ${JSON.stringify(args)})`) };
    const read = async () => {
      await cdp.send('HeapProfiler.collectGarbage');
      const { usedSize } = await cdp.send('Runtime.getHeapUsage');
      return { 'JS heap': usedSize / 1024 / 1024 };
    };
    const { note, mixed } = flows(page, world);
    verdict('Chromium, note details', 'JS heap', await session('Chromium, note details', page, note, read));
    verdict('Chromium, mixed session', 'JS heap', await session('Chromium, mixed session', page, mixed, read));
    await context.close();
  } finally {
    await loopback.close();
    await stopAppRig(rig);
    folder.remove();
  }
}

if (process.env.SOAK_APP !== '0') await realApplication();
if (process.env.SOAK_CHROMIUM !== '0') await chromium();
