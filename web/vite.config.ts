/// <reference types="vitest/config" />
import { execFileSync } from "node:child_process";
import { createHash } from "node:crypto";
import { fileURLToPath } from "node:url";
import { defineConfig, loadEnv, type Plugin } from "vite";
import react from "@vitejs/plugin-react";
import tailwindcss from "@tailwindcss/vite";

const here = fileURLToPath(new URL(".", import.meta.url));

// The build's identifier, stamped into every script module for the crash reporter's release: a
// given HALVI_BUILD_ID, else the checked-out commit, else a digest of the moment.
function buildId(): string {
  const given = process.env.HALVI_BUILD_ID ?? "";
  if (/^[0-9a-f]{40}$/.test(given)) return given;
  try {
    const head = execFileSync("git", ["rev-parse", "HEAD"], { cwd: here, encoding: "utf8", stdio: "pipe" }).trim();
    if (/^[0-9a-f]{40}$/.test(head)) return head;
  } catch {
    // Not a checkout (a source archive): fall through.
  }
  return createHash("sha1").update(String(Date.now())).digest("hex");
}

function debugIdFor(text: string): string {
  const hex = createHash("sha256").update(text).digest("hex");
  return `${hex.slice(0, 8)}-${hex.slice(8, 12)}-4${hex.slice(13, 16)}-a${hex.slice(17, 20)}-${hex.slice(20, 32)}`;
}

// Each module records the build id and its own debug id (keyed by its stack, as the crash reporter
// looks them up) when it loads.
function stampBuildIds(id: string): Plugin {
  return {
    name: "halvi-build-ids",
    apply: "build",
    renderChunk(code, chunk) {
      if (code.trim() === "") return null;
      const debugId = debugIdFor(`${id}:${chunk.fileName}:${code}`);
      const stamp =
        `!function(){try{var g="undefined"!=typeof window?window:globalThis;g.SENTRY_RELEASE={id:"${id}"};` +
        `var s=(new Error).stack;s&&(g._sentryDebugIds=g._sentryDebugIds||{},g._sentryDebugIds[s]="${debugId}")}catch(e){}}();`;
      return { code: `${stamp}\n${code}\n//# debugId=${debugId}\n`, map: null };
    },
  };
}

// Build settings that land in the pages themselves: the asset scheme loading.html checks, and the
// links to the font stylesheet (styles/fonts.css, an entry of its own): preloaded, promoted to a
// stylesheet by the theme boot script once read, and a plain link for pages without scripts.
function pageSettings(env: Record<string, string>): Plugin {
  const scheme = env.HALVI_ASSET_SCHEME || "halvi-app";
  return {
    name: "halvi-page-settings",
    transformIndexHtml: { order: "pre", handler: (html) => html.replaceAll("%HALVI_ASSET_SCHEME%", scheme) },
  };
}

function fontLinks(): Plugin {
  const placeholder = /<!-- The font links[^>]*-->/;
  const links = (href: string) =>
    `<link rel="preload" as="style" id="hv-web-fonts" href="${href}" />\n    <noscript><link rel="stylesheet" href="${href}" /></noscript>`;
  return {
    name: "halvi-font-links",
    transformIndexHtml: {
      order: "post",
      handler(html, context) {
        if (!placeholder.test(html)) return html;
        if (!context.bundle) return html.replace(placeholder, links("/styles/fonts.css"));
        const sheet = Object.values(context.bundle).find(
          (file) => file.type === "asset" && file.fileName.endsWith(".css") && file.names.includes("fonts.css"),
        );
        if (!sheet) throw new Error("the font stylesheet is missing from the build");
        return html.replace(placeholder, links(`/${sheet.fileName}`));
      },
    },
  };
}

