// A long tree's first render, spread over frames: each frame adds about ROWS_PER_FRAME rows below
// those already shown, so rendering, styling and laying out hundreds of rows is never one long
// task. The first rows come in the frame after the records: the task the records arrive in is the
// rest of the page answering them. Once the whole tree has been shown, every later change shows
// at once, until another workspace's tree comes in.
import { useEffect, useState } from "react";
import { treeWithin, type SidebarTree } from "./sidebar-order";

const ROWS_PER_FRAME = 30;

const NOTHING: SidebarTree = { uncategorised: [], categories: [] };
const isEmpty = (tree: SidebarTree) => tree.uncategorised.length === 0 && tree.categories.length === 0;

// The part of the tree shown while `rows` rows are allowed (null: all of them).
function shownOf(tree: SidebarTree, rows: number | null): SidebarTree {
  if (rows === null || isEmpty(tree)) return tree;
  return rows === 0 ? NOTHING : treeWithin(tree, rows);
}

export function useStagedTree(tree: SidebarTree, workspaceId: string): SidebarTree {
  // The rows allowed so far; null once the whole tree has been shown.
  const [staging, setStaging] = useState<{ workspaceId: string; rows: number | null }>({ workspaceId, rows: 0 });
  const rows = staging.workspaceId === workspaceId ? staging.rows : 0;
  if (staging.workspaceId !== workspaceId) setStaging({ workspaceId, rows });
  const shown = shownOf(tree, rows);
  const complete = shown === tree;

  useEffect(() => {
    if (rows === null) return;
    if (complete) {
      if (!isEmpty(tree)) setStaging({ workspaceId, rows: null });
      return;
    }
    const frame = requestAnimationFrame(() => setStaging({ workspaceId, rows: rows + ROWS_PER_FRAME }));
    return () => cancelAnimationFrame(frame);
  }, [rows, complete, tree, workspaceId]);

  return shown;
}
