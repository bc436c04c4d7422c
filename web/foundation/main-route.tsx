// The component of "/": the route's search params as navigation's URL, around the readiness gate.
import { useNavigate, useRouter, useSearch } from "@tanstack/react-router";
import { useEffect, useMemo } from "react";
import { MainRouteUrlContext } from "./main-route-url";
import type { NavigationUrl } from "./navigation-url";
import { ReadinessGate } from "./readiness-gate";
import { preloadScreens } from "./screens";

export function MainRoute() {
  const search = useSearch({ from: "/" });
  const navigate = useNavigate();
  const router = useRouter();
  useEffect(preloadScreens, []);
  const url = useMemo<NavigationUrl>(
    () => ({
      search,
      // The router hands the latest values, so two changes in one tick both hold.
      push: (change) => void navigate({ to: "/", search: (prev) => ({ ...prev, ...change }) }),
      replace: (change) => void navigate({ to: "/", search: (prev) => ({ ...prev, ...change }), replace: true }),
      back: () => router.history.back(),
      forward: () => router.history.forward(),
      canGoBack: () => router.history.canGoBack(),
    }),
    [search, navigate, router],
  );
  return (
    <MainRouteUrlContext.Provider value={url}>
      <ReadinessGate />
    </MainRouteUrlContext.Provider>
  );
}
