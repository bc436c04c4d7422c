// The main window's application frame: the query cache, the records, the navigation state, the
// board and the layout, in that order from the outside in. The readiness gate renders it once the
// data server answers. Created with `reimportAvailable`, it also offers the library re-import.
import { QueryClientProvider } from "@tanstack/react-query";
import { lazy, Suspense, useState } from "react";
import { AppLayout } from "./app-layout";
import { HalviDataProvider } from "./data-provider";
import { ErrorBoundary } from "./error-boundary";
import { useMainRouteUrl } from "./main-route-url";
import { NavigationProvider } from "./navigation-provider";
import { createQueryClient } from "./query-cache";
import { enrichCaptureInBackground, enrichCapturesAtStartup } from "../assistant/enrichment";
import { BoardProvider, useBoardActions } from "../workspace/board-provider";
import { useOpenCaptureDetail } from "../detail/navigation-detail";

const LibraryReimportDialog = lazy(() =>
  import("../library/library-reimport-dialog").then((m) => ({ default: m.LibraryReimportDialog })),
);

export function AppFrame({ reimportAvailable = false }: { reimportAvailable?: boolean }) {
  const [client] = useState(createQueryClient);
  const [reimportOpen, setReimportOpen] = useState(reimportAvailable);
  return (
    <QueryClientProvider client={client}>
      <FrameProviders />
      {reimportOpen ? (
        <Suspense fallback={null}>
          <LibraryReimportDialog onClose={() => setReimportOpen(false)} />
        </Suspense>
      ) : null}
    </QueryClientProvider>
  );
}

function FrameProviders() {
  const url = useMainRouteUrl();
  return (
    <HalviDataProvider
      projectFilter={url.search.project}
      enrichCaptureInBackground={enrichCaptureInBackground}
      enrichCapturesAtStartup={enrichCapturesAtStartup}
    >
      <NavigationProvider url={url} useDetail={useOpenCaptureDetail}>
        <BoardProvider>
          <ErrorBoundary name="app">
            <BoardLayout />
          </ErrorBoundary>
        </BoardProvider>
      </NavigationProvider>
    </HalviDataProvider>
  );
}

// The layout flushes the board's waiting positions before a capture is deleted or archived.
function BoardLayout() {
  const { flushPendingPositions } = useBoardActions();
  return <AppLayout flushPendingPositions={flushPendingPositions} />;
}
