#!/usr/bin/env node
// Note conversions in Chromium (the sanitiser needs a real DOM): the time of cleanMarkdownSource,
// markdownToSafeHtml and markdownToPlainText on notes of 10 KB, 100 KB and 1 MB and on hostile
// inputs. Targets: every call on a note up to 100 KB under 50 ms, none over 200 ms at 1 MB, no
// hostile input over 200 ms. Prints figures; run on demand: node bench/markdown.mjs
import { runInChromium } from './lib/chromium-page.mjs';

const limitOf = ({ kind, bytes }) => (kind === 'hostile' || bytes > 100_000 ? 200 : 50);

const results = await runInChromium('markdown.page.ts', 'markdownBench', { title: 'markdown conversions' });
const names = Object.keys(results[0].times);
console.log('note conversions in Chromium, median ms per call (target in brackets)');
console.log(`  ${'input'.padEnd(36)}${names.map((n) => n.padStart(22)).join('')}`);
let missed = 0;
for (const result of results) {
  const limit = limitOf(result);
  const cells = names.map((name) => {
    const time = result.times[name];
    if (typeof time !== 'number') {
      missed += 1;
      return 'FAILED'.padStart(22);
    }
    const over = time > limit;
    if (over) missed += 1;
    return `${time.toFixed(2)}${over ? ' MISSED' : ''}`.padStart(22);
  });
  console.log(`  ${`${result.name} [<${limit}]`.padEnd(36)}${cells.join('')}`);
  for (const name of names) if (typeof result.times[name] !== 'number') console.log(`    ${name}: ${result.times[name]}`);
}
console.log(missed ? `  ${missed} call(s) over the target` : '  every target met');
if (missed) process.exitCode = 1;
