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
// web-font links, which exist only when the build names the font service's hosts (the shell's
// policy admits those hosts only then).
function pageSettings(env: Record<string, string>): Plugin {
  const scheme = env.HALVI_ASSET_SCHEME || "halvi-app";
  const stylesheetHost = env.VITE_HALVI_FONT_STYLESHEET_HOST ?? "";
  const fileHost = env.VITE_HALVI_FONT_FILE_HOST ?? "";
  const families = "family=IBM+Plex+Sans:wght@400;500;600&family=Newsreader:wght@400;500;600&display=swap";
  return {
    name: "halvi-page-settings",
    transformIndexHtml: {
      order: "pre",
      handler(html) {
        let page = html.replaceAll("%HALVI_ASSET_SCHEME%", scheme);
        if (stylesheetHost && page.includes("<!-- The web-font links")) {
          const href = `https://${stylesheetHost}/css2?${families}`;
          const links = [
            `<link rel="preconnect" href="https://${stylesheetHost}" />`,
            fileHost ? `<link rel="preconnect" href="https://${fileHost}" crossorigin />` : "",
            `<link rel="preload" as="style" id="hv-web-fonts" href="${href}" />`,
            `<noscript><link rel="stylesheet" href="${href}" /></noscript>`,
          ].filter(Boolean);
          page = page.replace(/<!-- The web-font links[^>]*-->/, links.join("\n    "));
        }
        return page;
      },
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
    plugins: [react(), tailwindcss(), pageSettings(env), stampBuildIds(buildId()), reportFirstScreen()],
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
        input: { index: `${here}index.html`, loading: `${here}loading.html` },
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

