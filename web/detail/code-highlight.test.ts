import { Editor } from "@tiptap/core";
import { EditorState } from "@tiptap/pm/state";
import type { DecorationSet } from "@tiptap/pm/view";
import { afterEach, expect, test, vi } from "vitest";
import { noteExtensions } from "./note-editor-kit";

const NOTE = [
  "Intro",
  "```typescript\nconst a: number = 1;\n```",
  "- a list\n- with\n\n  ```python\n  def f(): return 2\n  ```",
  "> [!tip]\n> A callout\n>\n> ```json\n> {\"a\": [1, 2]}\n> ```",
  "Middle",
  "```\nplain or guessed: let x = 3;\n```",
  "End",
].join("\n\n");

const editors: Editor[] = [];
afterEach(() => {
  editors.splice(0).forEach((editor) => editor.destroy());
  vi.useRealTimers();
});

const colours = (state: EditorState) => {
  const plugin = state.plugins.find((candidate) => (candidate as unknown as { key: string }).key.startsWith("codeHighlight$"))!;
  const set = (plugin.getState(state) as { decorations: DecorationSet }).decorations;
  return set.find().map((decoration) => `${decoration.from}-${decoration.to} ${(decoration as unknown as { type: { attrs: { class: string } } }).type.attrs.class}`);
};

// What colouring the whole note afresh gives: a new state over the same document and plugins.
const fresh = (state: EditorState) => colours(EditorState.create({ doc: state.doc, plugins: state.plugins }));

/** The position just inside the `n`th code block's text. */
function codeBlockStart(editor: Editor, n: number): number {
  const starts: number[] = [];
  editor.state.doc.descendants((node, pos) => {
    if (node.type.name === "codeBlock") starts.push(pos + 1);
  });
  return starts[n]!;
}

test.each<[string, (editor: Editor) => void]>([
  ["typing in a paragraph", (e) => e.commands.insertContentAt(3, "typed ")],
  ["typing in a code block", (e) => e.commands.insertContentAt(codeBlockStart(e, 0) + 6, "veryLong")],
  ["typing in a nested code block", (e) => e.commands.insertContentAt(codeBlockStart(e, 2) + 1, '"b": 3, ')],
  ["changing a block's language", (e) => e.chain().setTextSelection(codeBlockStart(e, 3)).updateAttributes("codeBlock", { language: "javascript" }).run()],
  ["turning a paragraph into code", (e) => e.chain().setTextSelection(2).setCodeBlock({ language: "python" }).run()],
  ["turning code into a paragraph", (e) => e.chain().setTextSelection(codeBlockStart(e, 0)).setParagraph().run()],
  ["deleting a whole code block", (e) => e.commands.deleteRange({ from: codeBlockStart(e, 0) - 1, to: codeBlockStart(e, 1) - 3 })],
  ["joining code with the paragraph after it", (e) => e.commands.deleteRange({ from: codeBlockStart(e, 3) + 20, to: codeBlockStart(e, 3) + 31 })],
  ["replacing the whole note", (e) => e.commands.setContent("```css\na { color: red }\n```", { contentType: "markdown" })],
])("code colours after %s are those of the whole note coloured afresh", (_, edit) => {
  const editor = new Editor({ extensions: noteExtensions({ placeholder: "", blocks: true }), content: NOTE, contentType: "markdown" });
  editors.push(editor);
  expect(colours(editor.state).length).toBeGreaterThan(5);
  const before = editor.state.doc;
  edit(editor);
  expect(editor.state.doc.eq(before)).toBe(false);
  expect(colours(editor.state)).toEqual(fresh(editor.state));
});

// A long note's code blocks past the first screens are coloured once the page is idle: here every
// block waits, and edits made meanwhile (before, inside and instead of waiting blocks) leave the
// colours, once all are done, those of the whole note coloured at once.
test.each<[string, (editor: Editor) => void]>([
  ["no edit", () => {}],
  ["typing before the code blocks", (e) => e.commands.insertContentAt(3, "typed ")],
  ["typing in a waiting code block", (e) => e.commands.insertContentAt(codeBlockStart(e, 1) + 4, "veryLong")],
  ["deleting a waiting code block", (e) => e.commands.deleteRange({ from: codeBlockStart(e, 0) - 1, to: codeBlockStart(e, 1) - 3 })],
  ["turning a waiting code block into a paragraph", (e) => e.chain().setTextSelection(codeBlockStart(e, 3)).setParagraph().run()],
])("code colours left for later, after %s, are those of the whole note coloured at once", (_, edit) => {
  vi.useFakeTimers({ toFake: ["setTimeout", "clearTimeout"] });
  const extensions = noteExtensions({ placeholder: "", blocks: true }).map((extension) =>
    extension.name === "codeBlock" ? extension.configure({ colouredAtOnceBefore: 0 }) : extension,
  );
  const editor = new Editor({ extensions, content: NOTE, contentType: "markdown" });
  editors.push(editor);
  expect(colours(editor.state)).toEqual([]);
  edit(editor);
  vi.runAllTimers();
  const atOnce = new Editor({ extensions: noteExtensions({ placeholder: "", blocks: true }), content: editor.getJSON() });
  editors.push(atOnce);
  expect(colours(editor.state).length).toBeGreaterThan(0);
  expect(colours(editor.state)).toEqual(colours(atOnce.state));
});

// Only a grammar the editor has colours a block: plain text and the languages offered without one
// are never guessed at, though the code below reads as JavaScript to a guesser.
const CODE = "function main() { let x = 3; return x; } // a comment";
test.each<[string, string, boolean]>([
  ["", CODE, false],
  ["rust", "fn main() { let x: i32 = 3; println!(\"{}\", x); }", false],
  ["go", "func main() { x := 3; fmt.Println(x) }", false],
  ["ruby", CODE, false],
  ["typescript", CODE, true],
  ["javascript", CODE, true],
  ["html", '<p class="x">text</p>', true],
  ["bash", "echo $HOME # a comment", true],
])("a code block in %j (%s) is coloured: %s", (language, code, coloured) => {
  const editor = new Editor({ extensions: noteExtensions({ placeholder: "", blocks: true }), content: `\`\`\`${language}\n${code}\n\`\`\``, contentType: "markdown" });
  editors.push(editor);
  expect(editor.state.doc.firstChild?.attrs.language ?? "").toBe(language);
  expect(colours(editor.state).length > 0).toBe(coloured);
});
