#!/usr/bin/env node
// Note conversions in Chromium (the sanitiser needs a real DOM): the time of cleanMarkdownSource,
// markdownToSafeHtml and markdownToPlainText on notes of 10 KB, 100 KB and 1 MB and on hostile
// inputs. Targets: every call on a note up to 100 KB under 50 ms, none over 200 ms at 1 MB, no
// hostile input over 200 ms. Prints figures; run on demand: node bench/markdown.mjs
import { createRequire } from 'node:module';
import path from 'node:path';
import { fileURLToPath } from 'node:url';

const root = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '..');
const webRequire = createRequire(path.join(root, 'web/package.json'));

const { build } = await import(webRequire.resolve('vite'));
// The page's bare imports resolve from web/, where the dependencies are installed.
const bareFromWeb = {
  name: 'bare-imports-from-web',
  enforce: 'pre',
  resolveId(id, importer) {
    if (!importer?.startsWith(path.join(root, 'bench') + path.sep) || /^[./\0]/.test(id)) return null;
    return this.resolve(id, path.join(root, 'web/index.html'), { skipSelf: true });
  },
};
const output = await build({
  root,
  configFile: false,
  logLevel: 'warn',
  plugins: [bareFromWeb],
  build: {
    write: false,
    minify: true,
    lib: { entry: path.join(root, 'bench/markdown.page.ts'), formats: ['iife'], name: 'markdownBench' },
  },
});
const chunk = [output].flat().flatMap((o) => o.output).find((file) => file.type === 'chunk');

const limitOf = ({ kind, bytes }) => (kind === 'hostile' || bytes > 100_000 ? 200 : 50);

const { chromium } = webRequire('playwright-core');
const browser = await chromium.launch({
  executablePath: process.env.CHROMIUM ?? '/usr/bin/chromium',
  args: ['--no-sandbox', '--disable-gpu', '--disable-background-networking', '--disable-component-update', '--no-first-run'],
});
try {
  const page = await browser.newPage();
  await page.setContent('<!doctype html><title>markdown conversions</title>');
  await page.addScriptTag({ content: chunk.code });
  const results = await page.waitForFunction(() => window.markdownBench, null, { timeout: 600_000 }).then((h) => h.jsonValue());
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
} finally {
  await browser.close();
}
