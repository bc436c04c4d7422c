// What every note editor shares: the extensions over the note's Markdown (read when the editor is
// made, written after each change), the paste that turns Markdown-looking plain text into
// formatted content, and the Markdown parser of the editor's own. The block editor of the detail
// view uses all of it; the inline card editor takes the text extensions only.
import { Extension, type AnyExtension, type Editor, type MarkdownTokenizer, type NodeViewRenderer } from "@tiptap/core";
import Highlight from "@tiptap/extension-highlight";
import HardBreak from "@tiptap/extension-hard-break";
import Image from "@tiptap/extension-image";
import Link, { isAllowedUri, type LinkOptions } from "@tiptap/extension-link";
import { TaskItem, TaskList } from "@tiptap/extension-list";
import NodeRange from "@tiptap/extension-node-range";
import Paragraph from "@tiptap/extension-paragraph";
import { Table, TableCell, TableHeader, TableRow } from "@tiptap/extension-table";
import Underline from "@tiptap/extension-underline";
import { Placeholder, type PlaceholderOptions } from "@tiptap/extensions";
import { Markdown } from "@tiptap/markdown";
import { DOMParser as SchemaParser, type Node as ProseMirrorNode } from "@tiptap/pm/model";
import { Plugin, PluginKey } from "@tiptap/pm/state";
import StarterKit from "@tiptap/starter-kit";
import { SuggestionPluginKey } from "@tiptap/suggestion";
import bash from "highlight.js/lib/languages/bash";
import css from "highlight.js/lib/languages/css";
import javascript from "highlight.js/lib/languages/javascript";
import json from "highlight.js/lib/languages/json";
import python from "highlight.js/lib/languages/python";
import sql from "highlight.js/lib/languages/sql";
import typescript from "highlight.js/lib/languages/typescript";
import xml from "highlight.js/lib/languages/xml";
import { createLowlight } from "lowlight";
import { Marked, type MarkedOptions, type TokenizerExtension, type Tokens } from "marked";
import { Callout } from "./callout-node";
import { HighlightedCodeBlock } from "./code-highlight";
import { removeTags } from "./markdown-source";

/** The languages a code block offers, in the picker's order; "" is plain text. */
export const CODE_LANGUAGES = [
  { value: "", label: "Plain text" },
  { value: "typescript", label: "TypeScript" },
  { value: "javascript", label: "JavaScript" },
  { value: "python", label: "Python" },
  { value: "rust", label: "Rust" },
  { value: "html", label: "HTML" },
  { value: "css", label: "CSS" },
  { value: "json", label: "JSON" },
  { value: "bash", label: "Bash" },
  { value: "sql", label: "SQL" },
  { value: "go", label: "Go" },
] as const;

// Rust and Go are offered without a grammar: shown as plain code, their fence keeps the language.
const lowlight = createLowlight({ javascript, typescript, css, python, sql, json, xml, bash });
lowlight.registerAlias({ xml: ["html"] });

const MARKED_OPTIONS = { gfm: true, breaks: true, async: false } as const satisfies MarkedOptions;

/**
 * A parser for one editor: the editor's extensions register their own readers on it, so the
 * display conversion's parser (and every other editor's) never changes with them.
 */
export function createNoteParser(): Marked {
  return new Marked(MARKED_OPTIONS);
}

// Only links whose address the link extension admits survive reading Markdown, as they do pasting
// HTML: "[x](javascript:…)" stays the text "x".
const SafeLink = Link.extend({
  parseMarkdown(token, helpers) {
    const content = helpers.parseInline(token.tokens ?? []);
    const href = String(token.href ?? "");
    if (!isAllowedUri(href, this.options.protocols)) return content;
    return helpers.applyMark("link", content, { href, title: token.title || null });
  },
});

// The link extension's own address check builds its pattern anew on every call, and drawing a
// note checks every link on it: each editor keeps the answers for the addresses it has seen.
function rememberedAddressCheck(): LinkOptions["isAllowedUri"] {
  const answers = new Map<string, boolean>();
  return (address, { defaultValidate }) => {
    let allowed = answers.get(address);
    if (allowed === undefined) {
      if (answers.size >= 1_000) answers.clear();
      allowed = defaultValidate(address);
      answers.set(address, allowed);
    }
    return allowed;
  };
}

