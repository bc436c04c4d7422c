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
    build: { write: false, minify: true, lib: { entry: path.join(root, 'bench', entry), formats: ['iife'], name: 'benchPage' } },
  });
  return [output].flat().flatMap((o) => o.output).find((file) => file.type === 'chunk').code;
}

/** Runs bench/<entry> in a blank Chromium page and answers `window[result]` once it is set. */
export async function runInChromium(entry, result, { title = entry, timeout = 600_000 } = {}) {
  const code = await bundle(entry);
  const { chromium } = webRequire('playwright-core');
  const browser = await chromium.launch({
    executablePath: process.env.CHROMIUM ?? '/usr/bin/chromium',
    args: ['--no-sandbox', '--disable-gpu', '--disable-background-networking', '--disable-component-update', '--no-first-run'],
  });
  try {
    const page = await browser.newPage();
    await page.setContent(`<!doctype html><title>${title}</title>`);
    await page.addScriptTag({ content: code });
    return await page.waitForFunction((name) => window[name], result, { timeout }).then((handle) => handle.jsonValue());
  } finally {
    await browser.close();
  }
}
