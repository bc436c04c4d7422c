// The X screen as the tests see it: screenshots of everything shown (native child web views and
// menus included, which a WebDriver screenshot of the page leaves out), pixels by colour, PNG files
// for people to look at, and the pointer moved and clicked through XTest.
import { execFileSync } from "node:child_process";
import { mkdirSync, readFileSync, writeFileSync } from "node:fs";
import { join } from "node:path";
import { repoRoot, temporaryFolder } from "./harness.mjs";
import { encodePng } from "./png.mjs";

const tools = temporaryFolder("halvi-xscreen-");
const xscreen = join(tools.path, "xscreen");
execFileSync("cc", ["-o", xscreen, join(import.meta.dirname, "xscreen.c"), "-lX11", "-lXtst"]);
process.once("exit", () => tools.remove());

export const screenshotDir = join(repoRoot, "build/screenshots");

export function click(x, y, button = 1) {
  execFileSync(xscreen, ["click", String(Math.round(x)), String(Math.round(y)), String(button)]);
}

export function movePointer(x, y) {
  execFileSync(xscreen, ["move", String(Math.round(x)), String(Math.round(y))]);
}

export function pressKey(name) {
  execFileSync(xscreen, ["key", name]);
}

export function screenshot() {
  const file = join(tools.path, "screen.ppm");
  execFileSync(xscreen, ["shot", file]);
  const data = readFileSync(file);
  // "P6\n<w> <h>\n255\n" then RGB triples
  const header = data.subarray(0, 32).toString("latin1").match(/^P6\s+(\d+)\s+(\d+)\s+255\s/);
  const [width, height] = [Number(header[1]), Number(header[2])];
  const pixels = data.subarray(header[0].length);
  return new Screen(width, height, pixels);
}

class Screen {
  constructor(width, height, pixels) {
    this.width = width;
    this.height = height;
    this.pixels = pixels;
  }

  pixel(x, y) {
    const at = (Math.round(y) * this.width + Math.round(x)) * 3;
    return [this.pixels[at], this.pixels[at + 1], this.pixels[at + 2]];
  }

  is(x, y, colour, tolerance = 24) {
    return this.pixel(x, y).every((value, i) => Math.abs(value - colour[i]) <= tolerance);
  }

  // The smallest rectangle holding every pixel of this colour, or null.
  boundsOf(colour) {
    let left = Infinity, top = Infinity, right = -1, bottom = -1;
    for (let y = 0; y < this.height; y += 1) {
      for (let x = 0; x < this.width; x += 1) {
        if (!this.is(x, y, colour, 4)) continue;
        left = Math.min(left, x);
        right = Math.max(right, x);
        top = Math.min(top, y);
        bottom = Math.max(bottom, y);
      }
    }
    return right < 0 ? null : { x: left, y: top, width: right - left + 1, height: bottom - top + 1 };
  }

  // How many pixels of the rectangle have this colour.
  count({ x, y, width, height }, colour) {
    let n = 0;
    for (let j = y; j < y + height; j += 1) for (let i = x; i < x + width; i += 1) n += this.is(i, j, colour) ? 1 : 0;
    return n;
  }

  // Writes a crop of the screen as PNG under build/screenshots.
  save(name, { x = 0, y = 0, width = this.width, height = this.height } = {}) {
    const rows = [];
    for (let j = y; j < y + height; j += 1) {
      const row = Buffer.alloc(1 + width * 3);
      this.pixels.copy(row, 1, (j * this.width + x) * 3, (j * this.width + x + width) * 3);
      rows.push(row);
    }
    mkdirSync(screenshotDir, { recursive: true });
    writeFileSync(join(screenshotDir, name), encodePng(width, height, rows));
  }
}
