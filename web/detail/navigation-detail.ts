// What runs inside navigation while a capture is open: its detail autosave, which every move away
// flushes first, and the resolution of its address.
import { useMemo } from "react";
import { useHalviCache, useHalviEntity } from "../foundation/data-context";
import type { NavigationDetail } from "../foundation/navigation-context";
import type { Capture } from "../foundation/records";
import { useDetailAutosave, type DetailAutosave } from "./detail-autosave";
import { useDetailLinkPreview, type DetailLinkPreview } from "./content-resolve";

export type OpenCaptureDetail = NavigationDetail & DetailAutosave & DetailLinkPreview;

export function useOpenCaptureDetail(selected: Capture | null): OpenCaptureDetail {
  const { setCaptures } = useHalviEntity();
  const { setCapturePreviews } = useHalviCache();
  const autosave = useDetailAutosave(selected, setCaptures);
  const preview = useDetailLinkPreview(selected, setCapturePreviews);
  return useMemo(() => ({ ...autosave, ...preview }), [autosave, preview]);
}
