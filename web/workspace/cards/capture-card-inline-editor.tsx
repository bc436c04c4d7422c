// A card's title and notes edited in place as one small rich-text document whose first line is the
// title; saved a second after typing stops, and an empty note card goes away when editing ends.
import type { Editor } from "@tiptap/core";
import type { EditorView } from "@tiptap/pm/view";
import { EditorContent, useEditor } from "@tiptap/react";
import { useEffect, useRef, useState, type MouseEvent, type MutableRefObject } from "react";
import { noteExtensions, noteMarkdown } from "../../detail/note-editor-kit";
import type { Capture } from "../../foundation/records";
import { useInlineAutosave } from "./use-inline-autosave";
import "./inline-editor.css";

export interface CaptureCardInlineEditorProps {
  capture: Capture;
  /** What the card shows. */
  displayTitle: string;
  displayNotes: string;
  /** The title and description the link preview gives. */
  autoTitle: string;
  autoNotes: string;
  onExit: () => void;
  onDelete: () => void;
  showActionBar: boolean;
  /** Filled by the editor: marks it as leaving and saves now, before the host opens the detail view. */
  prepareForUnmountRef?: MutableRefObject<(() => void) | null>;
  /** Set to true once the editor is mounted. */
  editorDidMountRef?: MutableRefObject<boolean>;
}

const UNTITLED = "Untitled capture";
const DESCRIPTION_PLACEHOLDER = "Add a description...";
const MIN_HEIGHT_PX = 120;

export const isBlankText = (text: string) => text.replace(/\s+/g, " ").trim() === "";

/** The title is the first block's text; the notes are the Markdown after the first blank line. */
export function readTitleAndNotes(editor: Editor): { title: string; notes: string } {
  const title = editor.state.doc.firstChild?.textContent.trim() ?? "";
  const markdown = noteMarkdown(editor);
  const gap = markdown.indexOf("\n\n");
  return { title, notes: gap === -1 ? "" : markdown.slice(gap + 2) };
}

