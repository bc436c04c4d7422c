import path from "node:path";
import { fileURLToPath } from "node:url";
import { afterAll, beforeAll, describe, expect, test } from "vitest";
import { build, type Rolldown } from "vite";
import { chromium, type Browser, type Page } from "playwright-core";
import { cleanMarkdownSource, markdownToPlainText, markdownToSafeHtml } from "./markdown";

describe("cleanMarkdownSource", () => {
  test.each([
    ["", ""],
    ["plain *text*", "plain *text*"],
    ["&amp;lt;b&amp;gt;bold&amp;lt;/b&amp;gt;", "<b>bold</b>"],
    ["Tom &amp;amp; Jerry&nbsp;&quot;live&quot;", 'Tom & Jerry "live"'],
    ['<div class="note" data-x="1">inside</div>', "inside"],
    ["<SECTION>a</Section><aside>b</aside>", "ab"],
    ["\\<span>x</span>\\ y", "x y"],
    ["&lt;figure&gt;caption&lt;/figure&gt;", "caption"],
    ["<spanner>kept</spanner> <b>kept</b>", "<spanner>kept</spanner> <b>kept</b>"],
  ])("%j", (input, expected) => {
    expect(cleanMarkdownSource(input)).toBe(expected);
  });
});

describe("markdownToPlainText", () => {
  test.each([
    ["", ""],
    [
      "# Heading\n\nSome **bold** word and [a link](https://example.com)\n- first\n- second",
      "Heading Some bold word and a link\nfirst\nsecond",
    ],
    ["  - indented stays", "- indented stays"],
    ["> quoted line\n\n```js\nconst x = 1;\n```\n\nend", "quoted line end"],
    ["1. one\n2. two\n+ three\n* four", "one\ntwo\nthree\nfour"],
    ["*em* ~~gone~~ ==marked== `code` ![pic](https://e.com/a.png)", "em gone marked code"],
    ["above\n---\nbelow", "above below"],
    ["### Title\r\n\r\nbody", "Title body"],
    ["> [!note]\n> inside a callout", "[!note]\ninside a callout"],
  ])("%j", (input, expected) => {
    expect(markdownToPlainText(input)).toBe(expected);
  });
});

describe("markdownToSafeHtml without a working sanitiser", () => {
  // happy-dom's tree walking lets DOMPurify pass scripts through; the module must not trust it.
  test.each([
    ["", ""],
    ["hello <script>alert(1)</script> **world**", "hello alert(1) world\n"],
    ['<img src=x onerror="alert(1)"', "&lt;img src=x onerror=&quot;alert(1)&quot;\n"],
  ])("%j gives text only", (input, expected) => {
    expect(markdownToSafeHtml(input)).toBe(expected);
  });
});

const here = path.dirname(fileURLToPath(import.meta.url));
const chromiumFlags = [
  "--no-sandbox",
  "--disable-gpu",
  "--disable-background-networking",
  "--disable-component-update",
  "--no-first-run",
];

// The module and marked's shared instance, bundled for a real browser page.
async function bundleForBrowser(): Promise<string> {
  const entry = "\0markdown-entry";
  const result = await build({
    configFile: false,
    logLevel: "silent",
    root: path.join(here, ".."),
    plugins: [
      {
        name: "markdown-entry",
        enforce: "pre",
        resolveId: (id) => (id.endsWith("markdown-entry") ? entry : null),
        load: (id) =>
          id === entry
            ? `export * from ${JSON.stringify(path.join(here, "markdown.ts"))}; export { marked } from "marked";`
            : null,
      },
    ],
    build: { write: false, minify: false, lib: { entry: "markdown-entry", formats: ["iife"], name: "markdown" } },
  });
  const output = (Array.isArray(result) ? result[0] : result) as Rolldown.RolldownOutput;
  return output.output[0].code;
}

