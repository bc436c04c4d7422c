// Whether what a page lays out as text reaches the X screen. The page names every visible text
// element's box; each box, moved onto the screen through its window's place, must hold more than a
// flat colour (some ink, in more than a caret's width of columns). A box that fails is looked up in
// WebKit's own snapshot of the page too: ink there and none on the screen is a fault of painting the
// window, none in either a fault of the page (its layout or its colours).
import { inflateSync } from "node:zlib";
import { execFileSync } from "node:child_process";
import { waitFor } from "./harness.mjs";
import { screenshot } from "./screen.mjs";

// Text elements as the page lays them out, in CSS pixels of the viewport: elements with text of their
// own (two characters or more, so icons' glyphs are left out) and form controls, shown, not
// see-through, not clipped to nothing, and the topmost thing at their middle (a card behind a dialog
// is not seen).
const TEXT_BOXES = `
  const within = arguments[0] ? document.querySelector(arguments[0]) : document.body;
  const boxes = [];
  if (!within) return { boxes, innerWidth, innerHeight };
  const walker = document.createTreeWalker(within, NodeFilter.SHOW_TEXT);
  const seen = new Map();
  for (let node = walker.nextNode(); node; node = walker.nextNode()) {
    const text = node.textContent.replace(/\\s+/g, " ").trim();
    const element = node.parentElement;
    if (text.length < 2 || !element || element.closest("script, style, noscript, [aria-hidden=true]")) continue;
    const range = document.createRange();
    range.selectNodeContents(node);
    for (const rect of range.getClientRects()) {
      const left = Math.max(rect.left, 0), top = Math.max(rect.top, 0);
      const right = Math.min(rect.right, innerWidth), bottom = Math.min(rect.bottom, innerHeight);
      if (right - left < 6 || bottom - top < 6) continue;
      const entry = seen.get(element) ?? { element, text: "", rects: [] };
      entry.text = (entry.text + " " + text).trim();
      entry.rects.push({ left, top, right, bottom });
      seen.set(element, entry);
    }
  }
  // Form controls draw their text (or their box, for a checkbox) themselves: a field's value or
  // placeholder and a select's chosen option inside the content box.
  for (const control of within.querySelectorAll("input, textarea, select")) {
    const style = getComputedStyle(control);
    const r = control.getBoundingClientRect();
    const px = (name) => parseFloat(style.getPropertyValue(name)) || 0;
    const box = control.type === "checkbox" || control.type === "radio"
      ? { left: r.left, top: r.top, right: r.right, bottom: r.bottom }
      : { left: r.left + px("border-left-width") + px("padding-left"), top: r.top + px("border-top-width") + px("padding-top"),
          right: r.right - px("border-right-width") - px("padding-right"), bottom: r.bottom - px("border-bottom-width") - px("padding-bottom") };
    const text = control.type === "checkbox" || control.type === "radio" ? (control.getAttribute("aria-label") ?? control.type)
      : control.tagName === "SELECT" ? (control.selectedOptions[0]?.textContent ?? "") : (control.value || control.placeholder || "");
    if (control.type === "hidden" || text.trim().length < 2) continue;
    if (box.right - box.left < 6 || box.bottom - box.top < 6 || box.left < 0 || box.top < 0 || box.right > innerWidth || box.bottom > innerHeight) continue;
    seen.set(control, { element: control, text: text.trim(), rects: [box] });
  }
  for (const { element, text, rects } of seen.values()) {
    const style = getComputedStyle(element);
    if (style.visibility !== "visible") continue;
    let faded = false;
    for (let up = element; up; up = up.parentElement) if (Number(getComputedStyle(up).opacity) < 0.5) faded = true;
    if (faded) continue;
    // What a scrolling or clipping box around it leaves in view.
    const clips = [];
    for (let up = element.parentElement; up; up = up.parentElement) {
      const overflow = getComputedStyle(up);
      if (overflow.overflowX !== "visible" || overflow.overflowY !== "visible") clips.push(up.getBoundingClientRect());
    }
    for (const whole of rects) {
      const rect = { ...whole };
      for (const clip of clips) {
        rect.left = Math.max(rect.left, clip.left);
        rect.top = Math.max(rect.top, clip.top);
        rect.right = Math.min(rect.right, clip.right);
        rect.bottom = Math.min(rect.bottom, clip.bottom);
      }
      if (rect.right - rect.left < 6 || rect.bottom - rect.top < 6) continue;
      const x = (rect.left + rect.right) / 2, y = (rect.top + rect.bottom) / 2;
      const top = document.elementFromPoint(x, y);
      if (!top || !(element.contains(top) || top.contains(element))) continue;
      boxes.push({
        text: text.slice(0, 40),
        tag: element.tagName.toLowerCase(),
        x: Math.ceil(rect.left), y: Math.ceil(rect.top),
        width: Math.floor(rect.right) - Math.ceil(rect.left), height: Math.floor(rect.bottom) - Math.ceil(rect.top),
      });
    }
  }
  return { boxes, innerWidth, innerHeight };`;