// tiptap makes new node view functions each time its extension manager is asked for them, and the
// editor's React content asks again once it is mounted: ProseMirror takes them for new views and
// draws and lays out the whole note a second time. The first answer is kept for the editor's life.
// A plugin holds the same views: when the React content unmounts it takes the editor's own node
// views away (for React views, which cannot outlive it; these views are plain DOM), and ProseMirror
// would draw the whole note again without them just before the editor is destroyed. With the
// plugin's views in place nothing changes, and closing a long note draws nothing.
const StableNodeViews = Extension.create({
  name: "stableNodeViews",
  onBeforeCreate() {
    const manager = this.editor.extensionManager;
    Object.defineProperty(manager, "nodeViews", { value: manager.nodeViews });
  },
  addProseMirrorPlugins() {
    return [new Plugin({ key: new PluginKey("stableNodeViews"), props: { nodeViews: this.editor.extensionManager.nodeViews } })];
  },
});

// A line break inside a block is written as the single line break it is read from (notes are read
// with line breaks kept), not as two trailing blanks.
const NoteHardBreak = HardBreak.extend({ renderMarkdown: () => "\n" });

// The task list's and the table's own readers look at the whole rest of the note at every block, so
// a long note took the square of its length to read (seconds for 200 KB). These look only at the
// block in front of them and hand the same text to the same readers.
const taskListReader = TaskList.config.markdownTokenizer!;
const TASK_ITEM_START = /^\s*[-+*][ \t]+\[[ xX]\][ \t]+/;
// A task list ends before a blank line followed by a line that is neither indented nor a task item.
const TASK_LIST_END = /\n[ \t]*\n(?=\S)(?![-+*][ \t]+\[[ xX]\][ \t])/;
const NoteTaskList = TaskList.extend({
  markdownTokenizer: {
    ...taskListReader,
    tokenize(src, tokens, lexer) {
      if (!TASK_ITEM_START.test(src)) return undefined;
      const end = src.search(TASK_LIST_END);
      return taskListReader.tokenize(end === -1 ? src : src.slice(0, end + 1), tokens, lexer);
    },
  },
});

const tableReader = Table.config.markdownTokenizer!;
const TABLE_DELIMITER_ROW = /^[ \t|:]*-[ \t|:-]*$/;

/** Where a table may start: at 0 when the first line has a pipe and the second is a delimiter row. */
function tableStart(src: string): number {
  const firstEnd = src.indexOf("\n");
  if (firstEnd === -1) return -1;
  const secondEnd = src.indexOf("\n", firstEnd + 1);
  const delimiter = src.slice(firstEnd + 1, secondEnd === -1 ? undefined : secondEnd);
  if (!TABLE_DELIMITER_ROW.test(delimiter) || !delimiter.includes("|")) return -1;
  return src.slice(0, firstEnd).includes("|") ? 0 : -1;
}

// Tables are written without the blank lines the extension puts around them, so a note keeps its spacing.
const NoteTable = Table.extend({
  markdownTokenizer: { ...tableReader, start: tableStart },
  renderMarkdown(node, helpers, context) {
    return this.parent!(node, helpers, context).replace(/^\n+|\n+$/g, "");
  },
});

// A paragraph's line that would read back as the start of another block ("# ", "> ", "- ", "1. ",
// a fence or a rule) gets its sign escaped, so text typed or pasted as plain stays plain.
const BLOCK_SIGN = /^([ \t]*)(#{1,6}(?=[ \t]|$)|>|[-*+](?=[ \t])|```|~~~|(?:-[ \t]*){3,}$|(?:=[ \t]*)+$)/gm;
const NUMBER_SIGN = /^([ \t]*\d{1,9})([.)])(?=[ \t]|$)/gm;
const NoteParagraph = Paragraph.extend({
  renderMarkdown(node, helpers, context) {
    return this.parent!(node, helpers, context).replace(BLOCK_SIGN, "$1\\$2").replace(NUMBER_SIGN, "$1\\$2");
  },
});

