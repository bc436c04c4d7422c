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

  // Code shows what was written: no entity decoded, no wrapper removed inside it.
  test.each([
    ['```\n<div class="x">hi</div>\n&amp;lt;\n```\n<div>out</div>', '```\n<div class="x">hi</div>\n&amp;lt;\n```\nout'],
    ["~~~~html\n<span>a</span>\n~~~\nstill code\n~~~~\n<span>b</span>", "~~~~html\n<span>a</span>\n~~~\nstill code\n~~~~\nb"],
    ["> ```\n> <div>quoted</div>\n> ```", "> ```\n> <div>quoted</div>\n> ```"],
    ["- ```\n  <div>listed</div>\n  ```", "- ```\n  <div>listed</div>\n  ```"],
    ["`<span>` and <span>x</span>", "`<span>` and x"],
    ["``a `<span>` b`` <span>x</span>", "``a `<span>` b`` x"],
    ["`&amp;lt;` &amp;lt;", "`&amp;lt;` <"],
    ["text\n\n    <div>\n    &amp;lt;\n\nafter <div>", "text\n\n    <div>\n    &amp;lt;\n\nafter "],
    // not code: an opener with no closer, a span across a paragraph break, indentation that
    // continues a paragraph or a list item, a fence line with a backtick in its info string
    ["`unclosed <span>x</span>", "`unclosed x"],
    ["`a\n\nb` <span>x</span>", "`a\n\nb` x"],
    ["para\n    <div>lazy</div>", "para\n    lazy"],
    ["- item\n\n    <div>continued</div>", "- item\n\n    continued"],
    ["``` a`b <span>x</span>`", "``` a`b <span>x</span>`"],
  ])("keeps code as written: %j", (input, expected) => {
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
    ['<form action="https://e.com"><input name="pw"></form>', "<input>"],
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

  // What a note must never do to the page, and code that must show as written.
  const displayCases: [string, string][] = [
    ['<p style="position:fixed;inset:0">cover</p>', "<p>cover</p>"],
    ["a<style>body{color:red}</style>b", "<p>ab</p>\n"],
    ["<title>raw</title>\n\nthe rest", "<p>the rest</p>\n"],
    // what an open title held stays on the card as text
    ["a <title>never closed\n\nthe **rest**", "<p>a never closed&lt;/p&gt;\n&lt;p&gt;the &lt;strong&gt;rest&lt;/strong&gt;&lt;/p&gt;\n</p>"],
    ["<textarea>\nfield\n\nthe rest", "field\n\nthe rest"],
    ['<a id="appConfig" name="x" href="https://e.com">x</a>', `<p><a ${blank} href="https://e.com">x</a></p>\n`],
    ['<img id="location" name="y" src="a.png">', '<img src="a.png">'],
    ['```\n<div class="x">hi</div>\n```', "<pre><code>&lt;div class=\"x\"&gt;hi&lt;/div&gt;\n</code></pre>\n"],
    ["`<span>`", "<p><code>&lt;span&gt;</code></p>\n"],
    ["text\n\n    <div>\n", "<p>text</p>\n<pre><code>&lt;div&gt;\n</code></pre>\n"],
  ];

  test("display HTML keeps notes inside their card and code as written", async () => {
    const html = await toHtml(displayCases.map(([input]) => input));
    expect(displayCases.map(([input], i) => [input, html[i]])).toEqual(displayCases);
  });

  test("text nested past the depth limit comes out as a plain paragraph", async () => {
    const deep = ["> ".repeat(5_000), "- ".repeat(3_000), "> - ".repeat(2_000), "*".repeat(10_000) + "deep" + "*".repeat(10_000)];
    const html = await toHtml(deep.map((prefix) => `${prefix}deep\n\nafter`));
    const [formatting] = await toHtml(["<b>".repeat(1_000) + "deep"]);
    expect(formatting!.split("<b>").length).toBeLessThan(80);
    expect(formatting).toMatch(/(&lt;b&gt;){900,}deep</);
    for (const result of html) {
      expect(result).toMatch(/deep/);
      expect(result).toMatch(/<p>after<\/p>\n$/);
      expect(result.split("<blockquote>").length + result.split("<li>").length).toBeLessThan(80);
    }
  });

  test("a very long note is read as Markdown up to a block boundary, and as plain paragraphs after it", async () => {
    const long = `**bold**\n\n${"word ".repeat(30_000)}\n\n**still plain** <b>x</b>\nnext line`;
    const [html] = await toHtml([long]);
    expect(html).toMatch(/^<p><strong>bold<\/strong><\/p>\n/);
    expect(html).toMatch(/<p>\*\*still plain\*\* &lt;b&gt;x&lt;\/b&gt;<br>next line<\/p>\n$/);
  });
});
