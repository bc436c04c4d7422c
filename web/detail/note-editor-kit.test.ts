import { Editor, type JSONContent } from "@tiptap/core";
import { afterEach, describe, expect, test } from "vitest";
import { markdownToSafeHtml } from "./markdown";
import { BLOCKS_PER_GROUP, looksLikeMarkdown, noteExtensions, noteMarkdown, sameNote, writeNoteBlocks } from "./note-editor-kit";

// Notes as the editor writes them: each comes back character for character after load and save.
const FIXTURE_NOTES: Record<string, string> = {
  headings: "# One\n\n## Two\n\n### Three\n\n#### Four\n\n##### Five\n\n###### Six",
  marks: "Some **bold**, *italic*, ~~struck~~, `code`, ==highlighted== and ++underlined++ text.\nA second line.",
  lists: "- one\n- two\n  - nested\n    - deeper\n\n1. first\n2. second\n   1. inner",
  "nested task lists": "- [ ] todo\n- [x] done\n  - [ ] nested\n    - [x] deeper",
  table: "Before\n\n| Name | Kind |\n| ---- | ---- |\n| a    | b    |\n| c    | d    |\n\nAfter",
  callouts: ["note", "tip", "warning", "important", "caution"].map((type) => `> [!${type}]\n> A ${type}.`).join("\n\n"),
  "callout of several blocks": "> [!warning]\n> First paragraph.\n>\n> - a list\n> - in it",
  "code blocks": "```typescript\nconst a: number = 1;\n```\n\n```rust\nfn main() {}\n```\n\n```\nplain text\n```",
  links: "A [link](https://example.com/page) and [another](http://example.org \"titled\").",
  images: "![A picture](https://example.com/a.png)\n\n![Inline data](data:image/png;base64,iVBORw0KGgo=)",
  quote: "> A quote\n> over two lines",
  divider: "Above\n\n---\n\nBelow",
};

const editors: Editor[] = [];
afterEach(() => editors.splice(0).forEach((editor) => editor.destroy()));

function load(markdown: string, blocks = true): Editor {
  const editor = new Editor({ extensions: noteExtensions({ placeholder: "", blocks }), content: markdown, contentType: "markdown" });
  editors.push(editor);
  return editor;
}

