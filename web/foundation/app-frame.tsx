// The main window's application frame: the query cache, the records, the navigation state, the
// board and the layout, in that order from the outside in. The readiness gate renders it once the
// data server answers. Created with `reimportAvailable`, it also offers the library re-import.
// Here the main window's feature folders meet the lower layer: the frame hands their hooks to the
// providers and the layout, which import none of them.
import { QueryClientProvider } from "@tanstack/react-query";
import { lazy, Suspense, useState } from "react";
import { AppLayout } from "./app-layout";
import { HalviDataProvider, readStoredWorkspace } from "./data-provider";
import { ErrorBoundary } from "./error-boundary";
import { startFirstReads } from "./first-reads";
import { useMainRouteUrl } from "./main-route-url";
import { NavigationProvider } from "./navigation-provider";
import { createQueryClient } from "./query-cache";
import { enrichCaptureInBackground, enrichCapturesAtStartup } from "../assistant/enrichment";
import { useEmbeddedPage } from "../detail/embedded-page";
import { useOpenCaptureDetail } from "../detail/navigation-detail";
import { openSignInDialog } from "../settings/account/sign-in-dialog-store";
import { usePendingUpdateVersion } from "../updates/use-update-ready";
import { BoardProvider, useBoardActions } from "../workspace/model/board-provider";
import { useWindowIntake } from "../workspace/intake/use-window-intake";

const LibraryReimportDialog = lazy(() =>
  import("../library/library-reimport-dialog").then((m) => ({ default: m.LibraryReimportDialog })),
);

export function AppFrame({ reimportAvailable = false }: { reimportAvailable?: boolean }) {
  const url = useMainRouteUrl();
  // The first reads start with the cache, while the frame renders for the first time.
  const [client] = useState(() => {
    const cache = createQueryClient();
    startFirstReads(cache, { chosenWorkspaceId: readStoredWorkspace(), search: url.search });
    return cache;
  });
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
  return (
    <AppLayout
      flushPendingPositions={flushPendingPositions}
      useEmbeddedPage={useEmbeddedPage}
      useWindowIntake={useWindowIntake}
      usePendingUpdateVersion={usePendingUpdateVersion}
      openSignInDialog={openSignInDialog}
    />
  );
}