// Marked asks every inline reader at every run of text in a paragraph, and the Markdown extension
// makes new helpers for each of its readers on every such call. The readers of the marks of the
// note's own syntax are given to the editor's parser directly instead, and answer at once where
// the text does not start with their sign. Their extensions register no reader of their own: null,
// as an undefined field falls back to the extended extension's.
function inlineMarkReader(name: string, sign: string, tokenize: MarkdownTokenizer["tokenize"]): TokenizerExtension {
  return {
    name,
    level: "inline",
    start: (src) => src.indexOf(sign),
    tokenizer(src, tokens) {
      if (!src.startsWith(sign)) return undefined;
      const { lexer } = this;
      const token = tokenize(src, tokens, { inlineTokens: (text) => lexer.inlineTokens(text), blockTokens: (text) => lexer.blockTokens(text) });
      return token?.type ? ({ ...token, raw: token.raw || "", tokens: token.tokens || [] } as Tokens.Generic) : undefined;
    },
    // As the Markdown extension registers its readers: marked walks no tokens inside these.
    childTokens: [],
  };
}
const NO_READER = { markdownTokenizer: null as unknown as undefined };

// Underlined text is written between double plus signs, hugging the text as "~~" and "==" do.
const UNDERLINED = /^\+\+(?!\s)((?:\\[\s\S]|[^+\\]|\+(?!\+))*?[^\s\\])\+\+/;
const NoteUnderline = Underline.extend({ renderMarkdown: (node, helpers) => `++${helpers.renderChildren(node)}++`, ...NO_READER });
const underlineReader = inlineMarkReader("underline", "++", (src, _tokens, lexer) => {
  const match = UNDERLINED.exec(src);
  if (!match) return undefined;
  return { type: "underline", raw: match[0], text: match[1], tokens: lexer.inlineTokens(match[1]!) };
});
const NoteHighlight = Highlight.extend(NO_READER);
const highlightReader = inlineMarkReader("highlight", "==", Highlight.config.markdownTokenizer!.tokenize);

// The marks' typing shortcuts take "* 3 *" for emphasis, which Markdown does not: what opens
// emphasis is followed by a non-blank and what closes it follows one. A sign typed where it would
// close such a span is typed as it is, so "5 * 3 * 2" stays what was typed, here and in the note.
const BLANK_INSIDE = {
  "*": /(?:^|\s)(\*{1,2})(?:\s[^*]*|[^*]*\s)\1$/,
  _: /(?:^|\s)(_{1,2})(?:\s[^_]*|[^_]*\s)\1$/,
} as const;
const LiteralEmphasisSigns = Extension.create({
  name: "literalEmphasisSigns",
  // Before the marks, whose typing shortcuts would take the sign first.
  priority: 1000,
  addProseMirrorPlugins() {
    return [
      new Plugin({
        key: new PluginKey("literalEmphasisSigns"),
        props: {
          handleTextInput(view, from, to, text) {
            if (text !== "*" && text !== "_") return false;
            const { $from } = view.state.selection;
            const before = $from.parent.textBetween(Math.max(0, $from.parentOffset - 500), $from.parentOffset, undefined, "\ufffc");
            if (!BLANK_INSIDE[text].test(before + text)) return false;
            view.dispatch(view.state.tr.insertText(text, from, to));
            return true;
          },
        },
      }),
    ];
  },
});

