// The screens the router itself shows: pending, not found, errors, and the root layout around them.
import { Link, Outlet, type ErrorComponentProps } from "@tanstack/react-router";
import { lazy, Suspense, type ReactNode } from "react";
import { reportErrorOnce } from "./crash-reporting";
import { ProductAnalytics } from "./product-analytics";
import { ThemeProvider } from "./theme";

// The toast library loads beside the first screen instead of before it; toasts raised before it
// has mounted are shown once it has (the library replays them).
const Toaster = lazy(() => import("sonner").then((library) => ({ default: library.Toaster })));

const toastStyle = {
  background: "var(--hv-surface-raised)",
  border: "1px solid var(--hv-border)",
  color: "var(--hv-fg)",
  fontFamily: "var(--font-body)",
  fontSize: 13,
  boxShadow: "0 4px 12px var(--hv-shadow)",
};

// Every window's root, inside the route tree's own root component.
export function RootLayout() {
  return (
    <ThemeProvider>
      <Outlet />
      <Suspense fallback={null}>
        <Toaster position="bottom-center" toastOptions={{ className: "hv-toast", style: toastStyle }} />
      </Suspense>
      <ProductAnalytics />
    </ThemeProvider>
  );
}

function Centred({ children, testId }: { children: ReactNode; testId?: string }) {
  return (
    <div className="flex h-full min-h-screen flex-col items-center justify-center gap-2 bg-hv-bg px-6 text-center text-hv-fg" data-testid={testId}>
      {children}
    </div>
  );
}

const homeLink = (
  <Link to="/" className="mt-2 text-sm text-hv-accent-fg underline">
    Back to home
  </Link>
);

export function DefaultPendingScreen() {
  return (
    <Centred>
      <p className="text-sm text-hv-muted">Loading...</p>
    </Centred>
  );
}

export function StartingScreen() {
  return (
    <Centred testId="starting-screen">
      <div className="h-6 w-6 animate-spin rounded-full border-2 border-[#292524] border-t-[#78716c]" role="status" aria-label="Starting" />
      <p className="text-sm text-hv-muted">Starting Halvi...</p>
    </Centred>
  );
}

export function NotFoundScreen() {
  return (
    <Centred testId="not-found">
      <p className="text-base font-semibold">Page not found</p>
      {homeLink}
    </Centred>
  );
}

export function RootErrorScreen({ error }: ErrorComponentProps) {
  reportErrorOnce(error);
  return (
    <Centred testId="route-error">
      <p className="text-base font-semibold">Something went wrong</p>
      <p className="text-sm text-hv-muted">{error instanceof Error ? error.message : "An unexpected error occurred"}</p>
      {homeLink}
    </Centred>
  );
}

export function DefaultErrorScreen({ error }: ErrorComponentProps) {
  reportErrorOnce(error);
  return (
    <Centred testId="route-error">
      <p className="text-base font-semibold">Something went wrong</p>
      <p className="text-xs text-hv-muted">{error instanceof Error ? error.message : String(error)}</p>
    </Centred>
  );
}

// Browser builds only; the desktop application never shows these.
export function LandingScreen() {
  return (
    <Centred testId="landing">
      <p className="font-display text-3xl font-semibold">Halvi</p>
      <p className="text-sm text-hv-muted">Halvi runs as a desktop application.</p>
    </Centred>
  );
}

export function AuthLayout() {
  return (
    <div className="flex h-full min-h-screen items-center justify-center bg-hv-bg">
      <Outlet />
    </div>
  );
}
