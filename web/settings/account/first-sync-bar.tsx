// The thin bar at the window's top edge while the first sync after an activation runs. Once the
// sync ends it fills, fades and goes, so the next first sync (after signing in again) shows it anew.
import { useEffect, useRef, useState } from "react";
import { useShallow } from "zustand/react/shallow";
import { useAppStore } from "../../foundation/app-store";

export const FIRST_SYNC_FADE_MS = 400;
export const FIRST_SYNC_HIDE_MS = 900;

type Phase = "hidden" | "running" | "completing" | "fading";

export function FirstSyncBar() {
  const { syncState, isInitialSync } = useAppStore(useShallow((s) => ({ syncState: s.syncState, isInitialSync: s.isInitialSync })));
  const [phase, setPhase] = useState<Phase>("hidden");
  const phaseRef = useRef(phase);
  phaseRef.current = phase;

  useEffect(() => {
    const syncing = syncState === "syncing" && isInitialSync;
    const current = phaseRef.current;
    if (current === "hidden") {
      if (syncing) setPhase("running");
      return;
    }
    if (current === "running" && syncing) return;
    // The sync ended after the bar ran, or the values changed again while it finishes: every
    // change starts the fade and the hiding afresh.
    setPhase("completing");
    const fade = window.setTimeout(() => setPhase("fading"), FIRST_SYNC_FADE_MS);
    const hide = window.setTimeout(() => setPhase("hidden"), FIRST_SYNC_HIDE_MS);
    return () => {
      window.clearTimeout(fade);
      window.clearTimeout(hide);
    };
  }, [syncState, isInitialSync]);

  if (phase === "hidden") return null;
  return (
    <div className="hv-first-sync-bar" data-testid="first-sync-bar" data-phase={phase} role="progressbar" aria-label="First sync">
      <span />
    </div>
  );
}
