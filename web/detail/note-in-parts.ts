// A long note is shown a part at a time: the editor is made with the blocks of its first screens,
// and the rest are added at the end in idle slices, outside the undo history. Building the page of
// a whole long note at once was most of the time to show it. While blocks are still to come the
// note is the one loaded: any change of it, and any key, first adds all the rest, so what is typed,
// saved or undone always holds the whole note.
import { Extension, type Content, type Editor } from "@tiptap/core";
import { Fragment, type Node as ProseMirrorNode } from "@tiptap/pm/model";
import { Plugin, PluginKey, type EditorState, type Transaction } from "@tiptap/pm/state";
import { ReplaceStep } from "@tiptap/pm/transform";
import type { EditorView } from "@tiptap/pm/view";
import { whenIdle } from "../foundation/when-idle";

// The size of the first part and of each later slice, in document positions (about characters).
// The first part fills a few screens; a slice takes a few milliseconds to build.
const FIRST_PART_SIZE = 12_000;
const SLICE_SIZE = 3_000;
// Where the web view offers no idle callbacks, a slice follows the one before after this delay.
const NEXT_SLICE_FALLBACK_MS = 20;

interface Unshown {
  /** The note's blocks not added yet, in order. */
  blocks: readonly ProseMirrorNode[];
  /** Where the next of them goes: the end of the blocks added, moved along with changes. */
  at: number;
}

const key = new PluginKey<Unshown>("noteInParts");

/** Whether `tr` adds blocks of the note being shown in parts (no change of the note). */
export const addsNoteBlocks = (tr: Transaction) => tr.getMeta(key) !== undefined;

/**
 * How many of `blocks` make a part of at least `size`: a part ends with a paragraph, so the editor
 * never adds its empty last paragraph after one (it does after any other block), or takes them all.
 */
function partLength(blocks: readonly ProseMirrorNode[], size: number): number {
  let total = 0;
  for (let i = 0; i < blocks.length; i += 1) {
    total += blocks[i]!.nodeSize;
    if (total >= size && blocks[i]!.type.name === "paragraph") return i + 1;
  }
  return blocks.length;
}

// Adds the next `count` unshown blocks; as loading, not a change: no history, no update, no links
// made of the text.
function addBlocks(state: EditorState, count: number): Transaction {
  const { blocks, at } = key.getState(state)!;
  return state.tr
    .insert(at, Fragment.fromArray(blocks.slice(0, count)))
    .setMeta(key, count)
    .setMeta("addToHistory", false)
    .setMeta("preventUpdate", true)
    .setMeta("preventAutolink", true);
}

const unshownCount = (state: EditorState) => key.getState(state)?.blocks.length ?? 0;

/** Whether `tr` puts other content in place of the whole note, whose unshown rest then goes with it. */
const replacesWholeNote = (tr: Transaction) =>
  tr.steps.some((step, i) => step instanceof ReplaceStep && step.from === 0 && step.to === tr.docs[i]!.content.size);

// Keys that change nothing by themselves: they do not wait for the rest of the note.
const MODIFIER_KEYS = new Set(["Shift", "Control", "Alt", "Meta", "AltGraph", "CapsLock"]);

interface PartsStorage {
  /** The whole note as loaded, the same block nodes as those shown once all are added. */
  whole: ProseMirrorNode | null;
  unshown: readonly ProseMirrorNode[];
}

declare module "@tiptap/core" {
  interface Storage {
    noteInParts: PartsStorage;
  }
}

/** The note as the editor loaded it, whole, also while its later blocks are still being added;
 * taken once, when the editor is made, so the editor does not hold the loaded note for its life. */
export function takeLoadedNote(editor: Editor): ProseMirrorNode {
  const storage = editor.storage.noteInParts;
  const whole = storage?.whole ?? editor.state.doc;
  if (storage) storage.whole = null;
  return whole;
}

/** Whether blocks of the loaded note are still to be added (then the note is unchanged). */
export const noteStillLoading = (editor: Editor) => unshownCount(editor.state) > 0;

function addAllBlocks(view: EditorView) {
  if (unshownCount(view.state)) view.dispatch(addBlocks(view.state, unshownCount(view.state)));
}

export const NoteInParts = Extension.create<object, PartsStorage>({
  name: "noteInParts",

  addStorage() {
    return { whole: null, unshown: [] };
  },

  // After the Markdown extension has read the note: the editor is made with the first part.
  onBeforeCreate() {
    const { content } = this.editor.options;
    if (!content || typeof content !== "object" || Array.isArray(content) || !("type" in content)) return;
    let whole: ProseMirrorNode;
    try {
      whole = this.editor.schema.nodeFromJSON(content);
    } catch {
      return; // the editor reports content it cannot read itself
    }
    this.storage.whole = whole;
    const blocks = whole.content.content;
    const first = partLength(blocks, FIRST_PART_SIZE);
    this.storage.unshown = blocks.slice(first);
    // A document node is taken as it is (the editor would build its blocks anew from JSON).
    const shown = first < blocks.length ? whole.copy(Fragment.fromArray(blocks.slice(0, first))) : whole;
    this.editor.options.content = shown as unknown as Content;
  },

  addProseMirrorPlugins() {
    const { storage } = this;
    return [
      new Plugin<Unshown>({
        key,
        state: {
          init: (_, state) => {
            const blocks = storage.unshown;
            storage.unshown = [];
            return { blocks, at: state.doc.content.size };
          },
          apply(tr, unshown) {
            if (!unshown.blocks.length) return unshown;
            if (replacesWholeNote(tr)) return { blocks: [], at: 0 };
            const added = tr.getMeta(key) as number | undefined;
            if (added !== undefined) {
              const size = unshown.blocks.slice(0, added).reduce((sum, block) => sum + block.nodeSize, 0);
              return { blocks: unshown.blocks.slice(added), at: unshown.at + size };
            }
            // Changes at the end of the blocks added (the editor's own empty last paragraph) stay after them.
            return tr.docChanged ? { ...unshown, at: tr.mapping.map(unshown.at, -1) } : unshown;
          },
        },
        // A change of the note brings in the rest with it.
        appendTransaction(transactions, _, state) {
          if (!unshownCount(state) || !transactions.some((tr) => tr.docChanged && !addsNoteBlocks(tr))) return null;
          return addBlocks(state, unshownCount(state));
        },
        props: {
          // Before a key does anything (select all, go to the end, type), the whole note is there; so
          // before a selection starts, as a menu's Select All sends no key.
          handleDOMEvents: {
            keydown(view, event) {
              if (!MODIFIER_KEYS.has(event.key)) addAllBlocks(view);
              return false;
            },
            selectstart(view) {
              addAllBlocks(view);
              return false;
            },
          },
        },
        view(view) {
          let cancel: (() => void) | null = null;
          const addSome = () => {
            cancel = null;
            const { blocks } = key.getState(view.state)!;
            if (!blocks.length) return;
            view.dispatch(addBlocks(view.state, partLength(blocks, SLICE_SIZE)));
            schedule();
          };
          const schedule = () => {
            if (!cancel && unshownCount(view.state)) cancel = whenIdle(addSome, NEXT_SLICE_FALLBACK_MS);
          };
          schedule();
          return { destroy: () => cancel?.() };
        },
      }),
    ];
  },
});
