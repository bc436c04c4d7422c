// Runs in Chromium for bench/markdown.mjs: times the three note conversions on ordinary notes of
// 10 KB, 100 KB and 1 MB and on hostile inputs (pathological patterns, sizes and depths).
import { cleanMarkdownSource, markdownToPlainText, markdownToSafeHtml } from "../web/detail/markdown";
import { noteWriter } from "./lib/note-text";

// The kinds of blocks people write: headings, paragraphs with marks and links, lists, quotes, code, tables.
function note(bytes: number): string {
  const { next, word, sentence } = noteWriter(bytes, (w) => [`**${w}**`, `*${w}*`, `\`${w}\``, `[${w}](https://example.com/${w})`]);
  const blocks = [
    () => `## ${word()} ${word()}`,
    () => Array.from({ length: 3 }, sentence).join(" ") + "\n" + sentence(),
    () => Array.from({ length: 4 }, () => `- ${sentence()}`).join("\n"),
    () => Array.from({ length: 3 }, (_, i) => `${i + 1}. ${sentence()}`).join("\n"),
    () => `> ${sentence()}\n> ${sentence()}`,
    () => "```js\nconst value = " + JSON.stringify(word()) + ";\nconsole.log(`<div>${value}</div>`);\n```",
    () => `| ${word()} | ${word()} |\n| --- | --- |\n| ${word()} | ${word()} |\n| ${word()} | ${word()} |`,
    () => `Entities &amp; tags: <span class="x">${word()}</span> &lt;b&gt;${word()}&lt;/b&gt;`,
  ];
  let text = "";
  while (text.length < bytes) text += blocks[Math.floor(next() * blocks.length)]!() + "\n\n";
  return text.slice(0, bytes);
}

function median(values: number[]): number {
  const sorted = [...values].sort((a, b) => a - b);
  return sorted[Math.floor(sorted.length / 2)]!;
}

// Small inputs run often enough for the coarse page clock; the slowest stay at a few runs.
function measure(run: () => unknown): number {
  const first = performance.now();
  run();
  const once = performance.now() - first;
  const runs = once > 50 ? 3 : once > 5 ? 7 : 21;
  const times: number[] = [];
  for (let i = 0; i < runs; i += 1) {
    const start = performance.now();
    run();
    times.push(performance.now() - start);
  }
  return median(times);
}

const conversions = { cleanMarkdownSource, markdownToSafeHtml, markdownToPlainText } as const;
type Conversion = keyof typeof conversions;
const ALL = Object.keys(conversions) as Conversion[];

const inputs: { name: string; kind: "note" | "hostile"; bytes: number; text: string; only?: Conversion[] }[] = [
  { name: "note 10 KB", kind: "note", bytes: 10_000, text: note(10_000) },
  { name: "note 100 KB", kind: "note", bytes: 100_000, text: note(100_000) },
  { name: "note 1 MB", kind: "note", bytes: 1_000_000, text: note(1_000_000) },
  { name: '"<div ".repeat(50000)', kind: "hostile", bytes: 0, text: "<div ".repeat(50_000) },
  { name: '"![".repeat(100000)', kind: "hostile", bytes: 0, text: "![".repeat(100_000) },
  { name: '"a*".repeat(100000)', kind: "hostile", bytes: 0, text: "a*".repeat(100_000) },
  { name: '"[".repeat(100000)', kind: "hostile", bytes: 0, text: "[".repeat(100_000) },
  { name: '"**a".repeat(100000)', kind: "hostile", bytes: 0, text: "**a".repeat(100_000) },
  { name: '"&amp;".repeat(100000)', kind: "hostile", bytes: 0, text: "&" + "amp;".repeat(100_000) + "lt;" },
  { name: '"<".repeat(100000)', kind: "hostile", bytes: 0, text: "<".repeat(100_000) },
  { name: '"`".repeat(3)+"` ".repeat(50000)', kind: "hostile", bytes: 0, text: "```\n" + "` ".repeat(50_000) },
  { name: "quotes 5,000 deep", kind: "hostile", bytes: 0, text: "> ".repeat(5_000) + "deep" },
  { name: "lists 3,000 deep", kind: "hostile", bytes: 0, text: "- ".repeat(3_000) + "deep" },
  { name: "quotes and lists 2,000 deep", kind: "hostile", bytes: 0, text: "> - ".repeat(2_000) + "deep" },
  {
    name: "indented lists 1,000 deep",
    kind: "hostile",
    bytes: 0,
    text: Array.from({ length: 1_000 }, (_, i) => " ".repeat(2 * i) + "- item").join("\n"),
  },
  { name: "emphasis 10,000 deep", kind: "hostile", bytes: 0, text: "*".repeat(10_000) + "a" + "*".repeat(10_000) },
  { name: "links 5,000 deep", kind: "hostile", bytes: 0, text: "[".repeat(5_000) + "a" + "](b)".repeat(5_000) },
  { name: "HTML 10,000 deep", kind: "hostile", bytes: 0, text: "<b>".repeat(10_000) + "deep" },
];

const results = inputs.map(({ name, kind, bytes, text }) => ({
  name,
  kind,
  bytes,
  times: Object.fromEntries(
    ALL.map((conversion) => {
      try {
        return [conversion, measure(() => conversions[conversion](text))];
      } catch (error) {
        return [conversion, String(error)];
      }
    }),
  ),
}));
(window as unknown as { markdownBench: unknown }).markdownBench = results;
