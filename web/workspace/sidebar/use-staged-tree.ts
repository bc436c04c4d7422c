// A long tree's first render, spread over frames: each frame adds about ROWS_PER_FRAME rows below
// those already shown, so rendering, styling and laying out hundreds of rows is never one long
// task. Once the whole tree has been shown, every later change shows at once.
import { useEffect, useState } from "react";
import { treeWithin, type SidebarTree } from "./sidebar-order";

const ROWS_PER_FRAME = 30;

const isEmpty = (tree: SidebarTree) => tree.uncategorised.length === 0 && tree.categories.length === 0;

export function useStagedTree(tree: SidebarTree): SidebarTree {
  // The rows allowed so far; null once the whole tree has been shown.
  const [rows, setRows] = useState<number | null>(ROWS_PER_FRAME);
  const shown = rows === null ? tree : treeWithin(tree, rows);
  const complete = shown === tree;

  useEffect(() => {
    if (rows === null) return;
    if (complete) {
      if (!isEmpty(tree)) setRows(null);
      return;
    }
    const frame = requestAnimationFrame(() => setRows((allowed) => (allowed === null ? null : allowed + ROWS_PER_FRAME)));
    return () => cancelAnimationFrame(frame);
  }, [rows, complete, tree]);

  return shown;
}
