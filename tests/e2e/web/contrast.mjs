// The contrast of every visible text of a page against what is really painted behind it.
//
// The page's text runs are listed with their colour (its alpha times the opacity of every ancestor)
// and size; then every text is made transparent and the page is photographed, so each run's
// background is read from pixels: glass, blur, gradients and pictures included. A run counts where
// it is the topmost thing at its centre, so text under a dialog's backdrop is left to the dialog.
// The ratio is WCAG 2's: 4.5:1, or 3:1 for large text (24 px, or 18.66 px bold).

function listTextRuns(scopeSelector) {
  const scope = scopeSelector ? document.querySelector(scopeSelector) : document.body;
  if (!scope) throw new Error(`nothing matches ${scopeSelector}`);
  const parse = (value) => {
    const m = value.match(/rgba?\(([^)]+)\)/);
    if (!m) return null;
    const [r, g, b, a = 1] = m[1].split(/[ ,/]+/).filter(Boolean).map(Number);
    return [r, g, b, a];
  };
  const opacityOf = (element) => {
    let opacity = 1;
    for (let e = element; e; e = e.parentElement) opacity *= Number(getComputedStyle(e).opacity);
    return opacity;
  };
  const runs = [];
  const walker = document.createTreeWalker(scope, NodeFilter.SHOW_TEXT);
  for (let node = walker.nextNode(); node; node = walker.nextNode()) {
    const text = node.textContent.replace(/\s+/g, " ").trim();
    // Emoji and symbols carry their own colours; only letters and digits are read.
    if (!/[\p{L}\p{N}]/u.test(text)) continue;
    const element = node.parentElement;
    if (!element || element.closest("script, style, noscript, option, .hv-code-block")) continue;
    // Disabled controls are exempt from the minimum.
    if (element.closest("button:disabled, [aria-disabled=true], fieldset:disabled")) continue;
    const style = getComputedStyle(element);
    if (style.visibility !== "visible") continue;
    const color = parse(style.webkitTextFillColor || style.color) ?? parse(style.color);
    if (!color) continue;
    const alpha = color[3] * opacityOf(element);
    if (alpha < 0.05) continue;
    const size = parseFloat(style.fontSize);
    const large = size >= 24 || (size >= 18.66 && Number(style.fontWeight) >= 700);
    const range = document.createRange();
    range.selectNodeContents(node);
    for (const rect of range.getClientRects()) {
      const left = Math.max(rect.left, 0);
      const top = Math.max(rect.top, 0);
      const right = Math.min(rect.right, innerWidth);
      const bottom = Math.min(rect.bottom, innerHeight);
      if (right - left < 3 || bottom - top < 3) continue;
      const hit = document.elementFromPoint((left + right) / 2, (top + bottom) / 2);
      if (!hit || !(hit === element || element.contains(hit) || hit.contains(element))) continue;
      // Clipped away by a scrolling or hidden-overflow ancestor.
      let clipped = false;
      for (let e = element.parentElement; e && !clipped; e = e.parentElement) {
        if (getComputedStyle(e).overflow === "visible") continue;
        const box = e.getBoundingClientRect();
        clipped = (left + right) / 2 < box.left || (left + right) / 2 > box.right || (top + bottom) / 2 < box.top || (top + bottom) / 2 > box.bottom;
      }
      if (clipped) continue;
      runs.push({ text: text.slice(0, 60), color: [color[0], color[1], color[2], alpha], large, where: describe(element), rect: { left, top, right, bottom } });
    }
  }
  return runs;

  function describe(element) {
    const parts = [];
    for (let e = element; e && parts.length < 3; e = e.parentElement) {
      const cls = [...e.classList].find((c) => c.startsWith("hv-"));
      parts.unshift(e.tagName.toLowerCase() + (cls ? "." + cls : ""));
    }
    return parts.join(" > ");
  }
}

const HIDE_TEXT = `*, *::before, *::after, *::marker {
  color: transparent !important; -webkit-text-fill-color: transparent !important;
  text-shadow: none !important; text-decoration-color: transparent !important;
  caret-color: transparent !important; transition: none !important; }
*::placeholder { color: transparent !important; }`;

// Runs in a blank page: decodes the photograph and reads each run's background under its rectangle.
async function measureRuns({ png, runs }) {
  const bytes = Uint8Array.from(atob(png), (c) => c.charCodeAt(0));
  const bitmap = await createImageBitmap(new Blob([bytes], { type: "image/png" }));
  const canvas = new OffscreenCanvas(bitmap.width, bitmap.height);
  const g = canvas.getContext("2d");
  g.drawImage(bitmap, 0, 0);
  const { data, width, height } = g.getImageData(0, 0, bitmap.width, bitmap.height);
  const channel = (v) => {
    const c = v / 255;
    return c <= 0.04045 ? c / 12.92 : ((c + 0.055) / 1.055) ** 2.4;
  };
  const luminance = ([r, g, b]) => 0.2126 * channel(r) + 0.7152 * channel(g) + 0.0722 * channel(b);
  const ratio = (a, b) => {
    const [hi, lo] = [luminance(a), luminance(b)].sort((x, y) => y - x);
    return (hi + 0.05) / (lo + 0.05);
  };
  return runs.map((run) => {
    const { left, top, right, bottom } = run.rect;
    const ratios = [];
    for (let i = 1; i <= 5; i++)
      for (let j = 1; j <= 3; j++) {
        const x = Math.min(width - 1, Math.floor(left + ((right - left) * i) / 6));
        const y = Math.min(height - 1, Math.floor(top + ((bottom - top) * j) / 4));
        const at = (y * width + x) * 4;
        const back = [data[at], data[at + 1], data[at + 2]];
        const [r, gr, b, a] = run.color;
        const fore = [r * a + back[0] * (1 - a), gr * a + back[1] * (1 - a), b * a + back[2] * (1 - a)];
        ratios.push(ratio(fore, back));
      }
    ratios.sort((x, y) => x - y);
    return { ...run, ratio: ratios[Math.floor(ratios.length / 2)] };
  });
}

/** Every text run of the page (or of the element `scopeSelector` names), with its contrast ratio. */
export async function textContrasts(page, scopeSelector = null) {
  // The runs are listed again after the photograph; a page still moving (a panel sliding in, a card
  // growing with its preview) is photographed again until both lists agree.
  let runs, png;
  // Without transitions, the colours come back at once when the text is shown again.
  const still = await page.addStyleTag({ content: "*, *::before, *::after { transition: none !important; }" });
  for (let attempt = 0; ; attempt++) {
    runs = await page.evaluate(listTextRuns, scopeSelector);
    const style = await page.addStyleTag({ content: HIDE_TEXT });
    await page.evaluate(() => new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r))));
    png = (await page.screenshot({ animations: "disabled" })).toString("base64");
    await style.evaluate((element) => element.remove());
    if (JSON.stringify(await page.evaluate(listTextRuns, scopeSelector)) === JSON.stringify(runs)) break;
    if (attempt === 5) throw new Error("the page did not hold still for its photograph");
    await page.waitForTimeout(200);
  }
  await still.evaluate((element) => element.remove());
  const blank = await page.context().newPage();
  try {
    return await blank.evaluate(measureRuns, { png, runs });
  } finally {
    await blank.close();
  }
}

export const belowThreshold = (runs) => runs.filter((run) => run.ratio < (run.large ? 3 : 4.5));