describe("note Markdown", () => {
  test.each(Object.entries(FIXTURE_NOTES))("%s come back identical after load and save", (_, markdown) => {
    expect(noteMarkdown(load(markdown))).toBe(markdown);
  });

  test("edits write the same Markdown as the extension writes the whole document", () => {
    const editor = load(Object.values(FIXTURE_NOTES).join("\n\n"));
    const whole = () => editor.markdown!.serialize(editor.getJSON());
    expect(noteMarkdown(editor)).toBe(whole());
    editor.commands.insertContentAt(3, "typed ");
    editor.commands.insertContentAt(editor.state.doc.content.size - 1, "at the end");
    editor.commands.insertContentAt(0, [{ type: "paragraph" }, { type: "paragraph" }, { type: "paragraph", content: [{ type: "text", text: "x" }] }]);
    expect(noteMarkdown(editor)).toBe(whole());
    expect(noteMarkdown(editor)).toContain("typed ");
  });

  // Each edit is written out from the note written before it, reusing the unchanged blocks' text.
  const EDITS: [string, (editor: Editor) => void][] = [
    ["typing in the first block", (e) => e.commands.insertContentAt(3, "typed ")],
    ["typing in the last block", (e) => e.commands.insertContentAt(e.state.doc.content.size - 1, "at the end")],
    ["typing in the middle", (e) => e.commands.insertContentAt(e.state.doc.resolve(Math.floor(e.state.doc.content.size / 2)).start(1), "middle ")],
    ["empty paragraphs at the start", (e) => e.commands.insertContentAt(0, [{ type: "paragraph" }, { type: "paragraph" }])],
    ["an empty paragraph after an empty one", (e) => e.commands.insertContentAt(2, { type: "paragraph" })],
    ["text in the empty paragraph before another", (e) => e.commands.insertContentAt(1, "x")],
    ["deleting the first block", (e) => e.commands.deleteRange({ from: 0, to: e.state.doc.child(0).nodeSize })],
    ["deleting a block in the middle", (e) => e.commands.deleteRange({ from: e.state.doc.child(0).nodeSize, to: e.state.doc.child(0).nodeSize + e.state.doc.child(1).nodeSize })],
    ["an empty paragraph at the end", (e) => e.commands.insertContentAt(e.state.doc.content.size, { type: "paragraph" })],
    ["a new last block after it", (e) => e.commands.insertContentAt(e.state.doc.content.size, { type: "paragraph", content: [{ type: "text", text: "last" }] })],
    ["undoing the last three edits", (e) => [1, 2, 3].forEach(() => e.commands.undo())],
    ["replacing the whole note", (e) => e.commands.setContent("# New\n\nnote", { contentType: "markdown" })],
    ["clearing it", (e) => e.commands.clearContent()],
  ];

  // The Markdown extension's writing of the whole document; empty paragraphs at the end are no part of the note.
  const wholeNote = (editor: Editor) => {
    const content = [...(editor.getJSON().content ?? [])];
    while (content.at(-1)?.type === "paragraph" && !content.at(-1)?.content) content.pop();
    return editor.markdown!.serialize({ type: "doc", content });
  };

  // A long note is written in groups of blocks, and an edit joins only the groups it changed.
  const longNote = () => {
    const note = Object.values(FIXTURE_NOTES).join("\n\n");
    const editor = load(note);
    const copies = Math.ceil((3.5 * BLOCKS_PER_GROUP) / editor.state.doc.childCount);
    const long = Array.from({ length: copies }, () => note).join("\n\n");
    expect(load(long).state.doc.childCount).toBeGreaterThan(3 * BLOCKS_PER_GROUP);
    return long;
  };
  test.each([
    ["the fixture notes", () => Object.values(FIXTURE_NOTES).join("\n\n")],
    ["a note of several groups of blocks", longNote],
  ])("every edit in a row of %s writes the same Markdown as the extension writes the whole document", (_, note) => {
    const editor = load(note());
    noteMarkdown(editor);
    for (const [edit, apply] of EDITS) {
      const before = editor.state.doc;
      apply(editor);
      expect(editor.state.doc.eq(before), edit).toBe(false);
      expect(noteMarkdown(editor), edit).toBe(wholeNote(editor));
    }
  });

  // A change that leaves the note's blocks as they were is not written out again.
  const SAME_NOTE: [string, (editor: Editor) => void, boolean][] = [
    ["an empty paragraph at the end", (e) => e.commands.insertContentAt(e.state.doc.content.size, { type: "paragraph" }), true],
    ["an empty paragraph in the middle", (e) => e.commands.insertContentAt(e.state.doc.child(0).nodeSize, { type: "paragraph" }), false],
    ["typing in the last block", (e) => e.commands.insertContentAt(e.state.doc.content.size - 1, "x"), false],
    ["a text selection", (e) => e.commands.setTextSelection(2), true],
  ];
  test.each(SAME_NOTE)("after %s the note is the same: %s", (_, apply, same) => {
    const editor = load("# Title\n\n```\ncode\n```");
    const before = editor.state.doc;
    apply(editor);
    expect(sameNote(before, editor.state.doc)).toBe(same);
    expect(noteMarkdown(editor) === noteMarkdown(editor, before)).toBe(same);
  });

  // The starting note is written out a block at a time while the page is idle, and a keystroke can
  // come before, between or after those slices.
  test.each(EDITS.slice(0, 8).flatMap(([edit, apply]) => (["before", "halfway through", "after"] as const).map((when) => [edit, when, apply] as const)))(
    "a note written a block at a time, with %s %s the slices, writes the same Markdown",
    (_, when, apply) => {
      const markdown = Object.values(FIXTURE_NOTES).join("\n\n");
      const editor = load(markdown);
      const start = editor.state.doc;
      const stop = { before: 0, "halfway through": Math.floor(start.childCount / 2), after: start.childCount }[when];
      let next = 0;
      while (next < stop) next = writeNoteBlocks(editor, start, next, () => true);
      apply(editor);
      expect(noteMarkdown(editor)).toBe(wholeNote(editor));
      while (next < start.childCount) next = writeNoteBlocks(editor, start, next, () => true);
      expect(noteMarkdown(editor, start)).toBe(markdown);
      expect(noteMarkdown(editor)).toBe(wholeNote(editor));
    },
  );

  test("a callout's type is read in any case and written in lower case; other markers stay quotes", () => {
    const tip = load("> [!TIP]\n> A sentence.");
    expect(tip.getJSON().content).toEqual([
      { type: "callout", attrs: { calloutType: "tip" }, content: [{ type: "paragraph", content: [{ type: "text", text: "A sentence." }] }] },
    ]);
    expect(noteMarkdown(tip)).toBe("> [!tip]\n> A sentence.");
    expect(load("> [!info]\n> Not one.").getJSON().content?.[0]?.type).toBe("blockquote");
  });

  test("an empty callout is its first line and a line break, and reads back as a callout", () => {
    const editor = load("");
    editor.commands.insertCallout();
    expect(noteMarkdown(editor)).toBe("> [!note]\n");
    expect(load("> [!note]\n").getJSON().content?.[0]?.type).toBe("callout");
  });

  test("a callout in HTML keeps a known type and takes note for any other", () => {
    const editor = load("");
    editor.commands.setContent('<div data-type="callout" data-callout-type="caution"><p>a</p></div><div data-type="callout" data-callout-type="bogus"><p>b</p></div>');
    expect(editor.getJSON().content?.filter((node) => node.type === "callout").map((node) => node.attrs?.calloutType)).toEqual(["caution", "note"]);
  });

  test("highlight and underline read as marks, not as their signs", () => {
    const marks = (load("==lit== and ++under++").getJSON().content?.[0]?.content ?? []).map((n: JSONContent) => [n.text, n.marks?.[0]?.type ?? null]);
    expect(marks).toEqual([
      ["lit", "highlight"],
      [" and ", null],
      ["under", "underline"],
    ]);
  });

  test("a paragraph whose text starts like another block is written so that it reads back as the same paragraph", () => {
    const text = (t: string) => ({ type: "text", text: t });
    const paragraphs = [
      ...["# not a heading", "> not a quote", "- not a list", "1. not a list", "```not a fence", "---"].map((t) => [text(t)]),
      [text("a line"), { type: "hardBreak" }, text("===")],
    ];
    for (const content of paragraphs) {
      const editor = load("");
      editor.commands.setContent({ type: "doc", content: [{ type: "paragraph", content }] });
      const markdown = noteMarkdown(editor);
      expect(load(markdown).getJSON().content, markdown).toEqual([{ type: "paragraph", content }]);
    }
  });

  test("a link to a script address is kept as its text", () => {
    const editor = load("[x](javascript:alert(1)) and [y](https://example.com)");
    expect(noteMarkdown(editor)).toBe("x and [y](https://example.com)");
  });

  test("the card editor's set reads text, lists and links the same way", () => {
    const markdown = "Title\n\nSome **bold** and a [link](https://example.com).\n\n- one\n- two";
    expect(noteMarkdown(load(markdown, false))).toBe(markdown);
  });

  test("an editor's readers never reach the display conversion", () => {
    load("> [!tip]\n> A ==mark==");
    // Cards draw callouts with their own reader; the editor's marks stay out of it.
    const card = markdownToSafeHtml("> [!tip]\n> A ==mark==");
    expect(card).not.toContain("[!tip]");
    expect(card).toContain("==mark==");
    expect(markdownToSafeHtml("A ==mark==")).toContain("==mark==");
  });
});

