// The sidebar: the workspace's name above the project tree. The workspace switcher and the help
// menu will sit around the tree here.
import { useHalviEntity } from "../../foundation/data-context";
import { ProjectTree } from "./project-tree";

export default function Sidebar() {
  const { activeWorkspace } = useHalviEntity();
  return (
    <aside aria-label="Sidebar" className="hv-sidebar m-2 flex w-56 shrink-0 flex-col gap-2 overflow-y-auto">
      {activeWorkspace ? <p className="px-2 text-xs font-semibold" data-sidebar-workspace>{activeWorkspace.name}</p> : null}
      <ProjectTree />
    </aside>
  );
}
