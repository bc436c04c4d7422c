// The formatting toolbar over a selection: block type, marks, and the link form.
import type { Editor } from "@tiptap/core";
import { useEditorState } from "@tiptap/react";
import { BubbleMenu } from "@tiptap/react/menus";
import { Bold, ChevronDown, Code, Italic, Link2, Strikethrough, Underline } from "lucide-react";
import { useEffect, useRef, useState, type ReactNode } from "react";

export interface BlockType {
  label: string;
  isActive: (editor: Editor) => boolean;
  apply: (editor: Editor) => void;
}

// "Text" is a paragraph outside bullet and numbered lists (a paragraph in a quote still reads "Text").
export const BLOCK_TYPES: readonly BlockType[] = [
  {
    label: "Text",
    isActive: (e) => e.isActive("paragraph") && !e.isActive("bulletList") && !e.isActive("orderedList"),
    apply: (e) => e.chain().focus().setParagraph().run(),
  },
  { label: "Heading 1", isActive: (e) => e.isActive("heading", { level: 1 }), apply: (e) => e.chain().focus().toggleHeading({ level: 1 }).run() },
  { label: "Heading 2", isActive: (e) => e.isActive("heading", { level: 2 }), apply: (e) => e.chain().focus().toggleHeading({ level: 2 }).run() },
  { label: "Bullet List", isActive: (e) => e.isActive("bulletList"), apply: (e) => e.chain().focus().toggleBulletList().run() },
  { label: "Numbered List", isActive: (e) => e.isActive("orderedList"), apply: (e) => e.chain().focus().toggleOrderedList().run() },
  { label: "Quote", isActive: (e) => e.isActive("blockquote"), apply: (e) => e.chain().focus().toggleBlockquote().run() },
];

const MARKS = [
  { name: "bold", label: "Bold", shortcut: "Ctrl+B", icon: Bold, toggle: (e: Editor) => e.chain().focus().toggleBold().run() },
  { name: "italic", label: "Italic", shortcut: "Ctrl+I", icon: Italic, toggle: (e: Editor) => e.chain().focus().toggleItalic().run() },
  { name: "underline", label: "Underline", shortcut: "Ctrl+U", icon: Underline, toggle: (e: Editor) => e.chain().focus().toggleUnderline().run() },
  { name: "strike", label: "Strikethrough", shortcut: "Ctrl+Shift+S", icon: Strikethrough, toggle: (e: Editor) => e.chain().focus().toggleStrike().run() },
  { name: "code", label: "Code", shortcut: "Ctrl+E", icon: Code, toggle: (e: Editor) => e.chain().focus().toggleCode().run() },
] as const;

/** The address as typed, with "https://" in front unless it already names http or https. */
export function linkAddress(typed: string): string {
  const address = typed.trim();
  return /^https?:\/\//i.test(address) ? address : `https://${address}`;
}

/** Closes whatever `ref` holds when the mouse goes down outside it. */
export function useCloseOnOutsidePress(open: boolean, ref: React.RefObject<HTMLElement | null>, close: () => void) {
  useEffect(() => {
    if (!open) return;
    const onPress = (event: MouseEvent) => {
      if (!ref.current?.contains(event.target as Node)) close();
    };
    document.addEventListener("mousedown", onPress);
    return () => document.removeEventListener("mousedown", onPress);
  }, [open, ref, close]);
}

function BlockTypeDropdown({ editor }: { editor: Editor }) {
  const [open, setOpen] = useState(false);
  const ref = useRef<HTMLDivElement>(null);
  const close = useRef(() => setOpen(false)).current;
  useCloseOnOutsidePress(open, ref, close);
  const current = useEditorState({ editor, selector: ({ editor: e }) => (BLOCK_TYPES.find((type) => type.isActive(e)) ?? BLOCK_TYPES[0]!).label });

  return (
    <div className="hv-toolbar-dropdown" ref={ref}>
      <button type="button" className="hv-toolbar-button hv-toolbar-block" aria-haspopup="listbox" aria-expanded={open} onClick={() => setOpen(!open)}>
        {current}
        <ChevronDown size={12} aria-hidden />
      </button>
      {open && (
        <div className="hv-toolbar-list" role="listbox" aria-label="Block type">
          {BLOCK_TYPES.map((type) => (
            <button
              key={type.label}
              type="button"
              role="option"
              aria-selected={type.label === current}
              onClick={() => {
                type.apply(editor);
                setOpen(false);
              }}
            >
              {type.label}
            </button>
          ))}
        </div>
      )}
    </div>
  );
}

