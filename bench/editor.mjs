#!/usr/bin/env node
// The note editor in Chromium with a note of about 200 KB: the time to load it (mount to the first
// frame showing it as far as the window reaches: the editor shows a long note a part at a time),
// the time to close it (unmount to the editor destroyed and the next frame drawn) and each
// keystroke's time typing into it (the key reaching the page to the next frame drawn, what a
// person feels). Load and typing each stand beside the same for a bare editable element holding the
// HTML the editor made (the browser's own share, which a busy machine inflates as much). Targets:
// load at most 300 ms (median of five), typing under 16 ms per keystroke at the 95th percentile.
// The key-to-frame time also holds the wait for the next frame, up to a frame interval however little
// the key cost, so beside it stands each keystroke's main-thread work from a Chromium trace of the
// same keys (the tasks from the keydown to the end of the frame showing it, without the waits
// between them): the typing target is met when that work fits in a frame.
// After a load, the idle callbacks that follow (the editor adds the rest of a long note, writes the
// starting note out and colours code when the page is idle) each stand as a task a key typed
// meanwhile waits behind: the longest is printed, and the time from mounting to the last of them.
// Prints figures; run on demand: node bench/editor.mjs
import { openInChromium } from './lib/chromium-page.mjs';
import { traceMainThread, workPerKeystroke } from './lib/main-thread-work.mjs';

const LOAD_LIMIT_MS = 300;
const KEYSTROKE_LIMIT_MS = 16;
const KEYSTROKES = 120;

const percentile = (values, p) => [...values].sort((a, b) => a - b)[Math.min(values.length - 1, Math.floor((values.length * p) / 100))];

const { browser, page } = await openInChromium('editor.page.tsx', { title: 'note editor' });
try {
  await page.waitForFunction(() => window.editorBench);
  const bytes = await page.evaluate(() => window.editorBench.bytes);

  // Typing in the middle of the note, one key at a time as a person types.
  const typeKeys = async () => {
    await page.locator('.hv-editor > p').nth(100).click();
    await page.keyboard.press('End');
    // The End key's own frame first, so that only the typed keys are counted.
    await page.evaluate(() => new Promise((resolve) => requestAnimationFrame(() => setTimeout(resolve))));
    await page.evaluate(() => (window.editorBench.keystrokes.length = 0));
    const trace = await traceMainThread(page);
    for (let i = 0; i < KEYSTROKES; i += 1) await page.keyboard.press(i % 12 === 11 ? 'Space' : 'a');
    await page.waitForFunction((count) => window.editorBench.keystrokes.length >= count, KEYSTROKES);
    const work = workPerKeystroke(await trace.stop());
    if (!work.length) throw new Error('the trace holds none of the typed keys');
    return { times: await page.evaluate(() => [...window.editorBench.keystrokes]), work };
  };

  const loads = [];
  const closes = [];
  for (let i = 0; i < 5; i += 1) {
    loads.push(await page.evaluate(() => window.editorBench.load()));
    closes.push(await page.evaluate(() => window.editorBench.close()));
  }
  const idleRuns = [];
  for (let i = 0; i < 3; i += 1) idleRuns.push(await page.evaluate(() => window.editorBench.idleAfterLoad()));
  await page.evaluate(() => window.editorBench.load());
  const { times, work } = await typeKeys();
  const typed = await page.evaluate(() => window.editorBench.written.last.includes('aaaaaaaaaaa'));
  const bareLoads = [];
  for (let i = 0; i < 5; i += 1) bareLoads.push(await page.evaluate(() => window.editorBench.bareLoad()));
  const { times: bareTimes, work: bareWork } = await typeKeys();

  const load = percentile(loads, 50);
  const close = percentile(closes, 50);
  const bareLoad = percentile(bareLoads, 50);
  const p95 = percentile(times, 95);
  const bareP95 = percentile(bareTimes, 95);
  const workP95 = percentile(work, 95);
  const ratio = (a, b) => (b > 0 ? `${(a / b).toFixed(1)}x` : '-');
  console.log(`note editor in Chromium, a note of ${(bytes / 1000).toFixed(0)} KB (target in brackets; baseline a bare editable element)`);
  console.log(`  load, median of 5 [<=${LOAD_LIMIT_MS} ms]: ${load.toFixed(1)} ms  baseline ${bareLoad.toFixed(1)} ms  (${ratio(load, bareLoad)})`);
  console.log(`  close, median of 5: ${close.toFixed(1)} ms`);
  const sum = (values) => values.reduce((a, b) => a + b, 0);
  console.log(
    `  idle work after a load, longest callback: ${idleRuns.map(({ runs }) => Math.max(0, ...runs).toFixed(1)).join(' / ')} ms  (${idleRuns.map(({ runs }) => `${runs.length} callbacks, ${sum(runs).toFixed(0)} ms`).join(' / ')})`,
  );
  console.log(`  mount to the end of that idle work: ${idleRuns.map(({ ms }) => ms.toFixed(0)).join(' / ')} ms`);
  console.log(
    `  keystroke work p95 [<${KEYSTROKE_LIMIT_MS} ms]: ${workP95.toFixed(1)} ms  baseline ${percentile(bareWork, 95).toFixed(1)} ms  (${ratio(workP95, percentile(bareWork, 95))}; median ${percentile(work, 50).toFixed(1)}, ${work.length} keys traced)`,
  );
  console.log(
    `  key to frame p95: ${p95.toFixed(1)} ms  baseline ${bareP95.toFixed(1)} ms  (${ratio(p95, bareP95)}; median ${percentile(times, 50).toFixed(1)}, ${times.length} keys)`,
  );
  const missed = [load > LOAD_LIMIT_MS && 'load', !(workP95 < KEYSTROKE_LIMIT_MS) && 'typing', !typed && 'the typed text never reached the Markdown'].filter(Boolean);
  console.log(missed.length ? `  missed: ${missed.join(', ')}` : '  every target met');
  if (missed.length) process.exitCode = 1;
} finally {
  await browser.close();
}
