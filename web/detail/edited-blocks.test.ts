import { Editor } from "@tiptap/core";
import { afterEach, describe, expect, test } from "vitest";
import { EditedBlocks } from "./edited-blocks";
import { noteExtensions } from "./note-editor-kit";

const editors: Editor[] = [];
afterEach(() => editors.splice(0).forEach((editor) => editor.destroy()));

function load(markdown: string): Editor {
  const editor = new Editor({
    element: document.createElement("div"),
    extensions: noteExtensions({ placeholder: "", blocks: true, extra: [EditedBlocks] }),
    content: markdown,
    contentType: "markdown",
  });
  editors.push(editor);
  return editor;
}

// The text of each top-level block the editor shows, with a mark for those drawn in full.
const shown = (editor: Editor) =>
  [...editor.view.dom.children].map((block) => `${block.hasAttribute("data-edited") ? "edited " : ""}${block.textContent}`);

// The position inside the block that starts with `text`, before its `offset`th character.
function inside(editor: Editor, text: string, offset = 0): number {
  let at = -1;
  editor.state.doc.forEach((node, pos) => {
    if (at === -1 && node.textContent.startsWith(text)) at = pos + 1 + offset;
  });
  return at;
}

describe("blocks made or changed since the note was opened", () => {
  const NOTE = "First\n\nSecond\n\n> Quoted\n\nLast";

  test.each([
    {
      change: "nothing",
      edit: () => {},
      after: ["First", "Second", "Quoted", "Last"],
    },
    {
      change: "typing into a block",
      edit: (editor: Editor) => editor.chain().setTextSelection(inside(editor, "Second", 6)).insertContent(" typed").run(),
      after: ["First", "edited Second typed", "Quoted", "Last"],
    },
    {
      change: "Enter at a block's end and typing",
      edit: (editor: Editor) => editor.chain().setTextSelection(inside(editor, "First", 5)).splitBlock().insertContent("new line").run(),
      after: ["edited First", "edited new line", "Second", "Quoted", "Last"],
    },
    {
      change: "typing inside a quote",
      edit: (editor: Editor) => editor.chain().setTextSelection(inside(editor, "Quoted", 2)).insertContent("x").run(),
      after: ["First", "Second", "edited Qxuoted", "Last"],
    },
    {
      change: "deleting a block's text",
      edit: (editor: Editor) => {
        const from = inside(editor, "Last");
        editor.chain().deleteRange({ from, to: from + 4 }).run();
      },
      after: ["First", "Second", "Quoted", "edited "],
    },
  ])("$change: the blocks it touched are drawn in full, the others keep skipping", ({ edit, after }) => {
    const editor = load(NOTE);
    edit(editor);
    expect(shown(editor)).toEqual(after);
  });

  test("a marked block stays marked as later edits move it", () => {
    const editor = load(NOTE);
    editor.chain().setTextSelection(inside(editor, "Last", 4)).insertContent("!").run();
    editor.chain().setTextSelection(inside(editor, "First")).insertContent("Very ").run();
    expect(shown(editor)).toEqual(["edited Very First", "Second", "Quoted", "edited Last!"]);
  });
});
