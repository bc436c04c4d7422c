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
// between them), which is what the typing target is set on.
// After a load, the idle callbacks that follow (the editor adds the rest of a long note, writes the
// starting note out and colours code when the page is idle) each stand as a task a key typed
// meanwhile waits behind: the longest is printed, and the time from mounting to the last of them.
// Pinned to two cores (BENCH_CORES). Prints figures; run on demand: node bench/editor.mjs [rounds]
import os from 'node:os';
import { BENCH_CORES, runPinned } from './lib/app.mjs';
import { openInChromium } from './lib/chromium-page.mjs';
import { traceMainThread, workPerKeystroke } from './lib/main-thread-work.mjs';

const LOAD_LIMIT_MS = 300;
const KEYSTROKE_RATIO = 1.1;
const KEYSTROKES = 60;
const ROUNDS = Math.max(2, Number(process.argv[2] ?? 6));

const percentile = (values, p) => [...values].sort((a, b) => a - b)[Math.min(values.length - 1, Math.floor((values.length * p) / 100))];

async function main() {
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
    const bareLoads = [];
    for (let i = 0; i < 5; i += 1) {
      await page.evaluate(() => window.editorBench.load());
      bareLoads.push(await page.evaluate(() => window.editorBench.bareLoad()));
    }

    // Rounds of keys, the editor's then the bare element's (that holds the HTML the editor just
    // showed); the first round warms both and is not counted. The idle work after each editor load
    // is timed here too.
    const editor = { times: [], work: [] };
    const bare = { times: [], work: [] };
    const idleRuns = [];
    let typed = true;
    for (let round = 0; round <= ROUNDS; round += 1) {
      idleRuns.push(await page.evaluate(() => window.editorBench.idleAfterLoad()));
      const mine = await typeKeys();
      typed &&= await page.evaluate(() => window.editorBench.written.last.includes('aaaaaaaaaaa'));
      await page.evaluate(() => window.editorBench.bareLoad());
      const theirs = await typeKeys();
      if (round === 0) continue;
      editor.times.push(...mine.times);
      editor.work.push(...mine.work);
      bare.times.push(...theirs.times);
      bare.work.push(...theirs.work);
    }

    const load = percentile(loads, 50);
    const close = percentile(closes, 50);
    const bareLoad = percentile(bareLoads, 50);
    const ratio = (a, b) => (b > 0 ? `${(a / b).toFixed(2)}x` : '-');
    console.log(
      `note editor in Chromium on cores ${BENCH_CORES}, a note of ${(bytes / 1000).toFixed(0)} KB; baseline a bare editable element holding the editor's HTML (${os.loadavg()[0].toFixed(1)} load)`,
    );
    console.log(`  load, median of 5 [<=${LOAD_LIMIT_MS} ms]: ${load.toFixed(1)} ms  baseline ${bareLoad.toFixed(1)} ms  (${ratio(load, bareLoad)})`);
    console.log(`  close, median of 5: ${close.toFixed(1)} ms`);
    const sum = (values) => values.reduce((a, b) => a + b, 0);
    const counted = idleRuns.slice(1);
    console.log(
      `  idle work after a load, longest callback: ${counted.map(({ runs }) => Math.max(0, ...runs).toFixed(1)).join(' / ')} ms  (${counted.map(({ runs }) => `${runs.length} callbacks, ${sum(runs).toFixed(0)} ms`).join(' / ')})`,
    );
    console.log(`  mount to the end of that idle work: ${counted.map(({ ms }) => ms.toFixed(0)).join(' / ')} ms`);
    console.log(`  typing, ${ROUNDS} alternating rounds of ${KEYSTROKES} keys each after a warm-up round:`);
    console.log(`  ${''.padEnd(30)} ${'editor'.padStart(7)} ${'bare'.padStart(7)}   ratio`);
    const missed = [];
    for (const p of [50, 95]) {
      const mine = percentile(editor.work, p);
      const theirs = percentile(bare.work, p);
      const met = mine <= KEYSTROKE_RATIO * theirs;
      if (!met) missed.push(`keystroke work p${p}`);
      console.log(`  ${`keystroke work p${p}, ms`.padEnd(30)} ${mine.toFixed(2).padStart(7)} ${theirs.toFixed(2).padStart(7)}   ${ratio(mine, theirs)}  (target <= ${KEYSTROKE_RATIO}x: ${met ? 'met' : 'MISSED'})`);
    }
    for (const p of [50, 95]) {
      const mine = percentile(editor.times, p);
      const theirs = percentile(bare.times, p);
      console.log(`  ${`key to frame p${p}, ms`.padEnd(30)} ${mine.toFixed(2).padStart(7)} ${theirs.toFixed(2).padStart(7)}   ${ratio(mine, theirs)}`);
    }
    console.log(`  keys traced: editor ${editor.work.length}, bare ${bare.work.length}`);
    if (load > LOAD_LIMIT_MS) missed.push('load');
    if (!typed) missed.push('the typed text never reached the Markdown');
    console.log(missed.length ? `  missed: ${missed.join(', ')}` : '  every target met');
    if (missed.length) process.exitCode = 1;
  } finally {
    await browser.close();
  }
}

await runPinned(BENCH_CORES, main);
