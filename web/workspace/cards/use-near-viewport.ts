// Whether an element is near the viewport, with one intersection observer per root margin shared
// by every card that asks.
import { useCallback, useEffect, useState } from "react";

type Listener = (near: boolean) => void;

interface SharedObserver {
  observer: IntersectionObserver;
  listeners: Map<Element, Listener>;
}

const observers = new Map<string, SharedObserver>();

function sharedObserver(rootMargin: string): SharedObserver {
  let shared = observers.get(rootMargin);
  if (shared) return shared;
  const listeners = new Map<Element, Listener>();
  const observer = new IntersectionObserver(
    (entries) => {
      for (const entry of entries) listeners.get(entry.target)?.(entry.isIntersecting || entry.intersectionRatio > 0);
    },
    { rootMargin },
  );
  shared = { observer, listeners };
  observers.set(rootMargin, shared);
  return shared;
}

function stopObserving(rootMargin: string, element: Element): void {
  const shared = observers.get(rootMargin);
  if (!shared) return;
  shared.listeners.delete(element);
  shared.observer.unobserve(element);
  if (shared.listeners.size === 0) {
    shared.observer.disconnect();
    observers.delete(rootMargin);
  }
}

export interface NearViewportOptions {
  rootMargin?: string;
  onceVisible?: boolean;
  disabled?: boolean;
}

export function useNearViewport<T extends Element = HTMLDivElement>({
  rootMargin = "1200px 0px",
  onceVisible = true,
  disabled = false,
}: NearViewportOptions = {}) {
  const [element, setElement] = useState<T | null>(null);
  const [near, setNear] = useState(false);
  const ref = useCallback((node: T | null) => setElement(node), []);
  const canObserve = typeof IntersectionObserver !== "undefined";

  useEffect(() => {
    if (disabled || !element || !canObserve || (onceVisible && near)) return;
    const shared = sharedObserver(rootMargin);
    shared.listeners.set(element, (isNear) => {
      setNear(isNear);
      if (isNear && onceVisible) stopObserving(rootMargin, element);
    });
    shared.observer.observe(element);
    return () => stopObserving(rootMargin, element);
  }, [element, rootMargin, onceVisible, disabled, canObserve, near]);

  return { ref, isNearViewport: disabled || !canObserve || !element ? true : near };
}
