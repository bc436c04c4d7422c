// The handle beside the block under the pointer: "+" adds a block below, the grip drags the block
// and, on a click, opens the block menu.
import type { Editor } from "@tiptap/core";
import DragHandle from "@tiptap/extension-drag-handle-react";
import { GripVertical, Plus } from "lucide-react";
import { useCallback, useRef, useState } from "react";
import { BLOCK_TYPES, useCloseOnOutsidePress } from "./editor-toolbar";

/** Copies the top-level block holding the selection's anchor right after it. */
export function duplicateBlock(editor: Editor) {
  const { $anchor } = editor.state.selection;
  if ($anchor.depth < 1) return;
  const block = $anchor.node(1);
  const after = Math.min($anchor.after(1), editor.state.doc.content.size);
  editor.chain().focus().insertContentAt(after, block.toJSON()).run();
}

/** Deletes the node of the type of the selection anchor's parent. */
export function deleteBlock(editor: Editor) {
  editor.chain().focus().deleteNode(editor.state.selection.$anchor.parent.type.name).run();
}

function BlockMenu({ editor, close }: { editor: Editor; close: () => void }) {
  const [turnIntoOpen, setTurnIntoOpen] = useState(false);
  const ref = useRef<HTMLDivElement>(null);
  useCloseOnOutsidePress(true, ref, close);
  const run = (action: (e: Editor) => void) => {
    action(editor);
    close();
  };

  return (
    <div className="hv-block-menu" role="menu" ref={ref}>
      <div className="hv-block-menu-submenu" onMouseEnter={() => setTurnIntoOpen(true)} onMouseLeave={() => setTurnIntoOpen(false)}>
        <button type="button" role="menuitem" aria-haspopup="menu" aria-expanded={turnIntoOpen} onClick={() => setTurnIntoOpen(true)}>
          Turn into
        </button>
        {turnIntoOpen && (
          <div className="hv-block-menu hv-block-menu-nested" role="menu" aria-label="Turn into">
            {BLOCK_TYPES.map((type) => (
              <button key={type.label} type="button" role="menuitem" onClick={() => run(type.label.startsWith("Heading") ? setHeading(type.label) : type.apply)}>
                {type.label}
              </button>
            ))}
          </div>
        )}
      </div>
      <button type="button" role="menuitem" onClick={() => run(duplicateBlock)}>
        Duplicate <span className="hv-block-menu-hint">Ctrl+D</span>
      </button>
      <div className="hv-block-menu-separator" role="separator" />
      <button type="button" role="menuitem" className="hv-block-menu-delete" onClick={() => run(deleteBlock)}>
        Delete <span className="hv-block-menu-hint">⌫</span>
      </button>
    </div>
  );
}

// In the block menu a heading is set, not toggled.
const setHeading = (label: string) => (editor: Editor) =>
  editor.chain().focus().setHeading({ level: label === "Heading 1" ? 1 : 2 }).run();

export function BlockHandle({ editor }: { editor: Editor }) {
  const [menuOpen, setMenuOpen] = useState(false);
  const closeMenu = useCallback(() => setMenuOpen(false), []);
  // The block the handle stands beside; the menu acts on it through the selection.
  const hovered = useRef<number | null>(null);

  // Below the top-level block where the selection ends, never inside it (which would split it).
  const addBlockBelow = () => {
    const { $to } = editor.state.selection;
    const after = $to.depth < 1 ? $to.pos : $to.after(1);
    editor.chain().insertContentAt(after, { type: "paragraph" }).setTextSelection(after + 1).focus().run();
  };

  const toggleMenu = () => {
    if (!menuOpen && hovered.current !== null) editor.chain().setTextSelection(hovered.current + 1).focus().run();
    setMenuOpen(!menuOpen);
  };

  return (
    <DragHandle
      editor={editor}
      className="hv-drag-handle"
      onNodeChange={({ node, pos }) => {
        hovered.current = node ? pos : null;
      }}
    >
      <button type="button" className="hv-drag-handle-button" data-tooltip="Add block below" aria-label="Add block below" onClick={addBlockBelow}>
        <Plus size={14} aria-hidden />
      </button>
      <button
        type="button"
        className="hv-drag-handle-button hv-drag-handle-grip"
        data-tooltip="Drag to move · Click for menu"
        aria-label="Drag to move · Click for menu"
        onClick={toggleMenu}
      >
        <GripVertical size={14} aria-hidden />
      </button>
      {menuOpen && <BlockMenu editor={editor} close={closeMenu} />}
    </DragHandle>
  );
}
