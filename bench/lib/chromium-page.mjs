// What the browser benchmarks share: a page script of bench/ bundled with the web UI's own Vite
// (its bare imports resolve from web/, where the dependencies are installed), run in headless
// Chromium, and the value it leaves on `window` once it is there.
import { createRequire } from 'node:module';
import path from 'node:path';
import { fileURLToPath } from 'node:url';

const root = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '../..');
const webRequire = createRequire(path.join(root, 'web/package.json'));

async function bundle(entry) {
  const { build } = await import(webRequire.resolve('vite'));
  const react = (await import(webRequire.resolve('@vitejs/plugin-react'))).default;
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
    plugins: [bareFromWeb, react()],
    // A library build leaves this to its user; React reads it for its production build.
    define: { 'process.env.NODE_ENV': JSON.stringify('production') },
    build: { write: false, minify: process.env.BENCH_NO_MINIFY ? false : true, lib: { entry: path.join(root, 'bench', entry), formats: ['iife'], name: 'benchPage', cssFileName: 'bench' } },
  });
  const files = [output].flat().flatMap((o) => o.output);
  const styles = files.filter((file) => file.type === 'asset' && file.fileName.endsWith('.css')).map((file) => String(file.source));
  return { code: files.find((file) => file.type === 'chunk').code, styles };
}

/** Opens bench/<entry> (with the styles it imports) in a blank Chromium page; close the browser when done. */
export async function openInChromium(entry, { title = entry } = {}) {
  const { code, styles } = await bundle(entry);
  const { chromium } = webRequire('playwright-core');
  const browser = await chromium.launch({
    executablePath: process.env.CHROMIUM ?? '/usr/bin/chromium',
    args: ['--no-sandbox', '--disable-gpu', '--disable-background-networking', '--disable-component-update', '--no-first-run'],
  });
  const page = await browser.newPage();
  await page.setContent(`<!doctype html><title>${title}</title>`);
  for (const content of styles) await page.addStyleTag({ content });
  await page.addScriptTag({ content: code });
  return { browser, page };
}

/** Runs bench/<entry> in a blank Chromium page and answers `window[result]` once it is set. */
export async function runInChromium(entry, result, { title = entry, timeout = 600_000 } = {}) {
  const { browser, page } = await openInChromium(entry, { title });
  try {
    return await page.waitForFunction((name) => window[name], result, { timeout }).then((handle) => handle.jsonValue());
  } finally {
    await browser.close();
  }
}