// How much of a rectangle of pixels differs from its commonest colour: the number of such pixels and
// of the columns and rows they fall in. `pixel(x, y)` answers [r, g, b].
export function ink(pixel, { x, y, width, height }) {
  const counts = new Map();
  for (let j = y; j < y + height; j += 1) {
    for (let i = x; i < x + width; i += 1) {
      const key = pixel(i, j).join(",");
      counts.set(key, (counts.get(key) ?? 0) + 1);
    }
  }
  const flat = [...counts.entries()].sort((a, b) => b[1] - a[1])[0][0].split(",").map(Number);
  const columns = new Set(), rows = new Set();
  let pixels = 0;
  for (let j = y; j < y + height; j += 1) {
    for (let i = x; i < x + width; i += 1) {
      if (pixel(i, j).every((value, c) => Math.abs(value - flat[c]) <= 12)) continue;
      pixels += 1;
      columns.add(i);
      rows.add(j);
    }
  }
  return { colours: counts.size, flat, pixels, columns: columns.size, rows: rows.size };
}

// A caret is a column or two of ink; text spans more.
const inked = (found) => found.columns >= 3 && found.rows >= 3;

// The window's own area on the screen, inside any frame of the window manager: xdotool's geometry
// counts openbox's frame twice, xwininfo's absolute corner does not.
export function clientPlace(env, window) {
  const text = execFileSync("xwininfo", ["-id", String(window)], { env, encoding: "utf8" });
  const field = (name) => Number(new RegExp(`${name}:\\s*(-?\\d+)`).exec(text)[1]);
  return { x: field("Absolute upper-left X"), y: field("Absolute upper-left Y"), width: field("Width"), height: field("Height") };
}

// Where the page's (0, 0) is on the screen: the native menu bar, when there is one, sits above the
// web view, which fills the rest of the window.
function pageOrigin(env, window, innerWidth, innerHeight) {
  const place = clientPlace(env, window);
  return { x: place.x + (place.width - innerWidth), y: place.y + (place.height - innerHeight) };
}

/** The box of the page's first element matching `selector`, on the screen. */
export async function screenBox(session, env, window, selector) {
  const box = await session.execute(
    `const r = document.querySelector(arguments[0]).getBoundingClientRect();
    return { x: r.left, y: r.top, width: r.width, height: r.height, innerWidth, innerHeight }`,
    [selector],
  );
  const origin = pageOrigin(env, window, box.innerWidth, box.innerHeight);
  return { x: origin.x + box.x, y: origin.y + box.y, width: box.width, height: box.height };
}

// Text boxes of the page (inside `within`, a selector, when given) whose place on the screen holds no
// ink; empty when every one is painted.
async function unpainted(session, env, window, within) {
  const { boxes, innerWidth, innerHeight } = await session.execute(TEXT_BOXES, [within ?? null]);
  const origin = pageOrigin(env, window, innerWidth, innerHeight);
  const shot = screenshot();
  const failing = [];
  for (const box of boxes) {
    const onScreen = { ...box, x: box.x + origin.x, y: box.y + origin.y };
    if (onScreen.x < 0 || onScreen.y < 0 || onScreen.x + box.width > shot.width || onScreen.y + box.height > shot.height) continue;
    const found = ink((i, j) => shot.pixel(i, j), onScreen);
    if (!inked(found)) failing.push({ ...box, screen: found });
  }
  return { boxes, failing, shot, origin, page: { width: innerWidth, height: innerHeight } };
}

