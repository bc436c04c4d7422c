// The main window's data and navigation providers as the application frame nests them, over a
// search history of the test's choosing instead of the router.
import { QueryClientProvider, type QueryClient } from "@tanstack/react-query";
import type { ReactNode } from "react";
import { HalviDataProvider, type HalviDataProviderProps } from "./data-provider";
import { NavigationProvider, type UseNavigationDetail } from "./navigation-provider";
import { useSearchHistory, type SearchHistory } from "./navigation-url";

export interface TestProvidersProps {
  client: QueryClient;
  history: SearchHistory;
  children: ReactNode;
  useDetail?: UseNavigationDetail;
  data?: Omit<HalviDataProviderProps, "children" | "projectFilter">;
}

function Nested({ history, children, useDetail, data }: Omit<TestProvidersProps, "client">) {
  const url = useSearchHistory(history);
  return (
    <HalviDataProvider {...data} projectFilter={url.search.project}>
      <NavigationProvider url={url} useDetail={useDetail}>
        {children}
      </NavigationProvider>
    </HalviDataProvider>
  );
}

export function TestProviders({ client, ...rest }: TestProvidersProps) {
  return (
    <QueryClientProvider client={client}>
      <Nested {...rest} />
    </QueryClientProvider>
  );
}
