// Feeds the callback handler from every way a link of the application's URL scheme reaches the
// main window's page: the deep-link plugin's subscription, the shell's `native-opened-urls`, and the
// plugin's current links, asked for at mount and again whenever the window comes back to the user
// (a link may have arrived while the page could not listen).
import { useQueryClient } from "@tanstack/react-query";
import { useEffect } from "react";
import { toast } from "sonner";
import { isDesktopShell, listen, type UnlistenFn } from "../../foundation/shell-bridge";
import { useLatest } from "../../foundation/use-latest";
import { completeSignIn } from "./complete-sign-in";
import { exchangeAuthCode, handleOpenedUrls, type OpenedUrlsHandler, type SignInActions } from "./deep-link";
import { openSignInDialog } from "./sign-in-dialog-store";

export const NATIVE_OPENED_URLS = "native-opened-urls";

export function useOpenedUrls(actions: SignInActions, handler: OpenedUrlsHandler = handleOpenedUrls): void {
  const latest = useLatest(actions);
  useEffect(() => {
    if (!isDesktopShell()) return;
    let active = true;
    const unlisteners: UnlistenFn[] = [];
    const hand = (urls: unknown) => {
      if (active) void handler(Array.isArray(urls) ? urls : [], latest.current);
    };
    const keep = (unlisten: UnlistenFn) => {
      if (active) unlisteners.push(unlisten);
      else unlisten();
    };
    let getCurrent: (() => Promise<string[] | null>) | null = null;
    const askCurrent = () => {
      getCurrent?.().then(hand, (error: unknown) => {
        if (active) console.warn("Deep-link current URL unavailable:", String(error));
      });
    };
    const askWhenVisible = () => {
      if (document.visibilityState === "visible") askCurrent();
    };
    window.addEventListener("focus", askCurrent);
    document.addEventListener("visibilitychange", askWhenVisible);

    void (async () => {
      try {
        const plugin = await import("../../foundation/deep-link-plugin");
        if (!active) return;
        keep(await plugin.onOpenUrl(hand));
        keep(await listen<unknown>(NATIVE_OPENED_URLS, (event) => hand(event.payload)));
        if (!active) return;
        getCurrent = plugin.getCurrent;
        askCurrent();
      } catch (error) {
        if (active) console.warn("Deep-link listener unavailable:", String(error));
      }
    })();

    return () => {
      active = false;
      window.removeEventListener("focus", askCurrent);
      document.removeEventListener("visibilitychange", askWhenVisible);
      for (const unlisten of unlisteners.splice(0)) unlisten();
    };
  }, [handler, latest]);
}

/** The main window's sidebar frame completes the desktop sign-in from its callback link. */
export function useSignInCallbackLinks(): void {
  const queryClient = useQueryClient();
  useOpenedUrls({
    exchange: (code) => exchangeAuthCode(code),
    completeSignIn: (session) => completeSignIn(session, queryClient),
    openSignInDialog,
    showError: (message) => toast.error(message),
  });
}