function LinkForm({ editor, close }: { editor: Editor; close: () => void }) {
  const existing = (editor.getAttributes("link").href as string | undefined) ?? "";
  const [address, setAddress] = useState(existing);
  const inputRef = useRef<HTMLInputElement>(null);
  useEffect(() => inputRef.current?.focus(), []);

  return (
    <form
      className="hv-toolbar-link-form"
      onSubmit={(event) => {
        event.preventDefault();
        event.stopPropagation();
        if (!address.trim()) return;
        editor.chain().focus().extendMarkRange("link").setLink({ href: linkAddress(address) }).run();
        close();
      }}
      onKeyDown={(event) => {
        if (event.key !== "Escape") return;
        event.preventDefault();
        event.stopPropagation();
        close();
        editor.commands.focus();
      }}
    >
      <input
        ref={inputRef}
        aria-label="Link URL"
        placeholder="https://"
        value={address}
        onChange={(event) => setAddress(event.target.value)}
      />
      {existing && (
        <button
          type="button"
          className="hv-toolbar-button"
          onClick={() => {
            editor.chain().focus().extendMarkRange("link").unsetLink().run();
            close();
          }}
        >
          Remove
        </button>
      )}
    </form>
  );
}

function ToolbarButton({ label, shortcut, active, onClick, children }: { label: string; shortcut: string; active: boolean; onClick: () => void; children: ReactNode }) {
  return (
    <button
      type="button"
      className="hv-toolbar-button"
      aria-label={label}
      data-tooltip={`${label} (${shortcut})`}
      aria-pressed={active}
      data-active={active || undefined}
      onClick={onClick}
    >
      {children}
    </button>
  );
}

const CARET_STATE = { marks: {} as Record<string, boolean>, link: false, selection: "" };

export function FormattingToolbar({ editor }: { editor: Editor }) {
  const [linkFormOpen, setLinkFormOpen] = useState(false);
  const state = useEditorState({
    editor,
    // A caret shows no toolbar: while typing the state stays the same and nothing renders again.
    selector: ({ editor: e }) =>
      e.state.selection.empty
        ? CARET_STATE
        : {
            marks: Object.fromEntries(MARKS.map((mark) => [mark.name, e.isActive(mark.name)])) as Record<string, boolean>,
            link: e.isActive("link"),
            selection: `${e.state.selection.from}:${e.state.selection.to}`,
          },
  });
  // Any change of the selection closes the link form.
  useEffect(() => setLinkFormOpen(false), [state.selection]);

  return (
    <BubbleMenu
      editor={editor}
      className="hv-toolbar"
      shouldShow={({ editor: e, state: s }) => e.isEditable && !s.selection.empty}
      options={{ placement: "top" }}
    >
      <BlockTypeDropdown editor={editor} />
      {MARKS.map((mark) => {
        const Icon = mark.icon;
        return (
          <ToolbarButton key={mark.name} label={mark.label} shortcut={mark.shortcut} active={state.marks[mark.name] ?? false} onClick={() => mark.toggle(editor)}>
            <Icon size={14} aria-hidden />
          </ToolbarButton>
        );
      })}
      {linkFormOpen ? (
        <LinkForm editor={editor} close={() => setLinkFormOpen(false)} />
      ) : (
        <ToolbarButton
          label="Link"
          shortcut="Ctrl+K"
          active={state.link}
          onClick={() => {
            if (state.link) editor.chain().focus().extendMarkRange("link").unsetLink().run();
            else setLinkFormOpen(true);
          }}
        >
          <Link2 size={14} aria-hidden />
        </ToolbarButton>
      )}
    </BubbleMenu>
  );
}