describe("markdownToSafeHtml in Chromium", () => {
  let browser: Browser;
  let page: Page;

  beforeAll(async () => {
    const code = await bundleForBrowser();
    browser = await chromium.launch({ executablePath: "/usr/bin/chromium", args: chromiumFlags });
    page = await browser.newPage();
    await page.setContent("<!doctype html><html><body></body></html>");
    await page.addScriptTag({ content: code });
    // What an editor does to the shared marked instance must not change how cards read notes.
    await page.evaluate(() => {
      const m = (window as unknown as { markdown: { marked: { use(ext: object): void } } }).markdown;
      m.marked.use({ renderer: { blockquote: () => "<aside>callout</aside>", paragraph: () => "<x-p></x-p>" } });
    });
  }, 60_000);

  afterAll(async () => {
    await browser?.close();
  });

  const toHtml = (inputs: string[]) =>
    page.evaluate(
      (all) =>
        all.map((text) =>
          (window as unknown as { markdown: { markdownToSafeHtml(t: string): string } }).markdown.markdownToSafeHtml(text),
        ),
      inputs,
    );

  const blank = 'target="_blank" rel="noopener noreferrer"';
  const cases: [string, string][] = [
    ["", ""],
    ["line one\nline two", "<p>line one<br>line two</p>\n"],
    ["[site](https:/example.com/a)", `<p><a ${blank} href="https://example.com/a">site</a></p>\n`],
    [
      '<a href="https://e.com" target="_self" rel="opener" title="t">x</a>',
      `<p><a ${blank} href="https://e.com" title="t">x</a></p>\n`,
    ],
    [
      "- [ ] open\n- [x] done\n\n==marked==\n\n> [!note]\n> body",
      '<ul>\n<li><input disabled="" type="checkbox"> open</li>\n<li><input checked="" disabled="" type="checkbox"> done</li>\n</ul>\n' +
        "<p>==marked==</p>\n<blockquote>\n<p>[!note]<br>body</p>\n</blockquote>\n",
    ],
    ['<div class="wrap">inside</div>', "<p>inside</p>\n"],
    // hostile input comes out inert
    ["before <script>alert(1)</script> after", "<p>before  after</p>\n"],
    ["&amp;lt;script&amp;gt;alert(1)&amp;lt;/script&amp;gt;", ""],
    ["[x](javascript:alert(1))", `<p><a ${blank}>x</a></p>\n`],
    ['<a href=" JaVa&#x09;ScRiPt:alert(1)">x</a>', `<p><a ${blank}>x</a></p>\n`],
    ['<a href="https://e.com" onclick="steal()">x</a>', `<p><a ${blank} href="https://e.com">x</a></p>\n`],
    ['<img src="x.png" onerror="alert(1)">', '<img src="x.png">'],
    ["<svg><script>alert(1)</script><circle onload=alert(1) /></svg>", "<p><svg><circle></circle></svg></p>\n"],
    ['<math><mi xlink:href="javascript:alert(1)">m</mi></math>', "<p><math><mi>m</mi></math></p>\n"],
    ['<iframe src="https://e.com"></iframe><object data="x"></object><embed src="x">', ""],
    ['<form action="https://e.com"><input name="pw"></form>', '<input name="pw">'],
    ["<style>body{display:none}</style>text", "text"],
    ['<a href="data:text/html,<script>alert(1)</script>">d</a>', `<p><a ${blank}>d</a></p>\n`],
    ["[d](data:text/html;base64,PHNjcmlwdD4=)", `<p><a ${blank}>d</a></p>\n`],
    ['<img src="data:image/svg+xml;base64,PHN2Zz4=">', "<img>"],
    ['<video src="data:video/mp4;base64,AAAA"></video>', "<p><video></video></p>\n"],
    ["![pic](data:image/png;base64,iVBORw0KGgo=)", '<p><img src="data:image/png;base64,iVBORw0KGgo=" alt="pic"></p>\n'],
  ];

  test("each note gives its sanitised HTML", async () => {
    const html = await toHtml(cases.map(([input]) => input));
    expect(cases.map(([input], i) => [input, html[i]])).toEqual(cases);
  });
});
