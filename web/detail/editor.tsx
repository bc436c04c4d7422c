// The block editor of a capture's or a group's notes: Markdown in, Markdown out, kept in a hidden
// input so the surrounding form reads the notes like any other field.
import type { Editor } from "@tiptap/core";
import { EditorContent, useEditor } from "@tiptap/react";
import type { Node as ProseMirrorNode } from "@tiptap/pm/model";
import { useEffect, useLayoutEffect, useRef, useState } from "react";
import { whenIdle } from "../foundation/when-idle";
import { BlockHandle } from "./editor-block-handle";
import { EditedBlocks } from "./edited-blocks";
import { countEditor } from "./editor-census";
import { calloutView, codeBlockView, taskItemView } from "./editor-node-views";
import { SlashCommandMenu } from "./editor-slash-menu";
import { FormattingToolbar } from "./editor-toolbar";
import { noteExtensions, noteMarkdown, sameNote, writeNoteBlocks } from "./note-editor-kit";
import { NoteInParts, noteStillLoading, takeLoadedNote } from "./note-in-parts";
import "./editor.css";

export interface NotionEditorProps {
  /** The hidden input's field name. */
  name: string;
  /** Markdown, read once when the editor is made. */
  initialValue?: string;
  placeholder?: string;
  onValueChange?: (markdown: string) => void;
}

export const DEFAULT_PLACEHOLDER = "Type something, or press / for commands...";

// The editable area is a multi-line text field to assistive technology, named for what it holds.
const EDITOR_PROPS = { attributes: { class: "hv-editor", role: "textbox", "aria-multiline": "true", "aria-label": "Note" } };

// Writing the starting note out after loading: the time one idle slice takes at most, and where
// the web view offers no idle callbacks, the wait before the next slice.
const IDLE_SLICE_MS = 4;
const NEXT_SLICE_FALLBACK_MS = 50;

export function NotionEditor({ name, initialValue = "", placeholder = DEFAULT_PLACEHOLDER, onValueChange }: NotionEditorProps) {
  const inputRef = useRef<HTMLInputElement>(null);
  const onValueChangeRef = useRef(onValueChange);
  onValueChangeRef.current = onValueChange;
  // The Markdown last written out. The starting document counts as written, so a focus and blur,
  // or a change of the document that leaves its Markdown as it was (the empty block the editor keeps
  // after a last code block), reports nothing and never rewrites a stored note. Writing a long
  // note out takes a while, so the starting document's Markdown is worked out in slices while the
  // page is idle after loading (or at the first change, if that comes first).
  const written = useRef<{ doc: ProseMirrorNode; markdown: string | null } | null>(null);
  const cancelIdleWrite = useRef<(() => void) | null>(null);
  useEffect(() => () => cancelIdleWrite.current?.(), []);

  const publish = (editor: Editor) => {
    const last = written.current;
    // A change of a long note shown in parts brings in all of it: while parts are to come, it is unchanged.
    if (last?.doc === editor.state.doc || noteStillLoading(editor)) return;
    // Nothing to write out, even while the starting note is still being written: the editor adds an
    // empty block after a last code block at its first transaction, and writing a long note out
    // then, at once, was a long task right after loading.
    if (last && sameNote(last.doc, editor.state.doc)) {
      written.current = { ...last, doc: editor.state.doc };
      return;
    }
    const markdown = noteMarkdown(editor);
    const unchanged = last !== null && (last.markdown ?? noteMarkdown(editor, last.doc)) === markdown;
    written.current = { doc: editor.state.doc, markdown };
    if (unchanged) return;
    if (inputRef.current) inputRef.current.value = markdown;
    onValueChangeRef.current?.(markdown);
  };

  // Set once here, not through React: a hidden input's default value is its value, so React would put
  // the starting note back into the field on every render that follows an edit.
  useLayoutEffect(() => {
    if (inputRef.current) inputRef.current.value = initialValue;
    // eslint-disable-next-line react-hooks/exhaustive-deps -- read once, like the document
  }, []);

  // Made once: the editor compares its options on every render and updates itself when they differ.
  const [extensions] = useState(() =>
    noteExtensions({ placeholder, blocks: true, codeBlockView, calloutView, taskItemView, extra: [NoteInParts, EditedBlocks, SlashCommandMenu] }),
  );

  const editor = useEditor({
    immediatelyRender: false,
    extensions,
    content: initialValue,
    contentType: "markdown",
    editorProps: EDITOR_PROPS,
    onBeforeCreate: ({ editor: made }) => countEditor(made),
    onCreate: ({ editor: created }) => {
      written.current = { doc: takeLoadedNote(created), markdown: null };
      cancelIdleWrite.current?.();
      // A few blocks at a time, each slice in an idle period of its own: the whole note at once was
      // a task long enough for a key typed meanwhile to wait behind it. A change of the note before
      // the end writes it out itself, and the slices stop.
      let next = 0;
      const writeSome = () => {
        const unwritten = written.current;
        if (unwritten?.markdown !== null || created.isDestroyed) return;
        const sliceEnd = performance.now() + IDLE_SLICE_MS;
        next = writeNoteBlocks(created, unwritten.doc, next, () => performance.now() >= sliceEnd);
        if (next < unwritten.doc.childCount) cancelIdleWrite.current = whenIdle(writeSome, NEXT_SLICE_FALLBACK_MS);
        else unwritten.markdown = noteMarkdown(created, unwritten.doc);
      };
      cancelIdleWrite.current = whenIdle(writeSome);
    },
    onUpdate: ({ editor: changed }) => publish(changed),
    onBlur: ({ editor: blurred }) => publish(blurred),
  });

  return (
    <div className="hv-notion-editor" data-notion-editor="true">
      <input ref={inputRef} type="hidden" name={name} />
      {editor && <FormattingToolbar editor={editor} />}
      {editor && <BlockHandle editor={editor} />}
      <EditorContent editor={editor} />
    </div>
  );
}
