// The route "/" hands the application frame its search params through this context. Without the
// router (a test rendering the frame alone) the browser's own history stands in.
import { createContext, useContext, useEffect, useState } from "react";
import { createBrowserSearchHistory, shownView, useSearchHistory, type NavigationUrl, type SearchHistory } from "./navigation-url";

export const MainRouteUrlContext = createContext<NavigationUrl | null>(null);

let browserHistory: SearchHistory | undefined;

export function useMainRouteUrl(): NavigationUrl {
  const fromRoute = useContext(MainRouteUrlContext);
  browserHistory ??= createBrowserSearchHistory();
  const fromBrowser = useSearchHistory(browserHistory);
  return fromRoute ?? fromBrowser;
}

/**
 * Whether the readiness gate opens on the frame: once `ready` and the route's address holds the
 * view the frame will show (the feed while no project is chosen), written here first if it does
 * not. So the frame's first render already has the address it settles on, instead of rendering
 * whole a second time when its navigation rewrites it. Once open it stays open, whatever the
 * address does later. Without the router there is nothing to settle.
 */
export function useGateOpen(ready: boolean): boolean {
  const url = useContext(MainRouteUrlContext);
  const view = url === null ? null : shownView(url.search);
  const settled = url === null || view === url.search.view;
  const [opened, setOpened] = useState(false);
  if (ready && settled && !opened) setOpened(true);
  useEffect(() => {
    if (ready && !opened && !settled && view !== null) url?.replace({ view });
  }, [ready, opened, settled, view, url]);
  return opened || (ready && settled);
}
