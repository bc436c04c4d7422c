// Until group cards have their own screen, a group shows as a plain stack of its captures' titles
// that opens the group.
import { memo } from "react";
import { useNavigationActions } from "../../foundation/navigation-provider";
import type { Capture } from "../../foundation/records";
import type { BoardCardHost } from "../cards/board-capture-card";
import { CLICK_AFTER_DRAG_MS } from "../cards/board-capture-card";

export const GroupCardStandIn = memo(function GroupCardStandIn({
  groupId,
  captures,
  host,
}: {
  groupId: string;
  captures: Capture[];
  host: BoardCardHost;
}) {
  const { openGroup } = useNavigationActions();
  return (
    <div
      className="hv-board-card hv-board-group p-3"
      data-card-id={`group:${groupId}`}
      role="button"
      tabIndex={0}
      onClick={() => {
        if (Date.now() - host.boardDragEndAtRef.current >= CLICK_AFTER_DRAG_MS) openGroup(groupId);
      }}
    >
      <p className="mb-1 text-[11px] uppercase tracking-wide text-hv-muted" data-group-header>
        {captures.length} captures
      </p>
      <ul className="space-y-1 text-sm text-hv-fg">
        {captures.map((capture) => (
          <li key={capture.id} className="truncate">
            {capture.title || "Untitled capture"}
          </li>
        ))}
      </ul>
    </div>
  );
});
