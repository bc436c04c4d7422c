// Syntax colours for code blocks, kept up to date block by block. The code block extension's own
// highlighter walked the whole note twice on every change and coloured every block again whenever
// the caret was in one, which a long note felt on each keystroke; this one colours only the code
// blocks a change touched and moves the colours of the rest along with the text.
import CodeBlock from "@tiptap/extension-code-block";
import CodeBlockLowlight, { type CodeBlockLowlightOptions } from "@tiptap/extension-code-block-lowlight";
import type { Node as ProseMirrorNode } from "@tiptap/pm/model";
import { Plugin, PluginKey, type Transaction } from "@tiptap/pm/state";
import { AttrStep } from "@tiptap/pm/transform";
import { Decoration, DecorationSet } from "@tiptap/pm/view";
import type { createLowlight } from "lowlight";
import { whenIdle } from "../foundation/when-idle";
import { addsNoteBlocks } from "./note-in-parts";

type Lowlight = ReturnType<typeof createLowlight>;
type HighlightTree = { value?: string; children?: HighlightTree[]; properties?: { className?: string[] } };

// The colours of the grammar the block names. Plain text, and languages offered without a grammar
// (Rust, Go), stay uncoloured rather than guessed.
function blockDecorations(block: ProseMirrorNode, pos: number, lowlight: Lowlight, defaultLanguage: string | null): Decoration[] {
  const language = (block.attrs.language as string | null) || defaultLanguage;
  if (!language || !lowlight.registered(language)) return [];
  const tree = lowlight.highlight(language, block.textContent) as HighlightTree;
  const decorations: Decoration[] = [];
  let from = pos + 1;
  const walk = (nodes: HighlightTree[], classes: string[]) => {
    for (const node of nodes) {
      const inner = [...classes, ...(node.properties?.className ?? [])];
      if (node.children) {
        walk(node.children, inner);
        continue;
      }
      const to = from + (node.value ?? "").length;
      if (inner.length) decorations.push(Decoration.inline(from, to, { class: inner.join(" ") }));
      from = to;
    }
  };
  walk(tree.children ?? [], []);
  return decorations;
}

// Where the document after `tr` differs from the one before it, widened by one position so a
// block that was joined or split at its edge counts as touched. Attribute steps (a block's
// language) move nothing, so their map is empty: the node they change counts instead.
function touchedRanges(tr: Transaction): { from: number; to: number }[] {
  const ranges: { from: number; to: number }[] = [];
  const size = tr.doc.content.size;
  tr.steps.forEach((step, index) => {
    const later = tr.mapping.slice(index + 1);
    const add = (from: number, to: number) =>
      ranges.push({ from: Math.max(0, later.map(from, -1) - 1), to: Math.min(size, later.map(to, 1) + 1) });
    if (step instanceof AttrStep) add(step.pos, step.pos + 1);
    step.getMap().forEach((_oldFrom, _oldTo, from, to) => add(from, to));
  });
  return ranges;
}

// Calls `each` for every textblock overlapping `from`..`to`; code blocks sit among blocks, never in text.
function textblocksBetween(doc: ProseMirrorNode, from: number, to: number, each: (block: ProseMirrorNode, pos: number) => void) {
  doc.nodesBetween(from, to, (node, pos) => {
    if (node.isTextblock) each(node, pos);
    return !node.isTextblock && !node.isLeaf;
  });
}

// A long note holds hundreds of code blocks, and colouring them all took a good part of the time to
// show it: the blocks near the top are coloured when the editor is made, the rest a few at a time
// once the page is idle, in the note's order.
const COLOURED_AT_ONCE_BEFORE = 20_000;
const COLOURED_PER_IDLE_TURN = 12;
// Where the web view offers no idle callbacks, a turn follows the one before after this delay.
const IDLE_TURN_FALLBACK_MS = 50;

interface Colours {
  decorations: DecorationSet;
  /** Where the code blocks not coloured yet start, in the note's order. */
  pending: number[];
}

const highlightKey = new PluginKey<Colours>("codeHighlight");

