// Product analytics, started once the root route has mounted, and only when a build sets the
// project key and the ingestion host.
import { useEffect } from "react";
import { analyticsHost, analyticsProjectKey } from "./build-settings";
import type { UnlistenFn } from "./shell-bridge";
import { loadListen } from "./use-shell-browser";

interface AnalyticsClient {
  init(key: string, options: { api_host: string; capture_pageview: boolean; capture_pageleave: boolean }): unknown;
  capture(event: string, properties: Record<string, unknown>): unknown;
}

export interface AnalyticsSettings {
  projectKey: string;
  host: string;
  load?: () => Promise<AnalyticsClient>;
}

const loadLibrary = async (): Promise<AnalyticsClient> => (await import("posthog-js")).default;

// One client per page: a remount (strict mode, a reloaded root route) reuses it instead of
// initialising the library a second time.
const clients = new Map<() => Promise<AnalyticsClient>, Promise<AnalyticsClient | null>>();

function startClient(settings: AnalyticsSettings): Promise<AnalyticsClient | null> {
  const load = settings.load ?? loadLibrary;
  let started = clients.get(load);
  if (!started) {
    started = (async () => {
      try {
        const client = await load();
        client.init(settings.projectKey, { api_host: settings.host, capture_pageview: true, capture_pageleave: true });
        return client;
      } catch {
        // The page works on without analytics.
        return null;
      }
    })();
    clients.set(load, started);
  }
  return started;
}

// Resolves to a function that stops listening for updates (the client itself is never stopped).
export async function startProductAnalytics(settings: AnalyticsSettings): Promise<UnlistenFn> {
  if (!settings.projectKey || !settings.host) return () => {};
  const client = await startClient(settings);
  if (!client) return () => {};
  try {
    const listen = await loadListen();
    return await listen<{ version?: string }>("app-updated", ({ payload }) => {
      const version = payload?.version;
      client.capture("app_updated", { version, $set: { app_version: version } });
    });
  } catch {
    // Outside the desktop shell there are no update events to count.
    return () => {};
  }
}

export function ProductAnalytics({ settings }: { settings?: AnalyticsSettings }) {
  useEffect(() => {
    let stop: UnlistenFn | undefined;
    let live = true;
    void startProductAnalytics(settings ?? { projectKey: analyticsProjectKey, host: analyticsHost }).then((unlisten) => {
      if (live) stop = unlisten;
      else unlisten();
    });
    return () => {
      live = false;
      stop?.();
    };
    // Started once per mount, as the page's single analytics client.
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, []);
  return null;
}
