// The large panel right of the sidebar and the inbox. It shows a group's document view, the
// archive, or the capture list: the board or the feed under the capture bar or the search bar.
import { lazy, memo, Suspense, type CSSProperties, type MouseEvent, type RefObject } from "react";
import { useShallow } from "zustand/react/shallow";
import { getApiOrigin } from "../../foundation/api-origin";
import { useAppLayout } from "../../foundation/app-layout-context";
import { useAppStore } from "../../foundation/app-store";
import { useHalviEntity } from "../../foundation/data-provider";
import { lazyScreen } from "../../foundation/lazy-screen";
import { ErrorBoundary } from "../../foundation/error-boundary";
import { formatSourceLabel } from "../../foundation/format";
import { useNavigationData, useNavigationFilter, useNavigationSelection, useNavigationView } from "../../foundation/navigation-provider";
import { useTheme } from "../../foundation/theme";
import { isInboxShown } from "../inbox/inbox-rules";
import { CaptureBar } from "../intake/capture-bar";
import { SearchEmptyState, SearchStatusCard } from "./search-ui";
import { BoardBackgroundMenu } from "./board-background-menu";
import { boardBackgroundUrl, cssUrl } from "./board-background";
import { CaptureFeed } from "./capture-feed";
import { useMenuAt } from "../cards/page-menu";
import { SearchBar } from "./search-bar";
import { useWidthHeldWhileInboxSlides } from "./use-width-held-while-inbox-slides";

// The first view at start-up: the start preloads it while the readiness gate waits.
export const BoardScreen = lazyScreen(() => import("../board/board-screen"));
const ArchiveView = lazy(() => import("./archive-view"));
const DetailView = lazy(() => import("../../detail/detail-view"));
const GroupDocumentView = lazy(() => import("../../detail/group-document-view"));

// Memoised: the frame renders for records this panel's own readers take from their contexts.
export default memo(function MainContent() {
  const { mainSectionRef } = useAppLayout();
  const { currentNav, inboxOpen } = useNavigationData();
  const { selectedGroupId } = useNavigationSelection();
  useWidthHeldWhileInboxSlides(mainSectionRef as RefObject<HTMLElement | null>, isInboxShown(inboxOpen, currentNav.type));

  let body;
  if (currentNav.type === "group") {
    body = selectedGroupId ? (
      <ErrorBoundary name="group-viewer" compact>
        <Suspense fallback={null}>
          <GroupDocumentView />
        </Suspense>
      </ErrorBoundary>
    ) : null;
  } else if (currentNav.type === "archive") {
    body = (
      <Suspense fallback={null}>
        <ArchiveView />
      </Suspense>
    );
  } else {
    body = <CaptureList />;
  }

  return (
    <section
      ref={mainSectionRef as RefObject<HTMLElement | null>}
      aria-label="Main content"
      className="hv-main relative flex min-w-0 flex-1 flex-col"
      data-current-view={currentNav.type}
    >
      {body}
      {currentNav.type === "capture" ? (
        <ErrorBoundary name="capture-detail" compact>
          <Suspense fallback={null}>
            <DetailView />
          </Suspense>
        </ErrorBoundary>
      ) : null}
    </section>
  );
});

function CaptureList() {
  const { searchOpen, setSearchOpen, searchInputRef, captureInputRef } = useAppLayout();
  const filter = useNavigationFilter();
  const { captureViewMode } = useNavigationView();
  const { projects, activeWorkspaceId } = useHalviEntity();
  const { query, setQuery, searchLoading, searchResultCount, projectFilter, sourceFilter, statusFilter } = filter;

  const searching = query.trim() !== "";
  const projectName = projectFilter === "all" ? null : (projects.find((project) => project.id === projectFilter)?.name ?? null);
  const sourceLabel = sourceFilter === "all" ? null : formatSourceLabel(sourceFilter);
  const status = statusFilter === "all" ? null : statusFilter;
  const nothingFound = searching && !searchLoading && filter.visibleCaptures.length === 0;

  const allCaptures = projectFilter === "all";
  const { resolved: theme } = useTheme();
  const background = useAppStore(useShallow((state) => state.boardBgByWorkspace[activeWorkspaceId] ?? null));
  const backgroundUrl = allCaptures ? boardBackgroundUrl(background, theme, getApiOrigin()) : null;
  const menu = useMenuAt();
  const onContextMenu = (event: MouseEvent) => {
    if (allCaptures) menu.openAt(event);
  };
  const backgroundStyle: CSSProperties | undefined = backgroundUrl
    ? { backgroundImage: cssUrl(backgroundUrl), backgroundSize: "cover", backgroundPosition: "center" }
    : undefined;

  return (
    <>
      <div className="shrink-0 px-4 pt-3">
        {searchOpen || searching ? (
          <SearchBar
            inputRef={searchInputRef}
            query={query}
            setQuery={setQuery}
            searchLoading={searchLoading}
            searchResultCount={searchResultCount}
            onClose={() => {
              setSearchOpen(false);
              setQuery("");
            }}
          />
        ) : (
          <CaptureBar inputRef={captureInputRef} />
        )}
        <SearchStatusCard
          query={query}
          resultCount={searchResultCount}
          loading={searchLoading}
          mode={filter.searchMode}
          projectName={projectName}
          sourceLabel={sourceLabel}
          statusFilter={status}
        />
      </div>
      <div
        className="hv-main-list relative flex min-h-0 flex-1 flex-col"
        style={backgroundStyle}
        data-board-bg={backgroundUrl ?? undefined}
        onContextMenu={onContextMenu}
      >
        {nothingFound ? (
          <div className="hv-board-scroll flex-1 overflow-auto">
            <SearchEmptyState
              query={query}
              projectName={projectName}
              sourceLabel={sourceLabel}
              statusFilter={status}
              onClearQuery={() => setQuery("")}
              onClearProject={projectFilter !== "all" ? () => filter.setProjectFilter("all") : null}
              onClearSource={sourceLabel !== null ? () => filter.setSourceFilter("all") : null}
              onClearStatus={status !== null ? () => filter.setStatusFilter("all") : null}
            />
          </div>
        ) : captureViewMode === "board" ? (
          <Suspense fallback={null}>
            <BoardScreen />
          </Suspense>
        ) : (
          <div className="hv-board-scroll min-h-0 flex-1 overflow-y-auto">
            <CaptureFeed />
          </div>
        )}
      </div>
      {allCaptures ? <BoardBackgroundMenu point={menu.point} onClose={menu.close} workspaceId={activeWorkspaceId} /> : null}
    </>
  );
}