/**
 * Waits until every visible text box of the page (inside `within`, when given) is painted on the X
 * screen; fails naming the boxes that are not, each with what WebKit's own snapshot holds there.
 * Answers the boxes checked. `window` is the X window of the session's page; `name` names the
 * screenshot left in build/screenshots for people to look at; `shows(boxes)` says whether the screen
 * the test means is up (a dialog that is still fading in is left out of the boxes).
 */
export async function assertTextPainted(session, env, window, { within, name, timeout = 8000, atLeast = 1, shows = () => true } = {}) {
  let last;
  try {
    await waitFor(async () => {
      last = await unpainted(session, env, window, within);
      return last.boxes.length >= atLeast && shows(last.boxes) && last.failing.length === 0;
    }, { timeout, interval: 250, what: "every text box painted" });
  } catch (error) {
    if (!last) throw error;
    if (last.failing.length === 0) {
      throw new Error(`the screen never showed what the test waits for; its ${last.boxes.length} text boxes: ${JSON.stringify(last.boxes.map((box) => box.text))}`);
    }
    const snapshot = decodePng(await session.screenshot());
    const lines = last.failing.slice(0, 12).map((box) => {
      const inSnapshot = ink((i, j) => snapshot.pixel(i, j), box);
      const kind = inked(inSnapshot) ? "paint fault: WebKit's snapshot has its text" : "page fault: no text in WebKit's snapshot either";
      return `  <${box.tag}> "${box.text}" at ${box.x},${box.y} ${box.width}x${box.height}: ${box.screen.colours} colour(s) on the screen; ${kind}`;
    });
    if (name) last.shot.save(`${name}-unpainted.png`);
    const more = last.failing.length > 12 ? `\n  and ${last.failing.length - 12} more` : "";
    throw new Error(`${last.failing.length} of ${last.boxes.length} text boxes are not painted on the screen:\n${lines.join("\n")}${more}`);
  }
  if (name) {
    last.shot.save(`${name}.png`, clip(last.shot, { ...last.origin, ...last.page }));
  }
  return last.boxes;
}

function clip(shot, { x, y, width, height }) {
  const left = Math.max(0, x), top = Math.max(0, y);
  return { x: left, y: top, width: Math.min(shot.width, x + width) - left, height: Math.min(shot.height, y + height) - top };
}

// Enough of PNG for WebKit's snapshots: 8-bit RGB or RGBA, not interlaced.
export function decodePng(bytes) {
  const width = bytes.readUInt32BE(16), height = bytes.readUInt32BE(20);
  const depth = bytes[24], type = bytes[25], interlace = bytes[28];
  if (depth !== 8 || (type !== 2 && type !== 6) || interlace !== 0) throw new Error(`unsupported PNG (depth ${depth}, type ${type})`);
  const channels = type === 6 ? 4 : 3;
  const parts = [];
  for (let at = 8; at < bytes.length; ) {
    const length = bytes.readUInt32BE(at);
    if (bytes.toString("latin1", at + 4, at + 8) === "IDAT") parts.push(bytes.subarray(at + 8, at + 8 + length));
    at += 12 + length;
  }
  const raw = inflateSync(Buffer.concat(parts));
  const stride = width * channels;
  const pixels = Buffer.alloc(height * stride);
  for (let y = 0; y < height; y += 1) {
    const filter = raw[y * (stride + 1)];
    const line = raw.subarray(y * (stride + 1) + 1, (y + 1) * (stride + 1));
    for (let i = 0; i < stride; i += 1) {
      const a = i >= channels ? pixels[y * stride + i - channels] : 0;
      const b = y > 0 ? pixels[(y - 1) * stride + i] : 0;
      const c = i >= channels && y > 0 ? pixels[(y - 1) * stride + i - channels] : 0;
      const predictor = [0, a, b, (a + b) >> 1, paeth(a, b, c)][filter];
      pixels[y * stride + i] = (line[i] + predictor) & 0xff;
    }
  }
  const pixel = (x, y) => {
    const at = (Math.min(height - 1, Math.round(y)) * width + Math.min(width - 1, Math.round(x))) * channels;
    return [pixels[at], pixels[at + 1], pixels[at + 2]];
  };
  return { width, height, pixel };
}

function paeth(a, b, c) {
  const p = a + b - c;
  const pa = Math.abs(p - a), pb = Math.abs(p - b), pc = Math.abs(p - c);
  return pa <= pb && pa <= pc ? a : pb <= pc ? b : c;
}