// The font files are woff2 only: every engine the pages run in reads it, and the woff copies the
// packages also name would double the fonts' share of the executable.
function woff2Only(): Plugin {
  return {
    name: "halvi-woff2-only",
    apply: "build",
    generateBundle(_, bundle) {
      for (const file of Object.values(bundle)) {
        if (file.type !== "asset") continue;
        if (file.fileName.endsWith(".woff")) delete bundle[file.fileName];
        else if (file.fileName.endsWith(".css") && typeof file.source === "string")
          file.source = file.source.replace(/,\s*url\([^)]*\.woff\)\s*format\(["']?woff["']?\)/g, "");
      }
    },
  };
}

// What the main page runs before its first frame: the entry chunk and the chunks it imports
// statically (the module preloads). The lazy screens load after it.
const FIRST_SCREEN_LIMIT_KB = 350;
function reportFirstScreen(): Plugin {
  return {
    name: "halvi-first-screen-size",
    apply: "build",
    generateBundle(_, bundle) {
      const entry = Object.values(bundle).find((file) => file.type === "chunk" && file.isEntry && file.name === "index");
      if (!entry || entry.type !== "chunk") return;
      const seen = new Set<string>();
      const visit = (fileName: string) => {
        const chunk = bundle[fileName];
        if (seen.has(fileName) || chunk?.type !== "chunk") return;
        seen.add(fileName);
        chunk.imports.forEach(visit);
      };
      visit(entry.fileName);
      let bytes = 0;
      for (const fileName of seen) {
        const chunk = bundle[fileName];
        if (chunk?.type === "chunk") bytes += Buffer.byteLength(chunk.code);
      }
      const kb = bytes / 1000;
      const verdict = kb <= FIRST_SCREEN_LIMIT_KB ? "within" : "OVER";
      this.info(`first screen JavaScript: ${kb.toFixed(1)} kB in ${seen.size} chunks (${verdict} the ${FIRST_SCREEN_LIMIT_KB} kB limit)`);
    },
  };
}

// The libraries the first frame needs, each in a chunk of its own that the entry page preloads
// (React goes with React DOM, which the bundler would not split from it anyway).
const firstFrameChunks = [
  { name: "jsx-runtime", test: /node_modules[\\/]react[\\/](?:jsx-runtime|cjs[\\/]react-jsx-runtime)/, priority: 3 },
  { name: "react-dom", test: /node_modules[\\/](?:react|react-dom|scheduler)[\\/]/, priority: 2 },
  { name: "router", test: /node_modules[\\/]@tanstack[\\/](?:react-router|router-core|history|store|react-store)[\\/]/, priority: 2 },
  { name: "toasts", test: /node_modules[\\/]sonner[\\/]/, priority: 2 },
  { name: "api-origin", test: /foundation[\\/]api-origin\.ts$/, priority: 2 },
];

// Pages are served at <asset scheme>://localhost/, so absolute "/assets/..." paths resolve.
export default defineConfig(({ mode }) => {
  // Also reads VITE_* and HALVI_* from the process environment, which wins over .env files.
  const env = loadEnv(mode, here, ["VITE_", "HALVI_"]);
  const crashReportDsn = (env.VITE_HALVI_CRASH_REPORT_DSN ?? "").replace(/\\n/g, "\n").trim();
  return {
    base: "/",
    plugins: [react(), woff2Only(), tailwindcss(), pageSettings(env), fontLinks(), stampBuildIds(buildId()), reportFirstScreen()],
    define: { __HALVI_CRASH_REPORTS__: JSON.stringify(crashReportDsn !== "") },
    // The wire records (../wire) have no node_modules of their own: their zod is the page's one copy.
    resolve: { dedupe: ["zod"] },
    server: { port: 5173, strictPort: true, fs: { allow: [here, `${here}../wire`] } },
    build: {
      outDir: "dist",
      emptyOutDir: true,
      // No inline module preload polyfill: every script stays a file whose hash the build computes.
      modulePreload: { polyfill: false },
      assetsInlineLimit: 0,
      rollupOptions: {
        input: { index: `${here}index.html`, loading: `${here}loading.html`, fonts: `${here}styles/fonts.css` },
        output: { codeSplitting: { groups: firstFrameChunks } },
      },
    },
    test: {
      environment: "happy-dom",
      include: ["**/*.test.ts", "**/*.test.tsx"],
      exclude: ["node_modules/**", "dist/**"],
      setupFiles: ["./vitest.setup.ts"],
    },
  };
});

