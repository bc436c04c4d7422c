// The block editor of a capture's or a group's notes: Markdown in, Markdown out, kept in a hidden
// input so the surrounding form reads the notes like any other field.
import type { Editor } from "@tiptap/core";
import { EditorContent, useEditor } from "@tiptap/react";
import type { Node as ProseMirrorNode } from "@tiptap/pm/model";
import { useEffect, useLayoutEffect, useRef, useState } from "react";
import { whenIdle } from "../foundation/when-idle";
import { BlockHandle } from "./editor-block-handle";
import { calloutView, codeBlockView, taskItemView } from "./editor-node-views";
import { SlashCommandMenu } from "./editor-slash-menu";
import { FormattingToolbar } from "./editor-toolbar";
import { noteExtensions, noteMarkdown } from "./note-editor-kit";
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

const EDITOR_PROPS = { attributes: { class: "hv-editor" } };

export function NotionEditor({ name, initialValue = "", placeholder = DEFAULT_PLACEHOLDER, onValueChange }: NotionEditorProps) {
  const inputRef = useRef<HTMLInputElement>(null);
  const onValueChangeRef = useRef(onValueChange);
  onValueChangeRef.current = onValueChange;
  // The Markdown last written out. The starting document counts as written, so a focus and blur,
  // or a change of the document that leaves its Markdown as it was (the empty block the editor keeps
  // after a last code block), reports nothing and never rewrites a stored note. Writing a long
  // note out takes a while, so the starting document's Markdown is worked out once the page is
  // idle after loading (or at the first change, if that comes first).
  const written = useRef<{ doc: ProseMirrorNode; markdown: string | null } | null>(null);
  const cancelIdleWrite = useRef<(() => void) | null>(null);
  useEffect(() => () => cancelIdleWrite.current?.(), []);

  const publish = (editor: Editor) => {
    const last = written.current;
    if (last?.doc === editor.state.doc) return;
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
    noteExtensions({ placeholder, blocks: true, codeBlockView, calloutView, taskItemView, extra: [SlashCommandMenu] }),
  );

  const editor = useEditor({
    immediatelyRender: false,
    extensions,
    content: initialValue,
    contentType: "markdown",
    editorProps: EDITOR_PROPS,
    onCreate: ({ editor: created }) => {
      const start = { doc: created.state.doc, markdown: null as string | null };
      written.current = start;
      cancelIdleWrite.current?.();
      cancelIdleWrite.current = whenIdle(() => {
        if (written.current === start && !created.isDestroyed) start.markdown = noteMarkdown(created, start.doc);
      });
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
