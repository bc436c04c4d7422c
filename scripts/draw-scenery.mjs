#!/usr/bin/env node
// Draws the board's "Scenery" backgrounds (web/public/landing-bg-light.webp and -dark.webp): layered
// hills under a dawn sky and the same hills under a night sky, painted on a canvas in headless
// Chromium and encoded there as WebP, so no image tool is needed. The pictures are checked in; run
// this again only to change them.
//
//   node scripts/draw-scenery.mjs
import { writeFileSync } from "node:fs";
import { createRequire } from "node:module";
import { dirname, join } from "node:path";
import { fileURLToPath } from "node:url";

const root = join(dirname(fileURLToPath(import.meta.url)), "..");
const { chromium } = createRequire(join(root, "web/package.json"))("playwright-core");

const scenes = {
  light: {
    sky: ["#f4d9b8", "#f6e6d2", "#eef0ee"],
    sun: { x: 0.72, y: 0.34, r: 0.05, color: "#fff3dc", glow: "#f7cf9b" },
    hills: ["#e3cdb2", "#d6b896", "#c8a27c", "#b48b66"],
    stars: 0,
  },
  dark: {
    sky: ["#0b0d16", "#151a2c", "#262338"],
    sun: { x: 0.24, y: 0.22, r: 0.03, color: "#f3e7cf", glow: "#3a3550" },
    hills: ["#1d2133", "#191c2b", "#141623", "#0f111b"],
    stars: 260,
  },
};

function paint(scene) {
  const width = 2400;
  const height = 1500;
  const canvas = document.createElement("canvas");
  canvas.width = width;
  canvas.height = height;
  const g = canvas.getContext("2d");
  // A fixed seed, so the pictures come out the same on every run.
  let seed = 58;
  const random = () => ((seed = (seed * 16807) % 2147483647) - 1) / 2147483646;

  const sky = g.createLinearGradient(0, 0, 0, height);
  scene.sky.forEach((color, i) => sky.addColorStop(i / (scene.sky.length - 1), color));
  g.fillStyle = sky;
  g.fillRect(0, 0, width, height);

  for (let i = 0; i < scene.stars; i++) {
    g.globalAlpha = 0.25 + random() * 0.6;
    g.fillStyle = "#f4ecdf";
    g.beginPath();
    g.arc(random() * width, random() * height * 0.6, 0.6 + random() * 1.4, 0, Math.PI * 2);
    g.fill();
  }
  g.globalAlpha = 1;

  const { sun } = scene;
  const glow = g.createRadialGradient(sun.x * width, sun.y * height, 0, sun.x * width, sun.y * height, sun.r * width * 6);
  glow.addColorStop(0, sun.glow);
  // Fading to the glow colour itself: "transparent" is transparent black, which greys the halo.
  glow.addColorStop(1, sun.glow + "00");
  g.fillStyle = glow;
  g.fillRect(0, 0, width, height);
  g.fillStyle = sun.color;
  g.beginPath();
  g.arc(sun.x * width, sun.y * height, sun.r * width, 0, Math.PI * 2);
  g.fill();

  // Each ridge is a sum of a few slow waves, lower and darker towards the front.
  scene.hills.forEach((color, layer) => {
    const base = height * (0.5 + layer * 0.12);
    const waves = Array.from({ length: 4 }, (_, k) => ({
      amplitude: height * (0.05 - layer * 0.008) * (1 / (k + 1)),
      frequency: (k + 1) * (1.2 + random()),
      phase: random() * Math.PI * 2,
    }));
    g.fillStyle = color;
    g.beginPath();
    g.moveTo(0, height);
    for (let x = 0; x <= width; x += 8) {
      const t = x / width;
      const y = waves.reduce((sum, w) => sum + w.amplitude * Math.sin(t * Math.PI * 2 * w.frequency + w.phase), base);
      g.lineTo(x, y);
    }
    g.lineTo(width, height);
    g.closePath();
    g.fill();
  });
  return canvas.toDataURL("image/webp", 0.82);
}

const browser = await chromium.launch({ executablePath: "/usr/bin/chromium", args: ["--no-sandbox", "--disable-gpu"] });
try {
  const page = await browser.newPage();
  for (const [name, scene] of Object.entries(scenes)) {
    const dataUrl = await page.evaluate(paint, scene);
    if (!dataUrl.startsWith("data:image/webp;base64,")) throw new Error("this Chromium does not encode WebP");
    const bytes = Buffer.from(dataUrl.slice(dataUrl.indexOf(",") + 1), "base64");
    const out = join(root, `web/public/landing-bg-${name}.webp`);
    writeFileSync(out, bytes);
    console.log(`${out}: ${(bytes.length / 1000).toFixed(1)} kB`);
  }
} finally {
  await browser.close();
}