const WRAPPER_TAG_START = /<\/?(?:aside|div|section|span|figure|figcaption|nav|header|footer|main|article)(?=[\s/>])/gi;
const MARKDOWN_SIGNS = [
  /^#{1,6}[ \t]/m,
  /^[ \t]*[-*+][ \t]/m,
  /^[ \t]*\d+\.[ \t]/m,
  /```/,
  /\*\*|__/,
  /\[[^\]\n]*\]\(/,
  /^>[ \t]/m,
  /<\/?[a-zA-Z][\w-]*[^<>]*>/,
];

/** Whether pasted plain text reads as Markdown. */
export function looksLikeMarkdown(text: string): boolean {
  return MARKDOWN_SIGNS.some((sign) => sign.test(text));
}

/**
 * Plain text that looks like Markdown is pasted as formatted content; HTML on the clipboard, text
 * without Markdown signs and text the parser cannot render paste as usual. The HTML is read only
 * through an inert document (no scripts, no loads) and then through the editor's schema, which
 * drops what it does not know and refuses links the link extension does not admit.
 */
export const MarkdownPaste = Extension.create<{ parser: () => Marked }>({
  name: "markdownPaste",

  addOptions() {
    return { parser: createNoteParser };
  },

  addProseMirrorPlugins() {
    const { parser } = this.options;
    return [
      new Plugin({
        key: new PluginKey("markdownPaste"),
        props: {
          handlePaste(view, event) {
            const clipboard = event.clipboardData;
            if (!clipboard || clipboard.types.includes("text/html")) return false;
            const text = clipboard.getData("text/plain");
            if (!text || !looksLikeMarkdown(text)) return false;
            try {
              const html = parser().parse(removeTags(text, WRAPPER_TAG_START, false), MARKED_OPTIONS);
              const inert = new window.DOMParser().parseFromString(html, "text/html");
              const slice = SchemaParser.fromSchema(view.state.schema).parseSlice(inert.body);
              view.dispatch(view.state.tr.replaceSelection(slice).scrollIntoView().setMeta("paste", true));
              return true;
            } catch {
              return false;
            }
          },
        },
      }),
    ];
  },
});

export interface NoteExtensionOptions {
  /** The placeholder: one text for the empty first block, or the extension's own function. */
  placeholder: PlaceholderOptions["placeholder"];
  /** Placeholders on every empty block, not only the one holding the caret (the card editor's). */
  placeholderOnEveryBlock?: boolean;
  /** The card editor keeps to text, lists and links; the block editor adds the rest. */
  blocks: boolean;
  /** Views of the block editor's own for code blocks, callouts and task items. */
  codeBlockView?: NodeViewRenderer;
  calloutView?: NodeViewRenderer;
  taskItemView?: NodeViewRenderer;
  /** Appended last (the block editor's slash menu). */
  extra?: AnyExtension[];
  /** The parser pasted Markdown is read with; the editor's own when left out. */
  pasteParser?: () => Marked;
}

/** The extensions of one note editor, in their order; a new set (with a parser of its own) per editor. */
export function noteExtensions(options: NoteExtensionOptions): AnyExtension[] {
  const parser = createNoteParser();
  parser.use({ extensions: options.blocks ? [underlineReader, highlightReader] : [underlineReader] });
  const starterKit = StarterKit.configure({ heading: { levels: [1, 2, 3, 4, 5, 6] }, codeBlock: false, link: false, underline: false, hardBreak: false, paragraph: false });
  const markdown = Markdown.configure({ indentation: { style: "space", size: 2 }, marked: parser as never });
  const link = SafeLink.configure({ openOnClick: false, autolink: true, linkOnPaste: true, isAllowedUri: rememberedAddressCheck() });
  const placeholder = Placeholder.configure({ placeholder: options.placeholder, showOnlyCurrent: !options.placeholderOnEveryBlock });
  const paste = MarkdownPaste.configure({ parser: options.pasteParser ?? (() => parser) });
  // The card's inline editor takes Escape itself (it ends the edit), so Escape is not let through there.
  if (!options.blocks) return [starterKit, LiteralEmphasisSigns, NoteParagraph, NoteHardBreak, markdown, NoteUnderline, link, placeholder, paste];
  return [
    EscapeToPage,
    starterKit,
    LiteralEmphasisSigns,
    NoteParagraph,
    NoteHardBreak,
    markdown,
    NoteHighlight,
    NoteUnderline,
    NoteTaskList,
    (options.taskItemView ? TaskItem.extend({ addNodeView: () => options.taskItemView! }) : TaskItem).configure({ nested: true }),
    TaskListShortcut,
    (options.codeBlockView ? HighlightedCodeBlock.extend({ addNodeView: () => options.codeBlockView! }) : HighlightedCodeBlock).configure({
      lowlight,
    }),
    NoteTable.configure({ resizable: true }),
    TableRow,
    TableHeader,
    TableCell,
    Image.configure({ inline: false, allowBase64: true }),
    NodeRange,
    options.calloutView ? Callout.extend({ addNodeView: () => options.calloutView! }) : Callout,
    link,
    placeholder,
    paste,
    ListTabKeys,
    StableNodeViews,
    ...(options.extra ?? []),
  ];
}

/**
 * Escape is the page's (it closes the detail) unless the slash menu is open. ProseMirror marks every
 * Escape it sees as handled, and the page's rule leaves handled keys to whoever took them; so the
 * editor lets Escape pass untouched.
 */
export const EscapeToPage = Extension.create({
  name: "escapeToPage",

  addProseMirrorPlugins() {
    return [
      new Plugin({
        key: new PluginKey("escapeToPage"),
        props: {
          handleDOMEvents: {
            keydown: (view, event) => event.key === "Escape" && !SuggestionPluginKey.getState(view.state)?.active,
          },
        },
      }),
    ];
  },
});

const TASK_SHORTCUT = /^\s*\[\]\s$/;

/** "[]" and a space at the start of a block turns the block into a task list. */
export const TaskListShortcut = Extension.create({
  name: "taskListShortcut",
  // Before the task item's own rule, which would wrap the block without removing the text first.
  priority: 1000,

  addKeyboardShortcuts() {
    return {
      Space: ({ editor }) => {
        const { $from, empty } = editor.state.selection;
        // Inside code, "[] " is code.
        if (!empty || $from.parent.type.spec.code) return false;
        const before = $from.parent.textBetween(0, $from.parentOffset, undefined, "\ufffc");
        if (!TASK_SHORTCUT.test(`${before} `)) return false;
        // In the same keystroke: a list toggled later lost the race with the next keys, which
        // then went into a block of their own after an empty task item.
        editor.chain().deleteRange({ from: $from.start(), to: $from.pos }).toggleTaskList().run();
        return true;
      },
    };
  },
});

/** Tab sinks and Shift+Tab lifts a list item; the focus never leaves the editor on either. */
export const ListTabKeys = Extension.create({
  name: "listTabKeys",
  // Ahead of the list items' own Tab handling, which would sink task items too.
  priority: 1000,

  addKeyboardShortcuts() {
    const inTaskItem = (editor: Editor) => editor.isActive("taskItem");
    return {
      Tab: ({ editor }) => {
        if (!inTaskItem(editor)) editor.commands.sinkListItem("listItem");
        return true;
      },
      "Shift-Tab": ({ editor }) => {
        if (!inTaskItem(editor)) editor.commands.liftListItem("listItem");
        return true;
      },
    };
  },
});

// The Markdown of each top-level block, kept while the block (and the one before it, which an empty
// paragraph's spelling depends on) stays the same node: a keystroke then writes out one block, not
// the whole note.
const blockMarkdown = new WeakMap<ProseMirrorNode, { previous: ProseMirrorNode | null; markdown: string }>();

function writeBlock(editor: Editor, block: ProseMirrorNode, previous: ProseMirrorNode | null): string {
  const kept = blockMarkdown.get(block);
  if (kept && kept.previous === previous) return kept.markdown;
  const content = previous ? [previous.toJSON(), block.toJSON()] : [block.toJSON()];
  const markdown = editor.markdown!.renderNodeToMarkdown(content.at(-1)!, { type: "doc", content }, content.length - 1, 0);
  blockMarkdown.set(block, { previous, markdown });
  return markdown;
}

/**
 * Writes out the blocks of `doc` from the one at `from`, until `enough` answers true after a block,
 * and answers the index of the first block left unwritten (the count of blocks once all are written).
 * The blocks written are kept, so writing the whole note afterwards only joins them: a long note
 * can be written out in slices that let keys in between.
 */
export function writeNoteBlocks(editor: Editor, doc: ProseMirrorNode, from: number, enough: () => boolean): number {
  let next = from;
  while (next < doc.childCount) {
    writeBlock(editor, doc.child(next), next > 0 ? doc.child(next - 1) : null);
    next += 1;
    if (enough()) break;
  }
  return next;
}

// How many of the document's blocks are the note's: empty paragraphs at the end are none of it.
function noteBlockCount(doc: ProseMirrorNode): number {
  let count = doc.childCount;
  while (count > 0 && doc.child(count - 1).type.name === "paragraph" && doc.child(count - 1).content.size === 0) count -= 1;
  return count;
}

/**
 * Whether two states of a document hold the same note, and so the same Markdown: the same block
 * nodes, but for empty paragraphs at the end (the one the editor adds after a last code block).
 */
export function sameNote(a: ProseMirrorNode, b: ProseMirrorNode): boolean {
  const count = noteBlockCount(a);
  if (noteBlockCount(b) !== count) return false;
  for (let i = 0; i < count; i += 1) if (a.child(i) !== b.child(i)) return false;
  return true;
}

// The note each editor wrote out last, block by block, and its text as groups of blocks: the next
// one (after a keystroke, one changed block) writes the changed blocks and joins only their groups
// again. The groups are put together with "+", which the engine keeps as a rope rather than copying
// them into one new string: a string of a long note's size (a few hundred KB) went to the engine's
// large-object space, and making one on every keystroke was most of the keystroke's writing.
interface WrittenNote {
  doc: ProseMirrorNode;
  count: number;
  blocks: string[];
  groups: string[];
  markdown: string;
}
const writtenNotes = new WeakMap<Editor, WrittenNote>();

/** Blocks per group of a note's text: a group of them stays far below the size of a large string. */
export const BLOCKS_PER_GROUP = 64;

function writeNote(editor: Editor, doc: ProseMirrorNode, count: number): WrittenNote {
  const last = writtenNotes.get(editor);
  if (last && last.doc === doc && last.count === count) return last;
  const block = (i: number) => writeBlock(editor, doc.child(i), i > 0 ? doc.child(i - 1) : null);
  // Leading blocks that are the nodes written last time, and trailing ones that are, each after the
  // same block as then (an empty paragraph is spelt after the block before it).
  let same = 0;
  let sameAtEnd = 0;
  let blocks: string[];
  if (last) {
    const shared = Math.min(count, last.count);
    while (same < shared && doc.child(same) === last.doc.child(same)) same += 1;
    while (sameAtEnd < shared - same) {
      const i = count - 1 - sameAtEnd;
      const j = last.count - 1 - sameAtEnd;
      if (doc.child(i) !== last.doc.child(j) || (i > 0 ? doc.child(i - 1) : null) !== (j > 0 ? last.doc.child(j - 1) : null)) break;
      sameAtEnd += 1;
    }
    const changed: string[] = [];
    for (let i = same; i < count - sameAtEnd; i += 1) changed.push(block(i));
    blocks = [...last.blocks.slice(0, same), ...changed, ...last.blocks.slice(last.count - sameAtEnd)];
  } else {
    blocks = Array.from({ length: count }, (_, i) => block(i));
  }
  // A group is kept when it holds the same blocks at the same places as last time: all before the
  // changed ones, or all after them while the count of blocks stayed.
  const groups: string[] = [];
  for (let from = 0; from < count; from += BLOCKS_PER_GROUP) {
    const to = Math.min(count, from + BLOCKS_PER_GROUP);
    const kept =
      last !== undefined && Math.min(last.count, from + BLOCKS_PER_GROUP) === to && (to <= same || (count === last.count && from >= count - sameAtEnd));
    groups.push(kept ? last.groups[from / BLOCKS_PER_GROUP]! : blocks.slice(from, to).join("\n\n"));
  }
  let markdown = groups[0] ?? "";
  for (let i = 1; i < groups.length; i += 1) markdown = markdown + "\n\n" + groups[i];
  return { doc, count, blocks, groups, markdown };
}

/**
 * The note's Markdown as the editor's document (or `doc`, one of its states) holds it, as the
 * Markdown extension writes a whole document. Empty paragraphs at the end (the one the editor keeps after a last table or code block
 * to type into) are no part of the note.
 */
export function noteMarkdown(editor: Editor, doc: ProseMirrorNode = editor.state.doc): string {
  const note = writeNote(editor, doc, noteBlockCount(doc));
  writtenNotes.set(editor, note);
  const { markdown } = note;
  // As the extension does: a note of nothing but blanks is empty. Only a note made of nothing but
  // the characters of blanks needs the whole check; any other character in a block answers at
  // once (the blocks, not the whole text, which a pattern would copy into one string first).
  const onlyBlanks = !note.blocks.some((text) => /[^\s&nbsp;]/.test(text)) && markdown.replace(/&nbsp;|\u00a0/g, "").trim() === "";
  return onlyBlanks ? "" : markdown;
}
