// The sign-in dialog's requests to the cloud service, each turned into an outcome the dialog
// shows. The page's own requests go without the sign-in library's extra headers. Nothing here
// logs: bodies carry passwords and answers carry tokens.
import { cloudServiceOrigin } from "./cloud-origin";
import { sessionFromSignInAnswer, type SignInSession } from "./sign-in-session";

export const CONNECTION_FAILED_TEXT = "Connection failed. Check your internet.";

export type SignInOutcome =
  | { kind: "signed-in"; session: SignInSession }
  | { kind: "unverified" }
  | { kind: "failed"; message: string };

export type RequestOutcome = { kind: "done" } | { kind: "failed"; message: string };

interface Answer {
  ok: boolean;
  body: Record<string, unknown> | null;
}

class NotJsonError extends Error {
  constructor(readonly ok: boolean) {
    super("not JSON");
  }
}

/** Posts JSON with the browser's cookies for the service; rejects when no JSON answer came. */
async function postCloud(path: string, body: unknown): Promise<Answer> {
  const origin = cloudServiceOrigin();
  if (origin === "") throw new Error("no cloud service");
  const response = await fetch(origin + path, {
    method: "POST",
    credentials: "include",
    headers: { "Content-Type": "application/json" },
    body: JSON.stringify(body),
  });
  const text = await response.text();
  let parsed: unknown;
  try {
    parsed = text.trim() === "" ? null : JSON.parse(text);
  } catch {
    throw new NotJsonError(response.ok);
  }
  const record = typeof parsed === "object" && parsed !== null && !Array.isArray(parsed) ? (parsed as Record<string, unknown>) : null;
  return { ok: response.ok, body: record };
}

const messageIn = (body: Record<string, unknown> | null, fallback: string): string =>
  typeof body?.message === "string" && body.message.trim() !== "" ? body.message : fallback;

export async function signInWithEmail(email: string, password: string): Promise<SignInOutcome> {
  let answer: Answer;
  try {
    answer = await postCloud("/api/auth/sign-in/email", { email, password });
  } catch {
    return { kind: "failed", message: CONNECTION_FAILED_TEXT };
  }
  if (!answer.ok) {
    if (answer.body?.code === "EMAIL_NOT_VERIFIED") return { kind: "unverified" };
    return { kind: "failed", message: messageIn(answer.body, "Sign in failed") };
  }
  const session = sessionFromSignInAnswer(answer.body, email);
  return session ? { kind: "signed-in", session } : { kind: "failed", message: "Sign in failed" };
}

/** One try of the verification wait: a session once the address is verified, else null. */
export async function trySignInAfterVerification(email: string, password: string): Promise<SignInSession | null> {
  try {
    const answer = await postCloud("/api/auth/sign-in/email", { email, password });
    const token = (answer.body?.session as Record<string, unknown> | undefined)?.token ?? answer.body?.token;
    return answer.ok && typeof token === "string" && token !== "" ? sessionFromSignInAnswer(answer.body, email) : null;
  } catch {
    return null;
  }
}

export async function signUpWithEmail(email: string, password: string, name: string): Promise<RequestOutcome> {
  try {
    const answer = await postCloud("/api/auth/sign-up/email", { email, password, name });
    return answer.ok ? { kind: "done" } : { kind: "failed", message: messageIn(answer.body, "Sign up failed") };
  } catch {
    return { kind: "failed", message: CONNECTION_FAILED_TEXT };
  }
}

export async function sendResetLink(email: string): Promise<RequestOutcome> {
  try {
    const answer = await postCloud("/api/auth/forget-password", { email, redirectTo: "/reset-password" });
    return answer.ok ? { kind: "done" } : { kind: "failed", message: messageIn(answer.body, "Failed to send reset link") };
  } catch (error) {
    // An answer that is not JSON still came: its status decides, and it carries no message.
    if (!(error instanceof NotJsonError)) return { kind: "failed", message: CONNECTION_FAILED_TEXT };
    return error.ok ? { kind: "done" } : { kind: "failed", message: "Failed to send reset link" };
  }
}

/** Sent without waiting: the wait that follows tells whether the new mail arrived. */
export function resendVerificationEmail(email: string): void {
  void postCloud("/api/auth/send-verification-email", { email }).catch(() => undefined);
}