// Keys as the browser gives them to the editor: each character through the text-input handlers
// (the marks' typing shortcuts among them), else inserted as it is.
function typeInto(editor: Editor, text: string) {
  for (const char of text) {
    const { from, to } = editor.state.selection;
    const handled = editor.view.someProp("handleTextInput", (handle) => handle(editor.view, from, to, char, () => editor.state.tr.insertText(char, from, to)));
    if (!handled) editor.view.dispatch(editor.state.tr.insertText(char, from, to));
  }
}

describe("typed emphasis signs", () => {
  test.each([
    ["5 * 3 * 2", "5 \\* 3 \\* 2", []],
    ["a ** b ** c", "a \\*\\* b \\*\\* c", []],
    ["x _ y _ z and snake_case_name", "x \\_ y \\_ z and snake\\_case\\_name", []],
    ["a *b* c", "a *b* c", ["italic"]],
    ["a **b** c", "a **b** c", ["bold"]],
    ["a _b_ c", "a *b* c", ["italic"]],
  ])("typing %j writes %j", (typed, markdown, marks) => {
    const editor = load("");
    editor.commands.focus("end");
    typeInto(editor, typed);
    expect(noteMarkdown(editor)).toBe(markdown);
    const used = new Set<string>();
    editor.state.doc.descendants((node) => node.marks.forEach((mark) => used.add(mark.type.name)));
    expect([...used]).toEqual(marks);
  });
});

describe("pasted plain text", () => {
  test.each([
    ["# Heading", true],
    ["###### Six", true],
    ["####### Seven", false],
    ["#hashtag", false],
    ["  - item", true],
    ["* item", true],
    ["+ item", true],
    ["a - b", false],
    ["first line\n12. step", true],
    ["3.5 apples", false],
    ["> quoted", true],
    [">no blank", false],
    ["a ``` fence", true],
    ["**bold**", true],
    ["__under__", true],
    ["see [this](https://example.com)", true],
    ["[just brackets]", false],
    ["a <b>tag</b>", true],
    ["1 < 2 > 0", false],
    ["plain words", false],
  ])("%j reads as Markdown: %s", (text, expected) => {
    expect(looksLikeMarkdown(text)).toBe(expected);
  });
});

describe("Escape in the editor", () => {
  test.each([
    ["a paragraph", "Some text", 3],
    ["a code block", "```js\nconst answer = 42;\n```", 3],
  ])("with the caret in %s is left for the page to take", (_, markdown, position) => {
    const editor = load(markdown);
    editor.commands.setTextSelection(position);
    const escape = new KeyboardEvent("keydown", { key: "Escape", keyCode: 27, bubbles: true, cancelable: true });
    editor.view.dom.dispatchEvent(escape);
    expect(escape.defaultPrevented).toBe(false);
  });
});
