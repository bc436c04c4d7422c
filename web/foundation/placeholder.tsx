import { isDesktopShell } from "./shell-bridge";

// Stands in for the application frame until the real boot lands.
export function Placeholder() {
  return (
    <main className="flex min-h-screen items-center justify-center bg-stone-50 text-stone-800">
      <div className="text-center">
        <h1 className="text-3xl font-semibold">Halvi</h1>
        <p className="mt-2 text-sm text-stone-500" data-testid="shell-presence">
          {isDesktopShell() ? "Running in the desktop shell" : "Running in a browser"}
        </p>
      </div>
    </main>
  );
}
