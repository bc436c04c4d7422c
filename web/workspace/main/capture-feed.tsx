// The feed: the captures as a stream of cards, or in day blocks with their labels and counts,
// loading the next page as the end comes near.
import { useHalviMutations, useHalviPagination } from "../../foundation/data-provider";
import {
  useNavigationActions,
  useNavigationFeed,
  useNavigationFilter,
  useNavigationSelection,
  useNavigationView,
} from "../../foundation/navigation-provider";
import type { Capture } from "../../foundation/records";
import { apiUpdateCapture } from "../../foundation/api-client";
import { CardContextMenu } from "../cards/card-context-menu";
import { MasonryColumns } from "../cards/masonry-columns";
import { CaptureListCard } from "./capture-list-card";
import { PageSentinel } from "./page-sentinel";

export interface FeedCardProps {
  capture: Capture;
  isSelected: boolean;
  openCapture: (captureId: string, originCardId?: string | null) => void;
  archiveCapture: (captureId: string) => void;
}

export function FeedCard({ capture, isSelected, openCapture, archiveCapture }: FeedCardProps) {
  const card = <CaptureListCard capture={capture} isSelected={isSelected} openCapture={openCapture} />;
  if (capture.id.startsWith("pending-")) return card;
  return (
    <CardContextMenu
      captureId={capture.id}
      captureUrl={capture.url}
      filePath={capture.filePath}
      displayLayout={capture.displayLayout}
      currentProjectId={capture.projectId}
      onArchive={archiveCapture}
    >
      {card}
    </CardContextMenu>
  );
}

export function CaptureFeed() {
  const { timelineGroups } = useNavigationFeed();
  const { feedLayout } = useNavigationView();
  const { query, projectFilter, sourceFilter, statusFilter } = useNavigationFilter();
  const { selectedId } = useNavigationSelection();
  const { openCapture } = useNavigationActions();
  const { fetchNextCaptures, hasNextCaptures, isFetchingNextCaptures } = useHalviPagination();
  const { invalidateCaptureCounts } = useHalviMutations();

  // The card menu has already taken the capture off the page; this tells the data server.
  const archiveCapture = (captureId: string) => {
    void apiUpdateCapture(captureId, { status: "archived" })
      .catch((error: unknown) => console.error("[feed] archive failed:", error))
      .finally(invalidateCaptureCounts);
  };

  const cards = (captures: Capture[]) =>
    captures.map((capture) => (
      <FeedCard
        key={capture.id}
        capture={capture}
        isSelected={capture.id === selectedId}
        openCapture={openCapture}
        archiveCapture={archiveCapture}
      />
    ));

  const empty = timelineGroups.every((group) => group.captures.length === 0);
  const onlyProject = projectFilter !== "all" && query.trim() === "" && sourceFilter === "all" && statusFilter === "all";

  return (
    <div className="hv-feed mx-auto w-full max-w-[1400px] px-6 py-4" data-feed-layout={feedLayout}>
      {empty && !isFetchingNextCaptures ? (
        <p className="py-16 text-center text-sm text-hv-muted" data-feed-empty>
          {onlyProject ? "No captures in this group yet." : "No captures match these filters."}
        </p>
      ) : feedLayout === "timeline" ? (
        timelineGroups.map((group) => (
          <section key={group.key} className="mb-8" data-timeline-group={group.key}>
            <h3 className="mb-3 flex items-baseline gap-2 text-xs font-semibold tracking-wide text-hv-muted">
              <span>{group.label.toUpperCase()}</span>
              <span data-group-count>{group.captures.length}</span>
            </h3>
            <MasonryColumns>{cards(group.captures)}</MasonryColumns>
          </section>
        ))
      ) : (
        <MasonryColumns>{cards(timelineGroups.flatMap((group) => group.captures))}</MasonryColumns>
      )}
      <PageSentinel hasNext={hasNextCaptures} fetching={isFetchingNextCaptures} fetchNext={fetchNextCaptures} />
    </div>
  );
}
