#!/usr/bin/env node
// Board placement in Chromium: 1,000 captures and 100 groups into 8 columns, median of the board
// model's placement beside a bare bucket-and-sort of the same records. Prints figures; run on
// demand: node bench/board-placement.mjs
import { runInChromium } from './lib/chromium-page.mjs';

const TARGET_MS = 5;

const result = await runInChromium('board-placement.page.ts', 'boardBench', { title: 'board placement' });
const ratio = result.placement / result.baseline;
console.log(`board placement, 1000 captures + 100 groups into 8 columns (${result.placed} items placed), Chromium`);
console.log(`  placement  median ${result.placement.toFixed(3)} ms   (target <= ${TARGET_MS} ms: ${result.placement <= TARGET_MS ? 'met' : 'MISSED'})`);
console.log(`  baseline   median ${result.baseline.toFixed(3)} ms   (bucket and sort only)`);
console.log(`  ratio      ${ratio.toFixed(2)}x the baseline`);
if (result.placement > TARGET_MS) process.exitCode = 1;
