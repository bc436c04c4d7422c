// Bundles the data server into one ESM file and puts the SQLite addon beside it, so the resource
// folder needs no node_modules at run time.
import { build } from 'esbuild';
import { copyFileSync, mkdirSync, rmSync } from 'node:fs';
import { createRequire } from 'node:module';
import path from 'node:path';

const here = path.dirname(new URL(import.meta.url).pathname);
const out = path.join(here, 'dist');
rmSync(out, { recursive: true, force: true });
mkdirSync(out, { recursive: true });

const require = createRequire(import.meta.url);
const pkg = require('./package.json');

const HTML_PARSER_FILE = 'html-parser.cjs';

// Options both bundles share. CommonJS dependencies inside an ESM bundle need a real require for
// Node's built-in modules. The wire records (../wire) have no node_modules of their own, so their
// zod comes from here, the one copy the server bundles.
const shared = {
  bundle: true,
  nodePaths: [path.join(here, 'node_modules')],
  platform: 'node',
  target: 'node20',
  format: 'esm',
  sourcemap: false,
  legalComments: 'none',
  banner: { js: "import { createRequire as __halviCreateRequire } from 'node:module'; const require = __halviCreateRequire(import.meta.url);" },
  logLevel: 'warning',
  // The search documents require the HTML parser on first use, from this file beside the bundle.
  define: { __HALVI_HTML_PARSER__: JSON.stringify(`./${HTML_PARSER_FILE}`) },
};

// What the server loads only on first use (the HTML parsers of the in-thread fallback) goes to
// chunks/ beside it, so a start compiles only what it runs.
await build({
  ...shared,
  entryPoints: { server: path.join(here, 'src/main.ts') },
  outdir: out,
  outExtension: { '.js': '.mjs' },
  splitting: true,
  chunkNames: 'chunks/[name]-[hash]',
  define: { ...shared.define, __HALVI_VERSION__: JSON.stringify(pkg.version) },
});

// HTML parsing runs in worker threads, which need a file of their own.
await build({ ...shared, entryPoints: [path.join(here, 'src/net/parse-worker.ts')], outfile: path.join(out, 'parse-worker.mjs') });
// So do searches and list pages, each worker with its own read-only connection.
await build({ ...shared, entryPoints: [path.join(here, 'src/domain/read-worker.ts')], outfile: path.join(out, 'read-worker.mjs') });
// And the search index rebuild, with its own read-write connection.
await build({ ...shared, entryPoints: [path.join(here, 'src/search/rebuild-worker.ts')], outfile: path.join(out, 'rebuild-worker.mjs') });

// And the WAL checkpoints, with a read-write connection of their own.
await build({ ...shared, entryPoints: [path.join(here, 'src/db/checkpoint-worker.ts')], outfile: path.join(out, 'checkpoint-worker.mjs') });

// The HTML parser as CommonJS, which the server can require synchronously when it first needs it.
await build({
  bundle: true,
  platform: 'node',
  target: 'node20',
  format: 'cjs',
  legalComments: 'none',
  logLevel: 'warning',
  stdin: { contents: "module.exports = require('htmlparser2');", resolveDir: here, loader: 'js' },
  outfile: path.join(out, HTML_PARSER_FILE),
});

const addon = path.join(path.dirname(require.resolve('better-sqlite3/package.json')), 'build/Release/better_sqlite3.node');
copyFileSync(addon, path.join(out, 'better_sqlite3.node'));
console.log(`built ${path.relative(process.cwd(), out)}/server.mjs and better_sqlite3.node`);
