// The slash menu: "/" anywhere in the text opens a list of block commands filtered by what follows it.
import { Extension, type Editor, type Range } from "@tiptap/core";
import { ReactRenderer } from "@tiptap/react";
import Suggestion, { type SuggestionKeyDownProps, type SuggestionProps } from "@tiptap/suggestion";
import {
  Code,
  Heading1,
  Heading2,
  Image,
  Lightbulb,
  List,
  ListOrdered,
  ListTodo,
  Minus,
  Pilcrow,
  Quote,
  Table2,
  type LucideIcon,
} from "lucide-react";
import { forwardRef, useEffect, useImperativeHandle, useRef, useState } from "react";

type Category = "Basic" | "Lists" | "Blocks";

export interface SlashCommand {
  title: string;
  description: string;
  category: Category;
  hint?: string;
  icon: LucideIcon;
  /** Runs once the typed "/" and filter text are gone. */
  run: (editor: Editor) => void;
}

const CATEGORIES: readonly Category[] = ["Basic", "Lists", "Blocks"];

export const SLASH_COMMANDS: readonly SlashCommand[] = [
  { title: "Text", description: "Plain text paragraph", category: "Basic", icon: Pilcrow, run: (e) => e.chain().focus().setParagraph().run() },
  { title: "Heading 1", description: "Large section heading", category: "Basic", hint: "#", icon: Heading1, run: (e) => e.chain().focus().setHeading({ level: 1 }).run() },
  { title: "Heading 2", description: "Medium section heading", category: "Basic", hint: "##", icon: Heading2, run: (e) => e.chain().focus().setHeading({ level: 2 }).run() },
  { title: "Bullet List", description: "Unordered list of items", category: "Lists", hint: "-", icon: List, run: (e) => e.chain().focus().toggleBulletList().run() },
  { title: "Numbered List", description: "Ordered list of items", category: "Lists", hint: "1.", icon: ListOrdered, run: (e) => e.chain().focus().toggleOrderedList().run() },
  { title: "Task List", description: "List with checkboxes", category: "Lists", hint: "[]", icon: ListTodo, run: (e) => e.chain().focus().toggleTaskList().run() },
  { title: "Quote", description: "Block quotation", category: "Blocks", hint: ">", icon: Quote, run: (e) => e.chain().focus().toggleBlockquote().run() },
  { title: "Callout", description: "Highlighted info block", category: "Blocks", icon: Lightbulb, run: (e) => e.chain().focus().insertCallout("note").run() },
  { title: "Code", description: "Syntax-highlighted code block", category: "Blocks", hint: "```", icon: Code, run: (e) => e.chain().focus().toggleCodeBlock().run() },
  { title: "Divider", description: "Horizontal rule separator", category: "Blocks", hint: "---", icon: Minus, run: (e) => e.chain().focus().setHorizontalRule().run() },
  {
    title: "Table",
    description: "Insert a table grid",
    category: "Blocks",
    icon: Table2,
    run: (e) => e.chain().focus().insertTable({ rows: 3, cols: 3, withHeaderRow: true }).run(),
  },
  {
    title: "Image",
    description: "Embed an image",
    category: "Blocks",
    icon: Image,
    run: (e) => {
      const src = window.prompt("Enter image URL:");
      if (src) e.chain().focus().setImage({ src }).run();
    },
  },
];

export function matchingCommands(filter: string): SlashCommand[] {
  const wanted = filter.toLowerCase();
  return SLASH_COMMANDS.filter((c) => c.title.toLowerCase().includes(wanted) || c.description.toLowerCase().includes(wanted));
}

interface CommandListProps {
  items: SlashCommand[];
  query: string;
  command: (item: SlashCommand) => void;
}

export interface CommandListHandle {
  onKeyDown: (event: KeyboardEvent) => boolean;
}

