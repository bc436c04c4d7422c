// The element under a paged list: while another page exists and none is loading, it asks for the
// next one as it comes within 1200 px of the view.
import { useEffect, useState } from "react";

export const SENTINEL_MARGIN = "1200px";

export interface PageSentinelProps {
  hasNext: boolean;
  fetching: boolean;
  fetchNext: () => void;
}

export function PageSentinel({ hasNext, fetching, fetchNext }: PageSentinelProps) {
  const [element, setElement] = useState<HTMLDivElement | null>(null);
  useEffect(() => {
    if (!element || !hasNext || fetching) return;
    const observer = new IntersectionObserver(
      (entries) => {
        if (entries.some((entry) => entry.isIntersecting)) fetchNext();
      },
      { rootMargin: SENTINEL_MARGIN },
    );
    observer.observe(element);
    return () => observer.disconnect();
  }, [element, hasNext, fetching, fetchNext]);

  return (
    <div ref={setElement} className="flex h-12 items-center justify-center" hidden={!hasNext} data-page-sentinel>
      {fetching ? <span className="hv-card-spinner-small" role="status" aria-label="Loading more" /> : null}
    </div>
  );
}