// A title is plain text: its signs are escaped, so "1. Step" or "**x**" stays the title it was
// instead of becoming a list or bold text whose saved title would lose them.
const MARKDOWN_PUNCTUATION = /[\\`*_{}[\]()#+\-.!|~<>=&]/g;

export function openingDocument(title: string, notes: string): string {
  const line = title.replace(MARKDOWN_PUNCTUATION, "\\$&");
  return line && notes ? `${line}\n\n${notes}` : line || notes;
}

function addEmptyBlockAtEnd(editor: Editor) {
  const end = editor.state.doc.content.size;
  editor.chain().insertContentAt(end, { type: "paragraph" }).focus("end").run();
}

export function CaptureCardInlineEditor({
  capture,
  displayTitle,
  displayNotes,
  autoTitle,
  autoNotes,
  onExit,
  onDelete,
  showActionBar,
  prepareForUnmountRef,
  editorDidMountRef,
}: CaptureCardInlineEditorProps) {
  const [opening] = useState(() => {
    const title = displayTitle || capture.title;
    return { title: title === UNTITLED ? "" : title, notes: displayNotes || capture.notes || "" };
  });
  const fields = useRef(opening);
  const [blockCount, setBlockCount] = useState(opening.notes ? 2 : 1);
  const [changed, setChanged] = useState(false);
  const leaving = useRef(false);
  const { schedule, flush } = useInlineAutosave(capture.id, () => ({ ...fields.current }), { title: capture.title, notes: capture.notes });
  const props = useRef({ autoTitle, autoNotes, showActionBar, onExit, onDelete, flush });
  props.current = { autoTitle, autoNotes, showActionBar, onExit, onDelete, flush };
  const areaRef = useRef<HTMLDivElement | null>(null);
  const [maxHeight, setMaxHeight] = useState<number | null>(null);

  /** A blank title takes the auto title back when there is one. */
  const restoreBlankTitle = () => {
    const auto = props.current.autoTitle;
    if (isBlankText(fields.current.title) && auto) fields.current = { ...fields.current, title: auto };
  };
  // Only a note is removed: a card with a link or a file keeps it, whatever its title.
  const hasSource = Boolean(capture.url || capture.filePath || capture.imageName);
  const isEmptyNote = () =>
    !props.current.showActionBar && !hasSource && isBlankText(fields.current.title) && isBlankText(fields.current.notes);

  const finish = () => {
    leaving.current = true;
    if (isEmptyNote()) return props.current.onDelete();
    restoreBlankTitle();
    props.current.flush();
    props.current.onExit();
  };
  const cancel = () => {
    if (!props.current.showActionBar) return finish();
    leaving.current = true;
    props.current.onExit();
  };
  const actions = useRef({ finish, cancel });
  actions.current = { finish, cancel };

  const [extensions] = useState(() =>
    noteExtensions({
      blocks: false,
      placeholderOnEveryBlock: true,
      placeholder: ({ editor, pos }) => {
        if (pos === 0) return props.current.autoTitle || UNTITLED;
        return pos === editor.state.doc.firstChild?.nodeSize ? DESCRIPTION_PLACEHOLDER : "";
      },
    }),
  );

  // Made once: the editor applies new options whenever a render hands it different ones.
  const [editorProps] = useState(() => ({
    attributes: { class: "hv-inline-editor", "aria-label": "Capture editor" },
    handleKeyDown: (view: EditorView, event: KeyboardEvent) => {
      if (event.isComposing) return false;
      if (event.key === "Escape") {
        event.preventDefault();
        event.stopPropagation();
        actions.current.cancel();
        return true;
      }
      if (event.key === "Enter" && (event.ctrlKey || event.metaKey)) {
        // The editor's own Enter: a new block, a list item, or a line in code.
        editorRef.current?.commands.first(({ commands }) => [
          () => commands.splitListItem("listItem"),
          () => commands.newlineInCode(),
          () => commands.createParagraphNear(),
          () => commands.liftEmptyBlock(),
          () => commands.splitBlock(),
        ]);
        return true;
      }
      if (event.key === "Enter" && !event.shiftKey && !event.altKey) {
        event.preventDefault();
        actions.current.finish();
        return true;
      }
      if (event.key === "ArrowDown" && view.state.doc.childCount <= 1 && editorRef.current) {
        event.preventDefault();
        addEmptyBlockAtEnd(editorRef.current);
        return true;
      }
      return false;
    },
  }));

  const editor = useEditor({
    immediatelyRender: false,
    extensions,
    content: openingDocument(opening.title, opening.notes),
    contentType: "markdown",
    editorProps,
    onUpdate: ({ editor: edited }) => {
      fields.current = readTitleAndNotes(edited);
      setBlockCount(edited.state.doc.childCount);
      const { title, notes } = fields.current;
      const auto = props.current;
      if (auto.showActionBar) {
        setChanged((auto.autoTitle !== "" && title !== auto.autoTitle) || (!isBlankText(notes) && notes.trim() !== auto.autoNotes.trim()));
      }
      schedule();
    },
  });
  const editorRef = useRef<Editor | null>(null);
  editorRef.current = editor;

  useEffect(() => {
    if (!editor) return;
    const frame = requestAnimationFrame(() => {
      if (!editor.isDestroyed) editor.commands.focus("start");
    });
    return () => cancelAnimationFrame(frame);
  }, [editor]);

  useEffect(() => {
    if (editorDidMountRef) editorDidMountRef.current = true;
    if (prepareForUnmountRef) {
      prepareForUnmountRef.current = () => {
        leaving.current = true;
        props.current.flush();
      };
    }
    // Half the column's height, so a long note scrolls inside the card instead of stretching it.
    const column = areaRef.current?.closest<HTMLElement>(".hv-board-slot");
    if (column) setMaxHeight(Math.max(MIN_HEIGHT_PX, column.clientHeight / 2));
    return () => {
      if (prepareForUnmountRef) prepareForUnmountRef.current = null;
      if (leaving.current) return;
      // Left without finishing (another card started editing): keep what was typed.
      if (isEmptyNote()) {
        const remove = props.current.onDelete;
        setTimeout(remove, 0);
        return;
      }
      restoreBlankTitle();
      props.current.flush();
    };
    // eslint-disable-next-line react-hooks/exhaustive-deps -- once, for the editor's whole life
  }, []);

  const revert = () => {
    const title = props.current.autoTitle;
    fields.current = { title, notes: "" };
    editor?.commands.setContent({ type: "doc", content: [{ type: "paragraph", content: title ? [{ type: "text", text: title }] : [] }] }, { emitUpdate: false });
    setBlockCount(1);
    setChanged(false);
    schedule();
  };

  const button = (label: string, onPress: () => void, primary = false) => (
    <button
      type="button"
      className={`hv-inline-editor-button${primary ? " hv-inline-editor-button--primary" : ""}`}
      onMouseDown={(event) => event.preventDefault()}
      onClick={(event: MouseEvent) => {
        event.stopPropagation();
        onPress();
      }}
    >
      {label}
    </button>
  );

  return (
    <div className="hv-inline-editor-frame" onClick={(event) => event.stopPropagation()}>
      <div ref={areaRef} className="hv-inline-editor-area" style={maxHeight ? { maxHeight } : undefined}>
        <EditorContent editor={editor} />
      </div>
      {blockCount <= 1 && editor ? (
        <button
          type="button"
          className="hv-inline-editor-add-description"
          onMouseDown={(event) => event.preventDefault()}
          onClick={() => addEmptyBlockAtEnd(editor)}
        >
          {DESCRIPTION_PLACEHOLDER}
        </button>
      ) : null}
      {showActionBar ? (
        <div className="hv-inline-editor-actions" data-inline-editor-actions>
          {changed ? button("Revert", revert) : <span />}
          <span className="flex gap-1.5">
            {button("Cancel", cancel)}
            {button("Done", finish, true)}
          </span>
        </div>
      ) : null}
    </div>
  );
}
