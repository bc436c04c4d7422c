// Zoom by the wheel with Ctrl (or Cmd) held; a plain wheel scrolls as usual.
import { useEffect, useRef, useState } from "react";

const WHEEL_ZOOM_RATE = 0.002;

export function zoomedBy(zoom: number, deltaY: number, min: number, max: number): number {
  return Math.min(max, Math.max(min, zoom - deltaY * WHEEL_ZOOM_RATE));
}

export function useWheelZoom<T extends HTMLElement>(min: number, max: number) {
  const [zoom, setZoom] = useState(1);
  const areaRef = useRef<T | null>(null);
  useEffect(() => {
    const area = areaRef.current;
    if (!area) return;
    // Not passive: the page would otherwise zoom or scroll as well.
    const onWheel = (event: WheelEvent) => {
      if (!event.ctrlKey && !event.metaKey) return;
      event.preventDefault();
      setZoom((current) => zoomedBy(current, event.deltaY, min, max));
    };
    area.addEventListener("wheel", onWheel, { passive: false });
    return () => area.removeEventListener("wheel", onWheel);
  }, [min, max]);
  return { zoom, resetZoom: () => setZoom(1), areaRef };
}
