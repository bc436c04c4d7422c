// The component of "/": takes the data server's port from the shell (asked for by the entry page's
// first script, or now), points the API origin at it and polls /api/health until a request
// completes, then renders the application frame.
import { Suspense, useEffect, useState } from "react";
import { apiCheckHealth } from "./api-client";
import { askedApiPort, setApiOrigin } from "./api-origin";
import { productSiteDomain } from "./build-settings";
import { lazyScreen } from "./lazy-screen";
import { useGateOpen } from "./main-route-url";
import { isDesktopShell, loadInvoke } from "./use-shell-browser";

export const GATE_POLL_MS = 300;
export const GATE_TIME_LIMIT_MS = 20_000;
export const FALLBACK_POLL_MS = 500;

export const startFailureText = (domain: string) =>
  "Halvi's background service didn't start in time. Try quitting and reopening the app. " +
  `If this keeps happening, reinstall from ${domain}.`;

export interface ReadinessState {
  ready: boolean;
  apiPort: number | null;
  error: string | null;
}

export function useReadinessGate(siteDomain: string = productSiteDomain): ReadinessState {
  const [ready, setReady] = useState(() => !isDesktopShell());
  const [apiPort, setApiPort] = useState<number | null>(null);
  const [error, setError] = useState<string | null>(null);

  useEffect(() => {
    if (!isDesktopShell()) return;
    let mounted = true;
    let poll: ReturnType<typeof setInterval> | undefined;
    let limit: ReturnType<typeof setTimeout> | undefined;
    const stop = () => {
      clearInterval(poll);
      clearTimeout(limit);
      poll = undefined;
      limit = undefined;
    };

    // The API origin is set before this starts, so the client's probe goes to that server.
    const pollOrigin = () => {
      let polling = true;
      poll = setInterval(() => {
        apiCheckHealth().then(
          () => {
            // Any completed request, whatever its status, means the server is up; one already under
            // way when the time limit passed still replaces the failure screen.
            if (!mounted) return;
            polling = false;
            stop();
            setReady(true);
          },
          () => {},
        );
      }, GATE_POLL_MS);
      limit = setTimeout(() => {
        if (!mounted || !polling) return;
        polling = false;
        stop();
        setError(startFailureText(siteDomain));
      }, GATE_TIME_LIMIT_MS);
    };

    // No port from the shell: wait for the page's own origin to answer healthy, without a limit.
    // Only a JSON answer counts: under the asset scheme every unknown path is the entry page, 200.
    const pollRelative = () => {
      poll = setInterval(() => {
        apiCheckHealth().then(
          ({ ok, json }) => {
            if (!mounted || !ok || !json) return;
            stop();
            setReady(true);
          },
          () => {},
        );
      }, FALLBACK_POLL_MS);
    };

    (askedApiPort() ?? loadInvoke().then((invoke) => invoke<number>("get_api_port"))).then(
        (port) => {
          if (!mounted) return;
          const origin = `http://127.0.0.1:${port}`;
          setApiPort(port);
          setApiOrigin(origin);
          pollOrigin();
        },
        () => {
          if (mounted) pollRelative();
        },
      );

    return () => {
      mounted = false;
      stop();
    };
  }, [siteDomain]);

  return { ready, apiPort, error };
}

// The application frame's code loads while the gate waits for the data server, rather than before
// the gate can show and ask for the port. Should it still be loading once the server answers, the
// waiting screen stays until it is there.
const AppFrame = lazyScreen(async () => ({ default: (await import("./app-frame")).AppFrame }));

export function ReadinessGate() {
  const { ready, error } = useReadinessGate();
  const open = useGateOpen(ready);
  // After the gate's own effect, so the port is asked for before the frame's code is fetched.
  useEffect(() => {
    AppFrame.preload().catch(() => {}); // a failure shows when the frame renders
  }, []);
  if (open) {
    return (
      <Suspense fallback={<GateScreen error={null} />}>
        <AppFrame />
      </Suspense>
    );
  }
  return <GateScreen error={error} />;
}

function GateScreen({ error }: { error: string | null }) {
  return (
    <div
      className="flex h-full min-h-screen items-center justify-center bg-[#10121a] px-6 text-center"
      data-testid="readiness-gate"
    >
      {error ? (
        <div className="max-w-md">
          <p className="text-base font-medium text-red-500">Failed to start</p>
          <p className="mt-2 text-sm text-stone-400">{error}</p>
        </div>
      ) : (
        <div className="flex flex-col items-center gap-3">
          <div
            className="h-6 w-6 animate-spin rounded-full border-2 border-[#292524] border-t-[#78716c]"
            role="status"
            aria-label="Starting"
          />
          <p className="text-sm text-stone-400">Starting Halvi...</p>
        </div>
      )}
    </div>
  );
}
