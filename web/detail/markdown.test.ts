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
    ["  - indented and nested\n  - items", "indented and nested\nitems"],
    ["> quoted line\n\n```js\nconst x = 1;\n```\n\nend", "quoted line end"],
    ["1. one\n2. two\n+ three\n* four", "one\ntwo\nthree\nfour"],
    ["*em* ~~gone~~ ==marked== `code` ![pic](https://e.com/a.png)", "em gone marked code"],
    ["above\n---\nbelow", "above below"],
    ["### Title\r\n\r\nbody", "Title body"],
    ["> [!note]\n> inside a callout", "[!note]\ninside a callout"],
  ])("%j", (input, expected) => {
    expect(markdownToPlainText(input)).toBe(expected);
  });

  // Text typed into the editor, as the editor writes it (escapes and entities), reads as typed.
  test.each([
    ["a &lt; b &gt; c &amp; d", "a < b > c & d"],
    ["5 \\* 3 \\* 2", "5 * 3 * 2"],
    ["5 * 3 * 2", "5 * 3 * 2"],
    ["snake\\_case and \\_a\\_", "snake_case and _a_"],
    ["snake_case_name", "snake_case_name"],
    ["\\[ \\] box and \\[x\\]", "[ ] box and [x]"],
    ["back\\\\slash \\\\\\* star", "back\\slash \\* star"],
    ["&amp;lt;b&amp;gt; typed", "&lt;b&gt; typed"],
    ["Type &amp;lt;script&amp;gt;alert(1)&amp;lt;/script&amp;gt; to test", "Type &lt;script&gt;alert(1)&lt;/script&gt; to test"],
    ["&lt;b&gt;not bold&lt;/b&gt;", "<b>not bold</b>"],
    ["\\# not a heading, 1\\. not a list, \\`not code\\`", "# not a heading, 1. not a list, `not code`"],
    ["`code *stays* &amp; \\as written`", "code *stays* &amp; \\as written"],
  ])("typed %j", (input, expected) => {
    expect(markdownToPlainText(input)).toBe(expected);
  });

  // Syntax that shows as something else on the card leaves only what it shows.
  test.each([
    ["[a reference][ref] and [a shortcut]\n\n[ref]: https://e.com/a\n[a shortcut]: https://e.com/b 'T'", "a reference and a shortcut"],
    ["[collapsed][] and [undefined][nowhere]\n\n[collapsed]: /x", "collapsed and [undefined][nowhere]"],
    ["see <https://e.com/x?y=1> or <me@e.com>", "see https://e.com/x?y=1 or me@e.com"],
    ["_a_ and __b__ and ***c*** and a_b_c", "a and b and c and a_b_c"],
    ["&copy; &#169; &#xA9; &eacute; &amp;amp;", "© © © &eacute; &amp;"],
    ["an <b>inline</b> <span class=\"x\">tag</span><br/> and <!-- a comment -->", "an inline tag and"],
    ["Setext title\n============\n\nSub title\n---------\nbody", "Setext title Sub title body"],
    ["~~~ js\nconst hidden = 1;\n~~~\nafter\n\n````\n```\nstill code\n````\nend", "after end"],
    ["| Name | Kind |\n| :--- | ---: |\n| a | b \\| c |\n|  | d |\n\nafter", "Name Kind\na b | c\nd after"],
    ["- [ ] open\n- [x] done\n  - [X] nested", "open\ndone\nnested"],
    ["> outer\n> > inner\n> > > deepest", "outer\ninner\ndeepest"],
    ["[text [with] brackets](https://e.com/a_(b)) and [x](<https://e.com/c d>)", "text [with] brackets and x"],
    ["![alt](a.png) ![ref pic][p]\n\n[p]: b.png", ""],
    ["closing hashes ##\n## Heading ##", "closing hashes ##\nHeading"],
    ["* * *\nbetween\n___", "between"],
    ["hard\\\nbreak  \nlines", "hard\nbreak\nlines"],
  ])("%j", (input, expected) => {
    expect(markdownToPlainText(input)).toBe(expected);
  });

  test("links nested far deeper than any note keep their words and do not run out of stack", () => {
    const depth = 100_000;
    const text = markdownToPlainText("[".repeat(depth) + "a" + "](b)".repeat(depth));
    expect(text.replace(/[[\]]/g, "")).toBe("a" + "(b)".repeat(depth - 33));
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
            ? `export * from ${JSON.stringify(path.join(here, "markdown.ts"))}; export { marked } from "marked";` +
              `export * from ${JSON.stringify(path.join(here, "test-display-differential.ts"))};`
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
        "<p>==marked==</p>\n" +
        '<div class="hv-callout" data-callout-type="note"><span class="hv-callout-emoji" aria-hidden="true">ℹ️</span><div class="hv-callout-content"><p>body</p>\n</div></div>\n',
    ],
    ['<div class="wrap">inside</div>', "<p>inside</p>\n"],
    // hostile input comes out inert
    ["before <script>alert(1)</script> after", "<p>before  after</p>\n"],
    // what was typed as text stays text: its words are not taken for a tag and dropped
    ["Type &amp;lt;script&amp;gt;alert(1)&amp;lt;/script&amp;gt; to test", "<p>Type &amp;lt;script&amp;gt;alert(1)&amp;lt;/script&amp;gt; to test</p>\n"],
    ["&lt;script&gt;alert(1)&lt;/script&gt; and &lt;b&gt;", "<p>&lt;script&gt;alert(1)&lt;/script&gt; and &lt;b&gt;</p>\n"],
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

  // The display renderer writes marked's own tokens the way the sanitiser would give them back;
  // the sanitiser only reads raw HTML and what the renderer cannot be sure of. Each note is
  // compared with the whole note run through the sanitiser, and the page's HTML parser is
  // watched to see whether the sanitiser ran.
  const compareWithSanitiser = (inputs: string[]) =>
    page.evaluate((all) => {
      type Module = {
        markdownToSafeHtml(text: string): string;
        sanitizeHtml(html: string): string;
        removeWrapperTags(text: string): string;
        markdownParser(): { parse(text: string, options: object): string };
      };
      const m = (window as unknown as { markdown: Module }).markdown;
      // The sanitiser checks the page's parser once, on its first use: that is not a run.
      m.sanitizeHtml("<p></p>");
      const parseFromString = DOMParser.prototype.parseFromString;
      return all.map((text) => {
        let parsed = 0;
        DOMParser.prototype.parseFromString = function (this: DOMParser, ...args) {
          parsed += 1;
          return parseFromString.apply(this, args);
        };
        const html = m.markdownToSafeHtml(text);
        DOMParser.prototype.parseFromString = parseFromString;
        const options = { gfm: true, breaks: true, async: false };
        const sanitised = m.sanitizeHtml(m.markdownParser().parse(m.removeWrapperTags(text), options));
        return { text, same: html === sanitised ? true : { html, sanitised }, sanitiserRan: parsed > 0 };
      });
    }, inputs);

  const expectSameAsSanitiser = async (inputs: string[], sanitiserRan: boolean) => {
    const results = await compareWithSanitiser(inputs);
    expect(results).toEqual(inputs.map((text) => ({ text, same: true, sanitiserRan })));
  };

  test("Markdown without raw HTML is written as the sanitiser would give it, without running it", async () => {
    await expectSameAsSanitiser(
      [
        "# Title\n\nSetext\n---\n\nplain *em* **strong** ~~gone~~ ***both*** `a < b && \"c\" 'd'`",
        "line one\nline two  \nhard break\n\n---\n\nafter the rule",
        `quotes "double" and 'single', a > b, 5 < 6, AT&T, &copy without a semicolon, x\u00a0y`,
        "numeric &#39;refs&#39; &#x41; &#38;amp; &#0; &#13;&#10;x&#13;y &#65533; and a \\*star\\* and \\<b\\>",
        "emoji 😀, a NUL a\u0000b, a lone surrogate \ud800, a form feed \f and a tab\tend",
        '[site](https://e.com/a?b=1&c=2 "the \\"title\\" \'x\'") [lost](https:/e.com/a) [rel](../notes/a.md) [frag](#top)',
        "[mail](mailto:a@e.com) [call](tel:+123) <https://e.com/auto> www.e.com/x and a@e.com and https://e.com/p?q=x&y=%3C",
        "www.e.com/it's\"quoted\" and <https://e.com/\u00a0&\u0000> and <https://e.com/\ud800'>",
        "[ref][1] and [other]\n\n[1]: https://e.com/ref 'Ref title'\n[other]: /local",
        '![pic *em* `code` \\[x\\]](https://e.com/a.png "a title") ![](relative.png) ![d](data:image/png;base64,iVBORw0KGgo=)',
        "![  spaced alt  ](a.png '  spaced title  ') [ x ](  b.html  )",
        "3. three\n4. four\n\n- a\n- b\n\n  loose b\n- c\n  - nested\n    1. deep",
        "- [ ] open\n- [x] done\n  - [ ] nested task",
        "> quote\n> > nested *quote*\n\n> [!note]\n> a callout",
        "| left | centre | right |\n| :--- | :---: | ---: |\n| `a|b` | **x** | [l](https://e.com) |\n| a \\| pipe | | 3 |",
        "```js\nconst a = `<div class=\"x\">${b}</div>` && 'c';\n```\n\n```\n```\n\n~~~~ py extra\nprint('&amp;')\n~~~~",
        "text\n\n    indented <code> & more\n\nafter",
        "&amp;amp;lt; decoded once, and `&amp;lt;code&amp;gt;` as written",
        "```x\"onmouseover=\"alert(1)\nbody\n```\n\n```data:x\ncode\n```",
      ],
      false,
    );
  });

  test("blocks the renderer cannot be sure of go through the sanitiser and give the same HTML", async () => {
    await expectSameAsSanitiser(
      [
        "named &copy; entity and &notit; and &amp x",
        "[x](javascript:alert(1)) and [y](JaVaScRiPt:alert(1)) and **fine** after\n\nnext paragraph",
        "[a](<java script:x>) [b](vbscript:x) [c](data:text/html,<script>alert(1)</script>)",
        "![svg](data:image/svg+xml;base64,PHN2Zz4=) ![big](DATA:image/png;base64,AAAA)",
        '[t](https://e.com "a --> b") and ![a </title> b](x.png)',
        '![x](https://e.com/a.png "-->")',
        "![x](https://e.com/a.png 'a/>')",
        '![data:text/html,x](a.png) [t](https://e.com " da\ttA:x")',
      ],
      true,
    );
  });

  test("bare inline tags closed within their block are written without the sanitiser", async () => {
    await expectSameAsSanitiser(
      [
        "a <b>bold</b> and <SUB >2</sub><br/>next<wbr>\n\n*markdown* between\n\nagain <i>it</i>",
        "# head <em>x</em>\n\n| <b>cell</b> | x |\n| --- | --- |\n| <u>u</u> | [<b>in link</b>](https://e.com) |",
        "- item <mark>m</mark>\n- **strong <i>inside</i>**\n\n> <q>quoted</q> <s>struck</s>",
        "&amp;lt;b&amp;gt;decoded to a tag&amp;lt;/b&amp;gt;",
      ],
      false,
    );
  });

  test("raw HTML with attributes, closed within its block, goes through the sanitiser and gives the same HTML", async () => {
    await expectSameAsSanitiser(
      [
        '<img src="x.png" onerror="alert(1)"> and <a href="javascript:alert(1)">bad</a> and <a href="https://e.com" target="_self">ok</a>',
        '<b onclick="x()" style="color:red" id="appConfig">attributes</b>\n\nthen <i>bare</i>\n\nand <a>bare link</a>',
        "before\n\n<b>one</b> and <i title='-->'>two</i>\n\nbetween\n\n<u class=\"x\">three</u>\n\nafter",
      ],
      true,
    );
  });

  test("raw HTML left open past its block goes through the sanitiser with the whole note", async () => {
    await expectSameAsSanitiser(
      [
        "<b>bold\n\nthe next paragraph is bold too",
        "**<b>x**</b> misnested",
        "<b/> self-closed\n\nafter",
        "<a href=https://e.com>[y](https://e.org)</a>",
        "a <!-- comment --!> <i>x</i> -->\n\nafter",
        "a <code>x <i y</code> b\n\nafter",
        "<dl>\n\nblock html\n\n</dl>",
        "<details><summary>s</summary>\n\nhidden\n\n</details>",
        "a <title>never closed\n\nthe **rest**",
        "<table><tr><td>raw\n\n| a |\n| - |\n| b |",
        "x</br>y",
        // a blank of JavaScript's but not of HTML's makes a tag of another name: no element
        // opens, or none closes and the rest of the note is bold
        "a <b\u00a0>x</b> b and <br\u3000>",
        "<b>x</b\u00a0>\n\nthe next paragraph is bold too",
        "<i title=x>a</i\ufeff>\n\nnext\n\n<b title=y>z</b>\n\nlast",
        "<em\v>x</em> <s\u2028>y</s> <img\u202f>",
      ],
      true,
    );
  });

  test("every case above and hostile input give what the sanitiser gives", async () => {
    const hostile = [
      "> ".repeat(100) + "deep",
      "- ".repeat(100) + "deep",
      "*".repeat(300) + "a" + "*".repeat(300),
      "[".repeat(2_000) + "a" + "](b)".repeat(2_000),
      "<".repeat(2_000),
      "a*".repeat(3_000),
      "**a".repeat(3_000),
      "![".repeat(3_000),
      "<b>".repeat(200) + "deep",
    ];
    const inputs = [...cases, ...displayCases].map(([input]) => input).concat(hostile);
    const results = await compareWithSanitiser(inputs);
    expect(results.map(({ text, same }) => ({ text, same }))).toEqual(inputs.map((text) => ({ text, same: true })));
  });

  // How far a long note is read as Markdown is counted in what is read, not in time taken.
  test("a long note renders the same on a slow machine", async () => {
    const paragraph = (i: number) => `## part ${i}\n\nsome *marks* and **more**, a [link](https://e.com/${i}) and \`code\`\n- a list\n- of items`;
    const long = Array.from({ length: 1_000 }, (_, i) => paragraph(i)).join("\n\n");
    const [fast] = await toHtml([long]);
    const cdp = await page.context().newCDPSession(page);
    await cdp.send("Emulation.setCPUThrottlingRate", { rate: 20 });
    try {
      const [slow] = await toHtml([long]);
      expect(slow).toBe(fast);
    } finally {
      await cdp.send("Emulation.setCPUThrottlingRate", { rate: 1 });
    }
    expect(fast).toMatch(/<h2>part 999<\/h2>\n<p>some <em>marks<\/em>/);
  }, 60_000);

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

  // Notes generated from risky pieces (raw tags and attributes, references, odd addresses, control
  // characters, code, tables, lists, quotes, comments) give the same tree as the whole note through
  // the sanitiser, and nothing display HTML must never hold. A longer run by hand:
  // MARKDOWN_FUZZ_NOTES=200000 MARKDOWN_FUZZ_SEED=7 npx vitest run detail/markdown -t "risky"
  const fuzzNotes = Number(process.env.MARKDOWN_FUZZ_NOTES ?? 1_500);
  const fuzzSeed = Number(process.env.MARKDOWN_FUZZ_SEED ?? 19_750);
  test("generated risky notes show as the whole note through the sanitiser would", async () => {
    type Differential = typeof import("./test-display-differential");
    const { paths, differing, differences } = await page.evaluate(
      ([seed, count]) => (window as unknown as { markdown: Differential }).markdown.displayDifferential(seed!, count!),
      [fuzzSeed, fuzzNotes],
    );
    expect({ differing, differences }).toEqual({ differing: 0, differences: [] });
    // The grammar reaches each way a note can be made, so every one of them is compared.
    expect(Object.values(paths).every((notes) => notes > 0), JSON.stringify(paths)).toBe(true);
  }, Math.max(60_000, fuzzNotes * 10));
});
