// React.lazy for screens whose code is fetched ahead of their first render. A lazy component
// suspends on its first render even when its module has loaded by then, and React holds a
// boundary's content back for up to 300 ms after its fallback showed; at start-up the frame and
// the regions inside it would each wait so, one after the other. Once `preload` (or a first
// render) has loaded the module, the screen renders at once.
import { lazy, type ComponentType, type ReactElement } from "react";

export interface LazyScreen<P extends object> {
  (props: P): ReactElement;
  /** Starts loading the module; a failed load shows when the screen renders. */
  preload(): Promise<unknown>;
}

export function lazyScreen<P extends object>(load: () => Promise<{ default: ComponentType<P> }>): LazyScreen<P> {
  let loaded: ComponentType<P> | null = null;
  let loading: Promise<{ default: ComponentType<P> }> | null = null;
  const start = () =>
    (loading ??= load().then((module) => {
      loaded = module.default;
      return module;
    }));
  const Lazy = lazy(start) as unknown as ComponentType<P>;
  const Screen = (props: P) => {
    const Component = loaded ?? Lazy;
    return <Component {...props} />;
  };
  Screen.preload = start;
  return Screen;
}
