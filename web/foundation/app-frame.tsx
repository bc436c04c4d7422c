import { isDesktopShell } from "./use-shell-browser";

// The application frame's seam: the readiness gate renders `AppFrame` once the data server answers.
// The providers and the layout of the main window take this component's place.
export function AppFrame() {
  return (
    <main className="hv-shell flex h-full items-center justify-center bg-hv-bg text-hv-fg" data-testid="app-frame">
      <div className="text-center">
        <h1 className="font-display text-3xl font-semibold">Halvi</h1>
        <p className="mt-2 text-sm text-hv-muted" data-testid="shell-presence">
          {isDesktopShell() ? "Running in the desktop shell" : "Running in a browser"}
        </p>
      </div>
    </main>
  );
}
