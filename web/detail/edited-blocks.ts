// The top-level blocks of a note that were made or changed since it was opened carry
// `data-edited`, and editor.css draws them without `content-visibility: auto`. WebKit (WebKitGTK
// 2.50) leaves such a block's new text unpainted: a paragraph made by Enter and typed into stays
// blank on the screen and in WebKit's own snapshot, though it is laid out and relevant, until
// something else invalidates it. Blocks as they were loaded keep skipping their layout while off
// the screen, which is where a long note's cost is; the blocks a person types into are few.
import { Extension } from "@tiptap/core";
import type { Node as ProseMirrorNode } from "@tiptap/pm/model";
import { Plugin, PluginKey, type Transaction } from "@tiptap/pm/state";
import { Decoration, DecorationSet } from "@tiptap/pm/view";
import { addsNoteBlocks } from "./note-in-parts";

const key = new PluginKey<DecorationSet>("editedBlocks");
const EDITED = { "data-edited": "" };

/** Where `tr` changed its document: ranges of the new document, each from..to. */
function changedRanges(tr: Transaction): Array<[number, number]> {
  const ranges: Array<[number, number]> = [];
  tr.mapping.maps.forEach((map, index) => {
    const later = tr.mapping.slice(index + 1);
    map.forEach((_oldFrom, _oldTo, from, to) => ranges.push([later.map(from, -1), later.map(to, 1)]));
  });
  return ranges;
}

/** The decorations of `set` with every top-level block of `doc` that `ranges` touch marked. */
function markBlocks(set: DecorationSet, doc: ProseMirrorNode, ranges: Array<[number, number]>): DecorationSet {
  const added: Decoration[] = [];
  for (const [from, to] of ranges) {
    // A range on a boundary between two blocks (a block deleted or joined) marks the one after it.
    const start = Math.max(0, Math.min(from, doc.content.size));
    const end = Math.min(doc.content.size, Math.max(to, start + 1));
    doc.nodesBetween(start, end, (node, pos) => {
      const marked = set.find(pos, pos + node.nodeSize, (spec) => spec.edited === true).some((found) => found.from === pos);
      if (!marked && !added.some((decoration) => decoration.from === pos)) {
        added.push(Decoration.node(pos, pos + node.nodeSize, EDITED, { edited: true }));
      }
      return false;
    });
  }
  return added.length > 0 ? set.add(doc, added) : set;
}

export const EditedBlocks = Extension.create({
  name: "editedBlocks",
  addProseMirrorPlugins() {
    return [
      new Plugin<DecorationSet>({
        key,
        state: {
          init: () => DecorationSet.empty,
          apply(tr, set) {
            if (!tr.docChanged) return set;
            const moved = set.map(tr.mapping, tr.doc);
            // The rest of a long note arriving is the note as loaded, not an edit.
            return addsNoteBlocks(tr) ? moved : markBlocks(moved, tr.doc, changedRanges(tr));
          },
        },
        props: { decorations: (state) => key.getState(state) },
      }),
    ];
  },
});