export const CommandList = forwardRef<CommandListHandle, CommandListProps>(function CommandList({ items, query, command }, ref) {
  const [selected, setSelected] = useState(0);
  const listRef = useRef<HTMLDivElement>(null);
  // Shown in category order, so the selection walks the items in the order the reader sees them.
  const ordered = CATEGORIES.flatMap((category) => items.filter((item) => item.category === category));

  useEffect(() => setSelected(0), [items]);
  useEffect(() => {
    listRef.current?.querySelector('[aria-selected="true"]')?.scrollIntoView({ block: "nearest" });
  }, [selected]);

  useImperativeHandle(ref, () => ({
    onKeyDown(event) {
      if (!ordered.length) return event.key === "Enter";
      if (event.key === "ArrowUp" || event.key === "ArrowDown") {
        const step = event.key === "ArrowUp" ? -1 : 1;
        setSelected((index) => (index + step + ordered.length) % ordered.length);
        return true;
      }
      if (event.key === "Enter") {
        const item = ordered[selected % ordered.length];
        if (item) command(item);
        return true;
      }
      return false;
    },
  }));

  return (
    <div ref={listRef} className="hv-slash-menu" role="listbox" aria-label="Block commands">
      {query && <div className="hv-slash-filter">Filter: {query}</div>}
      {ordered.length === 0 && <div className="hv-slash-empty">No results</div>}
      {CATEGORIES.map((category) => {
        const inCategory = ordered.filter((item) => item.category === category);
        if (!inCategory.length) return null;
        return (
          <div key={category} role="group" aria-label={category}>
            <div className="hv-slash-category-header">{category}</div>
            {inCategory.map((item) => {
              const index = ordered.indexOf(item);
              const Icon = item.icon;
              return (
                <button
                  key={item.title}
                  type="button"
                  role="option"
                  aria-selected={index === selected}
                  className="hv-slash-item"
                  onMouseEnter={() => setSelected(index)}
                  onMouseDown={(event) => event.preventDefault()}
                  onClick={() => command(item)}
                >
                  <span className="hv-slash-icon">
                    <Icon size={15} aria-hidden />
                  </span>
                  <span className="hv-slash-text">
                    <span className="hv-slash-title">{item.title}</span>
                    <span className="hv-slash-description">{item.description}</span>
                  </span>
                  {item.hint && <span className="hv-slash-hint">{item.hint}</span>}
                </button>
              );
            })}
          </div>
        );
      })}
    </div>
  );
});
CommandList.displayName = "CommandList";

// The list floats in a layer of its own under the typed text, following it as the filter grows.
function placeMenu(layer: HTMLElement, rect: DOMRect | null | undefined) {
  if (!rect) return;
  layer.style.left = `${rect.left + window.scrollX}px`;
  layer.style.top = `${rect.bottom + window.scrollY + 4}px`;
}

function renderCommandList() {
  let renderer: ReactRenderer<CommandListHandle, CommandListProps> | null = null;
  let layer: HTMLDivElement | null = null;
  return {
    onStart(props: SuggestionProps<SlashCommand, SlashCommand>) {
      renderer = new ReactRenderer(CommandList, { props, editor: props.editor });
      layer = document.createElement("div");
      layer.className = "hv-slash-layer";
      layer.appendChild(renderer.element);
      document.body.appendChild(layer);
      placeMenu(layer, props.clientRect?.());
    },
    onUpdate(props: SuggestionProps<SlashCommand, SlashCommand>) {
      renderer?.updateProps(props);
      if (layer) placeMenu(layer, props.clientRect?.());
    },
    onKeyDown({ event }: SuggestionKeyDownProps) {
      if (event.key === "Escape") {
        layer?.remove();
        return true;
      }
      return renderer?.ref?.onKeyDown(event) ?? false;
    },
    onExit() {
      layer?.remove();
      renderer?.destroy();
      layer = null;
      renderer = null;
    },
  };
}

export const SlashCommandMenu = Extension.create({
  name: "slashCommand",

  addProseMirrorPlugins() {
    return [
      Suggestion<SlashCommand, SlashCommand>({
        editor: this.editor,
        char: "/",
        // Also in the middle of a word or line, not only after a blank.
        allowedPrefixes: null,
        items: ({ query }) => matchingCommands(query),
        command: ({ editor, range, props }: { editor: Editor; range: Range; props: SlashCommand }) => {
          editor.chain().focus().deleteRange(range).run();
          props.run(editor);
        },
        render: renderCommandList,
      }),
    ];
  },
});