function highlightPlugin(name: string, lowlight: Lowlight, defaultLanguage: string | null, colouredAtOnceBefore: number): Plugin<Colours> {
  const colours = (block: ProseMirrorNode, pos: number) => (block.type.name === name ? blockDecorations(block, pos, lowlight, defaultLanguage) : []);

  // The block at `pos` coloured afresh: its old colours go, a code block turned into a paragraph
  // keeps its text and the colours that moved along with it would stay.
  const recolour = (decorations: DecorationSet, doc: ProseMirrorNode, block: ProseMirrorNode, pos: number) => {
    const stale = decorations.find(pos, pos + block.nodeSize);
    let next = stale.length ? decorations.remove(stale) : decorations;
    const fresh = colours(block, pos);
    if (fresh.length) next = next.add(doc, fresh);
    return next;
  };

  return new Plugin<Colours>({
    key: highlightKey,
    state: {
      init(_, { doc }) {
        const decorations: Decoration[] = [];
        const pending: number[] = [];
        textblocksBetween(doc, 0, doc.content.size, (block, pos) => {
          if (pos >= colouredAtOnceBefore && block.type.name === name) pending.push(pos);
          else decorations.push(...colours(block, pos));
        });
        return { decorations: DecorationSet.create(doc, decorations), pending };
      },
      apply(tr, previous) {
        const colourPending = tr.getMeta(highlightKey) === "colour pending";
        if (!tr.docChanged && !colourPending) return previous;
        let decorations = previous.decorations.map(tr.mapping, tr.doc);
        let pending = previous.pending;
        if (tr.docChanged) {
          pending = pending.flatMap((pos) => {
            const mapped = tr.mapping.mapResult(pos, 1);
            return mapped.deleted ? [] : [mapped.pos];
          });
          // Every touched block is coloured again, but for code blocks of a long note added while
          // it is shown in parts: those wait their turn with the rest.
          const loading = addsNoteBlocks(tr);
          const done = new Set<number>();
          for (const { from, to } of touchedRanges(tr)) {
            textblocksBetween(tr.doc, from, to, (block, pos) => {
              if (done.has(pos)) return;
              done.add(pos);
              if (loading && block.type.name === name) pending.push(pos); // a new array since the mapping above
              else decorations = recolour(decorations, tr.doc, block, pos);
            });
          }
        }
        if (colourPending) {
          for (const pos of pending.slice(0, COLOURED_PER_IDLE_TURN)) {
            const block = tr.doc.nodeAt(pos);
            if (block?.isTextblock) decorations = recolour(decorations, tr.doc, block, pos);
          }
          pending = pending.slice(COLOURED_PER_IDLE_TURN);
        }
        return { decorations, pending };
      },
    },
    props: {
      decorations(state) {
        return highlightKey.getState(state)?.decorations;
      },
    },
    view(view) {
      let cancel: (() => void) | null = null;
      const colourSome = () => {
        cancel = null;
        if (!highlightKey.getState(view.state)?.pending.length) return;
        view.dispatch(view.state.tr.setMeta(highlightKey, "colour pending"));
        schedule();
      };
      const schedule = () => {
        if (!cancel && highlightKey.getState(view.state)?.pending.length) cancel = whenIdle(colourSome, IDLE_TURN_FALLBACK_MS);
      };
      schedule();
      return {
        update: schedule,
        destroy: () => cancel?.(),
      };
    },
  });
}

/** The code block with lowlight colours: the extension's options and commands, this highlighter. */
export const HighlightedCodeBlock = CodeBlockLowlight.extend<CodeBlockLowlightOptions & { colouredAtOnceBefore: number }>({
  addOptions() {
    // Where in the note code blocks stop being coloured when the editor is made.
    return { ...this.parent!(), colouredAtOnceBefore: COLOURED_AT_ONCE_BEFORE };
  },

  addProseMirrorPlugins() {
    // The plain code block's own plugins (pasting from VS Code), not the extension's highlighter.
    return [
      ...(CodeBlock.config.addProseMirrorPlugins?.call(this) ?? []),
      highlightPlugin(this.name, this.options.lowlight as Lowlight, this.options.defaultLanguage ?? null, this.options.colouredAtOnceBefore),
    ];
  },
});
