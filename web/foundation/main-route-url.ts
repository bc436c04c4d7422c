// The route "/" hands the application frame its search params through this context. Without the
// router (a test rendering the frame alone) the browser's own history stands in.
import { createContext, useContext } from "react";
import { createBrowserSearchHistory, useSearchHistory, type NavigationUrl, type SearchHistory } from "./navigation-url";

export const MainRouteUrlContext = createContext<NavigationUrl | null>(null);

let browserHistory: SearchHistory | undefined;

export function useMainRouteUrl(): NavigationUrl {
  const fromRoute = useContext(MainRouteUrlContext);
  browserHistory ??= createBrowserSearchHistory();
  const fromBrowser = useSearchHistory(browserHistory);
  return fromRoute ?? fromBrowser;
}
