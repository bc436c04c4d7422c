// The route tree and the router, created once per page load by the entry module.
import {
  createRootRouteWithContext,
  createRoute,
  createRouter,
  lazyRouteComponent,
  redirect,
  stripSearchParams,
} from "@tanstack/react-router";
import { mainSearchDefaults, parseMainSearch } from "./navigation-url";
import {
  AuthLayout,
  DefaultErrorScreen,
  DefaultPendingScreen,
  LandingScreen,
  NotFoundScreen,
  RootErrorScreen,
  RootLayout,
  StartingScreen,
} from "./route-screens";
import { isDesktopShell } from "./use-shell-browser";
import { useLocalModelStatus } from "../assistant/local-model";

export interface RouterContext {
  /** Whether the page holds a cloud session; the sign-in client answers once it exists. */
  hasCloudSession: () => boolean | Promise<boolean>;
  /** The `window` parameter the page was loaded with, read before the router tidies the address. */
  windowParameter: string | null;
}

export const QUICK_CAPTURE_WINDOW = "quick-capture";

/** The raw query's `window` parameter: the schema of "/" drops it, so it is read before validation. */
export function windowParameter(searchStr: string): string | null {
  return new URLSearchParams(searchStr).get("window");
}

// Every window's root. The local model's status hook runs here, ahead of the rest.
function WindowRoot() {
  useLocalModelStatus();
  return <RootLayout />;
}

const rootRoute = createRootRouteWithContext<RouterContext>()({
  component: WindowRoot,
  notFoundComponent: NotFoundScreen,
  errorComponent: RootErrorScreen,
});

const never = () => new Promise<never>(() => {});

export const IndexRoute = createRoute({
  getParentRoute: () => rootRoute,
  path: "/",
  validateSearch: (raw: Record<string, unknown>) => parseMainSearch(raw),
  search: { middlewares: [stripSearchParams(mainSearchDefaults)] },
  beforeLoad: ({ context }) => {
    if (!isDesktopShell()) {
      window.location.replace("/landing");
      return never();
    }
    if (context.windowParameter === QUICK_CAPTURE_WINDOW) throw redirect({ to: "/quick-capture", replace: true });
  },
  pendingComponent: StartingScreen,
  component: lazyRouteComponent(() => import("./main-route"), "MainRoute"),
});

export const QuickCaptureRoute = createRoute({
  getParentRoute: () => rootRoute,
  path: "/quick-capture",
  beforeLoad: async ({ context }) => {
    if (!isDesktopShell() && !(await context.hasCloudSession())) throw redirect({ to: "/sign-in" });
  },
  component: lazyRouteComponent(() => import("../quick-capture/quick-capture-page"), "QuickCapturePage"),
});

const LandingRoute = createRoute({ getParentRoute: () => rootRoute, path: "/landing", component: LandingScreen });

export const AuthRoute = createRoute({
  getParentRoute: () => rootRoute,
  id: "_auth",
  beforeLoad: async ({ context }) => {
    if (!isDesktopShell() && (await context.hasCloudSession())) throw redirect({ to: "/" });
  },
  component: AuthLayout,
});

const signInPage = (name: string) =>
  lazyRouteComponent(() => import("./placeholder-screens").then((m) => ({ default: () => <m.SignInPlaceholder name={name} /> })));

export const AuthSignInRoute = createRoute({ getParentRoute: () => AuthRoute, path: "/sign-in", component: signInPage("Sign in") });
export const AuthSignUpRoute = createRoute({ getParentRoute: () => AuthRoute, path: "/sign-up", component: signInPage("Sign up") });
export const AuthResetPasswordRoute = createRoute({
  getParentRoute: () => AuthRoute,
  path: "/reset-password",
  component: signInPage("Reset password"),
});

export const routeTree = rootRoute.addChildren([
  IndexRoute,
  QuickCaptureRoute,
  LandingRoute,
  AuthRoute.addChildren([AuthSignInRoute, AuthSignUpRoute, AuthResetPasswordRoute]),
]);

// Plain query strings (no JSON quoting), so ids and search text read in the address as typed.
export function parseSearch(searchStr: string): Record<string, unknown> {
  return Object.fromEntries(new URLSearchParams(searchStr));
}

export function stringifySearch(search: Record<string, unknown>): string {
  const params = new URLSearchParams();
  for (const [name, value] of Object.entries(search)) {
    if (value === undefined || value === null) continue;
    params.set(name, typeof value === "string" ? value : JSON.stringify(value));
  }
  const query = params.toString();
  return query === "" ? "" : `?${query}`;
}

export function createAppRouter(
  context: RouterContext = { hasCloudSession: () => false, windowParameter: windowParameter(window.location.search) },
) {
  return createRouter({
    routeTree,
    context,
    parseSearch,
    stringifySearch,
    // Keys no route's schema names are dropped from the address, not carried along.
    search: { strict: true },
    defaultPreload: "intent",
    defaultPreloadStaleTime: 30_000,
    defaultPendingComponent: DefaultPendingScreen,
    defaultErrorComponent: DefaultErrorScreen,
  });
}

declare module "@tanstack/react-router" {
  interface Register {
    router: ReturnType<typeof createAppRouter>;
  }
}
