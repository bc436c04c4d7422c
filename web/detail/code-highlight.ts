// Syntax colours for code blocks, kept up to date block by block. The code block extension's own
// highlighter walked the whole note twice on every change and coloured every block again whenever
// the caret was in one, which a long note felt on each keystroke; this one colours only the code
// blocks a change touched and moves the colours of the rest along with the text.
import CodeBlock from "@tiptap/extension-code-block";
import CodeBlockLowlight from "@tiptap/extension-code-block-lowlight";
import type { Node as ProseMirrorNode } from "@tiptap/pm/model";
import { Plugin, PluginKey, type Transaction } from "@tiptap/pm/state";
import { AttrStep } from "@tiptap/pm/transform";
import { Decoration, DecorationSet } from "@tiptap/pm/view";
import highlightJs from "highlight.js/lib/core";
import type { createLowlight } from "lowlight";

type Lowlight = ReturnType<typeof createLowlight>;
type HighlightTree = { value?: string; children?: HighlightTree[]; properties?: { className?: string[] } };

// The colours as the extension gives them: a grammar the block names, else the best guess.
function blockDecorations(block: ProseMirrorNode, pos: number, lowlight: Lowlight, defaultLanguage: string | null): Decoration[] {
  const language = (block.attrs.language as string | null) || defaultLanguage;
  const known = language && (lowlight.listLanguages().includes(language) || highlightJs.getLanguage(language) || lowlight.registered(language));
  const tree = (known ? lowlight.highlight(language, block.textContent) : lowlight.highlightAuto(block.textContent)) as HighlightTree;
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

function highlightPlugin(name: string, lowlight: Lowlight, defaultLanguage: string | null): Plugin<DecorationSet> {
  const colours = (block: ProseMirrorNode, pos: number) => (block.type.name === name ? blockDecorations(block, pos, lowlight, defaultLanguage) : []);

  return new Plugin<DecorationSet>({
    key: new PluginKey("codeHighlight"),
    state: {
      init(_, { doc }) {
        const decorations: Decoration[] = [];
        textblocksBetween(doc, 0, doc.content.size, (block, pos) => decorations.push(...colours(block, pos)));
        return DecorationSet.create(doc, decorations);
      },
      apply(tr, previous) {
        if (!tr.docChanged) return previous;
        let decorations = previous.map(tr.mapping, tr.doc);
        // Every touched block is coloured again; a code block turned into a paragraph keeps its
        // text, so the colours that moved along with it go too.
        const done = new Set<number>();
        for (const { from, to } of touchedRanges(tr)) {
          textblocksBetween(tr.doc, from, to, (block, pos) => {
            if (done.has(pos)) return;
            done.add(pos);
            const stale = decorations.find(pos, pos + block.nodeSize);
            if (stale.length) decorations = decorations.remove(stale);
            const fresh = colours(block, pos);
            if (fresh.length) decorations = decorations.add(tr.doc, fresh);
          });
        }
        return decorations;
      },
    },
    props: {
      decorations(state) {
        return this.getState(state);
      },
    },
  });
}

/** The code block with lowlight colours: the extension's options and commands, this highlighter. */
export const HighlightedCodeBlock = CodeBlockLowlight.extend({
  addProseMirrorPlugins() {
    // The plain code block's own plugins (pasting from VS Code), not the extension's highlighter.
    return [
      ...(CodeBlock.config.addProseMirrorPlugins?.call(this) ?? []),
      highlightPlugin(this.name, this.options.lowlight as Lowlight, this.options.defaultLanguage ?? null),
    ];
  },
});
