// Cards in equal columns (the feed and the archive): child i goes to column i mod n.
import { Children, useLayoutEffect, useRef, useState, type ReactNode } from "react";

const CARD_WIDTH = 280;
const GAP = 20;
const MAX_COLUMNS = 6;

export function masonryColumnCount(width: number, single = false): number {
  if (single) return 1;
  return Math.min(MAX_COLUMNS, Math.max(1, Math.floor((width + GAP) / (CARD_WIDTH + GAP))));
}

// The width columns were last measured at in this page: the feed or the archive shown again starts
// with it.
let lastMeasuredWidth: number | null = null;

export function MasonryColumns({ children, single = false }: { children: ReactNode; single?: boolean }) {
  const ref = useRef<HTMLDivElement | null>(null);
  const [width, setWidth] = useState<number | null>(lastMeasuredWidth);

  // Measured before the first paint. Until then no card renders: cards laid out in a guessed number
  // of columns would all be made again in others, and one frame would show them so.
  useLayoutEffect(() => {
    const element = ref.current;
    if (!element) return;
    const measure = () => {
      lastMeasuredWidth = element.clientWidth;
      setWidth(lastMeasuredWidth);
    };
    measure();
    let frame = 0;
    const observer = new ResizeObserver(() => {
      cancelAnimationFrame(frame);
      frame = requestAnimationFrame(measure);
    });
    observer.observe(element);
    return () => {
      cancelAnimationFrame(frame);
      observer.disconnect();
    };
  }, []);

  const count = masonryColumnCount(width ?? 0, single);
  const columns: ReactNode[][] = Array.from({ length: count }, () => []);
  if (width !== null) Children.toArray(children).forEach((child, index) => columns[index % count]!.push(child));

  return (
    <div ref={ref} className="flex items-start" style={{ gap: GAP }} data-masonry-columns={count}>
      {columns.map((column, index) => (
        <div key={index} className="flex min-w-0 flex-1 flex-col" style={{ gap: GAP }}>
          {column}
        </div>
      ))}
    </div>
  );
}
