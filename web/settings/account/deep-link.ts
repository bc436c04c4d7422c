// The desktop sign-in's way back: the system browser ends on a callback link of the application's
// URL scheme with a one-time code and the state the sign-in dialog registered. A link is exchanged
// only when its state answers a sign-in this installation started, and only once; the code and the
// session's token are never written to the console, which may go to crash reports.
import { CONNECTION_FAILED_TEXT } from "./cloud-auth";
import { CLOUD_UNAVAILABLE_TEXT, cloudServiceOrigin } from "./cloud-origin";
import { consumeOAuthState, hasPendingOAuthState } from "./oauth-state";
import type { SignInSession } from "./sign-in-session";

export interface AuthCallback {
  code: string;
  state: string | null;
}

/** The callback link `halvi://auth/callback?code=…&state=…`; the scheme is the system's business. */
export function parseAuthCallback(text: string): AuthCallback | null {
  let url: URL;
  try {
    url = new URL(text);
  } catch {
    return null;
  }
  if (url.host !== "auth" || url.pathname !== "/callback") return null;
  const code = url.searchParams.get("code");
  if (code === null || code === "") return null;
  return { code, state: url.searchParams.get("state") };
}

const EXCHANGE_FAILED = "Code exchange failed";

function text(value: unknown): string {
  return typeof value === "string" ? value : "";
}

/** Trades the one-time code for a session at the cloud service, without the browser's credentials. */
export async function exchangeAuthCode(code: string, cloudOrigin = cloudServiceOrigin()): Promise<SignInSession> {
  if (cloudOrigin === "") throw new Error(CLOUD_UNAVAILABLE_TEXT);
  let response: Response;
  try {
    response = await fetch(`${cloudOrigin}/api/auth/exchange-code`, {
      method: "POST",
      headers: { "Content-Type": "application/json" },
      body: JSON.stringify({ code }),
      credentials: "omit",
    });
  } catch {
    throw new Error(CONNECTION_FAILED_TEXT);
  }
  const body: unknown = await response.json().catch(() => null);
  const answer = typeof body === "object" && body !== null ? (body as Record<string, unknown>) : {};
  if (!response.ok) throw new Error(text(answer.error) || EXCHANGE_FAILED);
  // A success without a token would be a signed-in look with nothing behind it.
  if (text(answer.token) === "") throw new Error(EXCHANGE_FAILED);
  return { token: text(answer.token), userId: text(answer.userId), userName: text(answer.userName), email: text(answer.email) };
}

/** What handling a callback does to the rest of the page. */
export interface SignInActions {
  exchange(code: string): Promise<SignInSession>;
  /** Closes the sign-in dialog, activates sync and fetches every record again. */
  completeSignIn(session: SignInSession): Promise<void>;
  openSignInDialog(): void;
  showError(message: string): void;
}

export type OpenedUrlsHandler = (urls: unknown, actions: SignInActions) => Promise<void>;

function messageOf(error: unknown): string {
  return error instanceof Error ? error.message : typeof error === "string" ? error : "";
}

async function handleCallback(callback: AuthCallback, actions: SignInActions): Promise<void> {
  try {
    if (!(await hasPendingOAuthState())) {
      console.warn("Ignoring stale auth deep link with no pending OAuth state");
      return;
    }
    if (!(await consumeOAuthState(callback.state))) {
      if (await hasPendingOAuthState()) {
        console.warn("Ignoring auth deep link with mismatched OAuth state while a newer sign-in is still pending");
        return;
      }
      console.error("Deep link auth failed: OAuth state mismatch (possible CSRF)");
      actions.openSignInDialog();
      actions.showError("Google sign-in expired. Please try again.");
      return;
    }
    await actions.completeSignIn(await actions.exchange(callback.code));
  } catch (error) {
    const message = messageOf(error);
    console.error("Deep link auth failed:", message);
    actions.openSignInDialog();
    actions.showError(message || "Google sign-in failed");
  }
}

/**
 * A handler with its own memory of the links it has seen. The same link arrives up to three ways
 * (the plugin's subscription, the shell's event, the current links asked for on focus), and lists
 * are handled one after another, so a link is looked at once however it came.
 */
export function createOpenedUrlsHandler(): OpenedUrlsHandler {
  const handled = new Set<string>();
  let queue: Promise<void> = Promise.resolve();
  const handleList = async (urls: unknown, actions: SignInActions) => {
    if (!Array.isArray(urls)) return;
    for (const url of urls) {
      if (typeof url !== "string" || handled.has(url)) continue;
      handled.add(url);
      const callback = parseAuthCallback(url);
      if (callback) await handleCallback(callback, actions);
    }
  };
  return (urls, actions) => {
    queue = queue.then(() => handleList(urls, actions));
    return queue;
  };
}

/** The page's one handler: its memory lasts as long as the page. */
export const handleOpenedUrls = createOpenedUrlsHandler();
