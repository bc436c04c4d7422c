#!/usr/bin/env node
// Board placement in Chromium: 1,000 captures and 100 groups into 8 columns, median of the board
// model's placement beside a bare bucket-and-sort of the same records. Prints figures; run on
// demand: node bench/board-placement.mjs
import { createRequire } from 'node:module';
import path from 'node:path';
import { fileURLToPath } from 'node:url';

const root = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '..');
const webRequire = createRequire(path.join(root, 'web/package.json'));
const TARGET_MS = 5;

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
    lib: { entry: path.join(root, 'bench/board-placement.page.ts'), formats: ['iife'], name: 'boardPlacementBench' },
  },
});
const chunk = [output].flat().flatMap((o) => o.output).find((file) => file.type === 'chunk');

const { chromium } = webRequire('playwright-core');
const browser = await chromium.launch({
  executablePath: process.env.CHROMIUM ?? '/usr/bin/chromium',
  args: ['--no-sandbox', '--disable-gpu', '--disable-background-networking', '--disable-component-update', '--no-first-run'],
});
try {
  const page = await browser.newPage();
  await page.setContent('<!doctype html><title>board placement</title>');
  await page.addScriptTag({ content: chunk.code });
  const result = await page.evaluate(() => window.boardBench);
  const ratio = result.placement / result.baseline;
  console.log(`board placement, 1000 captures + 100 groups into 8 columns (${result.placed} items placed), Chromium`);
  console.log(`  placement  median ${result.placement.toFixed(3)} ms   (target <= ${TARGET_MS} ms: ${result.placement <= TARGET_MS ? 'met' : 'MISSED'})`);
  console.log(`  baseline   median ${result.baseline.toFixed(3)} ms   (bucket and sort only)`);
  console.log(`  ratio      ${ratio.toFixed(2)}x the baseline`);
  if (result.placement > TARGET_MS) process.exitCode = 1;
} finally {
  await browser.close();
}
