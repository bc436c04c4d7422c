// Runs in Chromium for bench/editor.mjs: the note editor with a note of about 200 KB of the Markdown
// people write (headings, marks, links, lists, task lists, quotes, callouts, code, tables). Offers
// `load` (the time from mounting the editor to the first frame showing the note as far as the
// window reaches), `idleAfterLoad` (the idle work that follows, with the time until it ends), `close` (the time
// from unmounting it to the editor being gone and the next frame drawn), `bareLoad` (the same HTML put
// into a bare editable element, the baseline) and a record of each keystroke's time from the key
// reaching the page to the frame that shows its change.
import { flushSync } from "react-dom";
import { createRoot, type Root } from "react-dom/client";
import { NotionEditor } from "../web/detail/editor";
import { noteWriter } from "./lib/note-text";

function note(bytes: number): string {
  const { next, word, sentence } = noteWriter(bytes, (w) => [`**${w}**`, `*${w}*`, `\`${w}\``, `==${w}==`, `[${w}](https://example.com/${w})`]);
  const blocks = [
    () => `## ${word()} ${word()}`,
    () => Array.from({ length: 3 }, sentence).join(" "),
    () => Array.from({ length: 4 }, () => `- ${sentence()}`).join("\n"),
    () => Array.from({ length: 3 }, (_, i) => `${i + 1}. ${sentence()}`).join("\n"),
    () => `- [ ] ${sentence()}\n- [x] ${sentence()}\n  - [ ] ${sentence()}`,
    () => `> ${sentence()}`,
    () => `> [!tip]\n> ${sentence()}`,
    () => "```typescript\nconst value: string = " + JSON.stringify(word()) + ";\nconsole.log(value);\n```",
    () => `| ${word()} | ${word()} |\n| --- | --- |\n| ${word()} | ${word()} |`,
  ];
  const parts: string[] = [];
  let length = 0;
  while (length < bytes) {
    const block = blocks[Math.floor(next() * blocks.length)]!();
    parts.push(block);
    length += block.length + 2;
  }
  return parts.join("\n\n");
}

const NOTE = note(200_000);
let root: Root | null = null;
let host: HTMLElement | null = null;

// Resolves once the browser has drawn the next frame: a message posted from an animation frame
// callback runs after that frame's style, layout and paint, when the frame is handed on for display.
function afterNextFrame(): Promise<void> {
  return new Promise((resolve) =>
    requestAnimationFrame(() => {
      const channel = new MessageChannel();
      channel.port1.onmessage = () => resolve();
      channel.port2.postMessage(null);
    }),
  );
}

// Resolves once `test` holds after a change under `element` (or at once).
function whenChanged(element: HTMLElement, test: () => boolean): Promise<void> {
  if (test()) return Promise.resolve();
  return new Promise((resolve) => {
    const observer = new MutationObserver(() => {
      if (!test()) return;
      observer.disconnect();
      resolve();
    });
    observer.observe(element, { childList: true, subtree: true });
  });
}

// Whether the editor shows the note as far as the window reaches: a long note is shown a part at a
// time, and the first frame showing it is the first with a full window of it.
function fillsWindow(editor: Element | null): boolean {
  const last = editor?.lastElementChild;
  return Boolean(last && last.textContent && last.getBoundingClientRect().bottom >= window.innerHeight);
}

async function load(): Promise<number> {
  await close();
  host = document.createElement("div");
  host.style.cssText = "max-width: 720px; margin: 20px auto";
  document.body.append(host);
  const start = performance.now();
  root = createRoot(host);
  flushSync(() => root!.render(<NotionEditor name="notes" initialValue={NOTE} onValueChange={(markdown) => (written.last = markdown)} />));
  const target = host;
  await whenChanged(target, () => fillsWindow(target.querySelector(".hv-editor")));
  await afterNextFrame();
  return performance.now() - start;
}

// Resolves after the tasks already queued (the editor destroys itself in a timer after unmounting).
const afterQueuedTasks = () => new Promise((resolve) => setTimeout(resolve));

async function close(): Promise<number> {
  const view = host?.querySelector<HTMLElement & { editor?: unknown }>(".hv-editor");
  const start = performance.now();
  root?.unmount();
  host?.remove();
  root = null;
  host = null;
  // The editor's view takes its mark off its element when it is destroyed.
  while (view?.editor) await afterQueuedTasks();
  await afterNextFrame();
  return performance.now() - start;
}

// The baseline: a bare editable element given the HTML the editor made of the same note, as the
// browser lays it out and types into it with no editor at all.
async function bareLoad(): Promise<number> {
  const html = host?.querySelector(".hv-editor")?.innerHTML ?? "";
  await close();
  host = document.createElement("div");
  host.style.cssText = "max-width: 720px; margin: 20px auto";
  document.body.append(host);
  const start = performance.now();
  const bare = document.createElement("div");
  bare.className = "hv-editor";
  bare.contentEditable = "true";
  bare.innerHTML = html;
  host.append(bare);
  await afterNextFrame();
  return performance.now() - start;
}

// Every idle callback the page asks for, timed as it runs: after a load the editor writes the note
// out when the page is idle, and a key typed meanwhile waits for the callback running.
const idle = { waiting: new Set<number>(), runs: [] as number[] };
const requestIdle = window.requestIdleCallback.bind(window);
const cancelIdle = window.cancelIdleCallback.bind(window);
window.requestIdleCallback = (callback, options) => {
  const handle = requestIdle((deadline) => {
    idle.waiting.delete(handle);
    const start = performance.now();
    try {
      callback(deadline);
    } finally {
      idle.runs.push(performance.now() - start);
    }
  }, options);
  idle.waiting.add(handle);
  return handle;
};
window.cancelIdleCallback = (handle) => {
  idle.waiting.delete(handle);
  cancelIdle(handle);
};

// The idle callbacks after a load (adding the rest of a long note, writing it out, colouring code),
// and the time from mounting to the last of them.
async function idleAfterLoad(): Promise<{ runs: number[]; ms: number }> {
  await close();
  idle.runs.length = 0;
  const start = performance.now();
  await load();
  while (idle.waiting.size > 0) await afterNextFrame();
  return { runs: [...idle.runs], ms: performance.now() - start };
}

const written = { last: "" };
const keystrokes: number[] = [];

// Each keystroke's time as a person feels it: from the key reaching the page (the event's time
// stamp, so a page busy with the keystroke before counts too) to the next frame drawn after it.
// The key's text goes in within the keydown's own task, so that frame shows the change. (Timing to a
// timer after the keydown instead ended before the editor's work when a frame came first, and it
// left the frame's own layout and paint out.)
document.addEventListener(
  "keydown",
  (event) => {
    const start = event.timeStamp;
    void afterNextFrame().then(() => keystrokes.push(performance.now() - start));
  },
  true,
);

Object.assign(window, { editorBench: { bytes: NOTE.length, load, close, idleAfterLoad, bareLoad, keystrokes, written } });
