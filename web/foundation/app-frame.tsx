// The main window's application frame: the query cache, the records, the navigation state, the
// board and the layout, in that order from the outside in. The readiness gate renders it once the
// data server answers.
import { QueryClientProvider } from "@tanstack/react-query";
import { useState } from "react";
import { AppLayout } from "./app-layout";
import { HalviDataProvider } from "./data-provider";
import { ErrorBoundary } from "./error-boundary";
import { useMainRouteUrl } from "./main-route-url";
import { NavigationProvider } from "./navigation-provider";
import { createQueryClient } from "./query-cache";
import { enrichCaptureInBackground, enrichCapturesAtStartup } from "../assistant/enrichment";
import { BoardProvider, useBoardActions } from "../workspace/board-provider";

export function AppFrame() {
  const [client] = useState(createQueryClient);
  return (
    <QueryClientProvider client={client}>
      <FrameProviders />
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
      <NavigationProvider url={url}>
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
