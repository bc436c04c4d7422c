// The cloud sign-in dialog: e-mail and password, new accounts, password-reset mails, the wait for
// a new address to be verified, and the start of the desktop sign-in with Google in the browser.
// Its state lives only while it is open, so closing it forgets every field, the password first.
import { ArrowLeft, X } from "lucide-react";
import { useCallback, useEffect, useRef, useState, type FormEvent, type ReactNode } from "react";
import { createPortal } from "react-dom";
import { useCoversEmbeddedPage } from "../../detail/covering-dialogs";
import { useFocusTrap } from "../../foundation/use-focus-trap";
import { useWindowEscape } from "../use-window-escape";
import {
  resendVerificationEmail,
  sendResetLink,
  signInWithEmail,
  signUpWithEmail,
  trySignInAfterVerification,
} from "./cloud-auth";
import { CLOUD_UNAVAILABLE_TEXT, isCloudAvailable } from "./cloud-origin";
import { startGoogleSignIn } from "./google-sign-in";
import type { SignInSession } from "./sign-in-session";

export const VERIFICATION_POLL_MS = 15_000;
export const VERIFICATION_GIVE_UP_MS = 600_000;

type View = "signin" | "signup" | "check-email" | "forgot-password";

export interface SignInDialogProps {
  open: boolean;
  onClose: () => void;
  onAuthComplete: (session: SignInSession) => void;
}

export function SignInDialog({ open, onClose, onAuthComplete }: SignInDialogProps) {
  if (!open) return null;
  return createPortal(<SignInPanel onClose={onClose} onAuthComplete={onAuthComplete} />, document.body);
}

const messageOf = (error: unknown, fallback: string) =>
  error instanceof Error && error.message.trim() !== "" ? error.message : fallback;

function SignInPanel({ onClose, onAuthComplete }: Omit<SignInDialogProps, "open">) {
  const [view, setView] = useState<View>("signin");
  const [email, setEmail] = useState("");
  const [password, setPassword] = useState("");
  const [name, setName] = useState("");
  const [error, setError] = useState<string | null>(null);
  const [loading, setLoading] = useState(false);
  const [googlePending, setGooglePending] = useState(false);
  const [verifyEmail, setVerifyEmail] = useState("");
  const [pollTimedOut, setPollTimedOut] = useState(false);
  const [resetSent, setResetSent] = useState(false);
  // Bumped by "Resend email" to start the verification wait afresh.
  const [waitRound, setWaitRound] = useState(0);
  const trapRef = useFocusTrap<HTMLDivElement>(true);
  useCoversEmbeddedPage();

  // The wait signs in with what is typed now, and reports through the latest callback.
  const latest = useRef({ password, onAuthComplete });
  latest.current = { password, onAuthComplete };
  const loadingRef = useRef(loading);
  loadingRef.current = loading;

  // Escape and the backdrop leave a running request's dialog open; the close button always closes.
  const closeUnlessLoading = useCallback(() => {
    if (!loadingRef.current) onClose();
  }, [onClose]);
  useWindowEscape(true, closeUnlessLoading);

  // Coming back to the window means the browser step ended one way or another: enable the button again.
  useEffect(() => {
    if (!googlePending) return;
    const clear = () => {
      if (document.visibilityState === "visible") setGooglePending(false);
    };
    window.addEventListener("focus", clear);
    document.addEventListener("visibilitychange", clear);
    return () => {
      window.removeEventListener("focus", clear);
      document.removeEventListener("visibilitychange", clear);
    };
  }, [googlePending]);

  useEffect(() => {
    if (view !== "check-email" || verifyEmail === "") return;
    const startedAt = Date.now();
    setPollTimedOut(false);
    let stopped = false;
    const timer = window.setInterval(async () => {
      if (Date.now() - startedAt > VERIFICATION_GIVE_UP_MS) {
        window.clearInterval(timer);
        setPollTimedOut(true);
        return;
      }
      const session = await trySignInAfterVerification(verifyEmail, latest.current.password);
      if (session && !stopped) {
        stopped = true;
        window.clearInterval(timer);
        latest.current.onAuthComplete(session);
      }
    }, VERIFICATION_POLL_MS);
    return () => {
      stopped = true;
      window.clearInterval(timer);
    };
  }, [view, verifyEmail, waitRound]);

  const go = (next: View) => {
    setError(null);
    setResetSent(false);
    setView(next);
  };

  const run = async (work: () => Promise<void>) => {
    setLoading(true);
    setError(null);
    try {
      await work();
    } finally {
      setLoading(false);
    }
  };

  const submitSignIn = () =>
    run(async () => {
      const outcome = await signInWithEmail(email, password);
      if (outcome.kind === "signed-in") onAuthComplete(outcome.session);
      else if (outcome.kind === "unverified") {
        setVerifyEmail(email);
        setView("check-email");
      } else setError(outcome.message);
    });

  const submitSignUp = () =>
    run(async () => {
      const outcome = await signUpWithEmail(email, password, name);
      if (outcome.kind === "failed") return setError(outcome.message);
      setVerifyEmail(email);
      setView("check-email");
    });

  const submitReset = () =>
    run(async () => {
      const outcome = await sendResetLink(email);
      if (outcome.kind === "failed") setError(outcome.message);
      else setResetSent(true);
    });

  const continueWithGoogle = async () => {
    if (googlePending) return;
    setError(null);
    setGooglePending(true);
    try {
      await startGoogleSignIn();
    } catch (failure) {
      setGooglePending(false);
      setError(messageOf(failure, "Google sign-in failed"));
    }
  };

  const resend = () => {
    resendVerificationEmail(verifyEmail);
    setPollTimedOut(false);
    setWaitRound((round) => round + 1);
  };

  const onSubmit = (event: FormEvent) => {
    event.preventDefault();
    if (loading) return;
    void (view === "signup" ? submitSignUp() : view === "forgot-password" ? submitReset() : submitSignIn());
  };

  const available = isCloudAvailable();
  return (
    <div className="hv-sign-in-backdrop fixed inset-0 z-[80] flex items-center justify-center" onClick={closeUnlessLoading}>
      <div
        ref={trapRef}
        role="dialog"
        aria-modal="true"
        aria-labelledby="sign-in-dialog-title"
        className="relative w-[400px] max-w-[calc(100vw-2rem)] rounded-xl bg-hv-surface-raised px-7 pb-7 pt-10 shadow-lg"
        onClick={(event) => event.stopPropagation()}
      >
        {view === "forgot-password" ? (
          <button type="button" aria-label="Back" className="absolute left-3 top-3 rounded p-1 text-hv-muted hover:bg-hv-surface" onClick={() => go("signin")}>
            <ArrowLeft aria-hidden className="h-4 w-4" />
          </button>
        ) : null}
        <button type="button" aria-label="Close" className="absolute right-3 top-3 rounded p-1 text-hv-muted hover:bg-hv-surface" onClick={onClose}>
          <X aria-hidden className="h-4 w-4" />
        </button>
        {!available ? (
          <Heading title="Halvi Cloud" line={CLOUD_UNAVAILABLE_TEXT} />
        ) : view === "check-email" ? (
          <div className="flex flex-col gap-3 text-center">
            <Heading title="Check your email" />
            <p className="text-sm text-hv-muted">
              We sent a verification link to <strong className="text-hv-fg">{verifyEmail}</strong>
            </p>
            <p className="text-sm text-hv-muted">Click the link in your email, then return here. This window will update automatically.</p>
            {pollTimedOut ? <p className="text-sm text-hv-muted">Verification taking too long?</p> : null}
            <button type="button" className="hv-sign-in-secondary" onClick={resend}>
              Resend email
            </button>
          </div>
        ) : view === "forgot-password" ? (
          <form className="flex flex-col gap-3" onSubmit={onSubmit} noValidate>
            <Heading title="Reset password" line={resetSent ? "Check your email for the reset link." : "Enter your email and we'll send a reset link."} />
            {resetSent ? null : (
              <>
                <Field label="Email">
                  <input type="email" required maxLength={254} placeholder="you@example.com" autoComplete="email" value={email} onChange={(e) => setEmail(e.target.value)} />
                </Field>
                <ErrorLine error={error} />
                <button type="submit" className="hv-sign-in-primary" disabled={loading || email === ""}>
                  {loading ? "..." : "Send reset link"}
                </button>
              </>
            )}
            <button type="button" className="hv-sign-in-link self-center" onClick={() => go("signin")}>
              Back to sign in
            </button>
          </form>
        ) : (
          <form className="flex flex-col gap-3" onSubmit={onSubmit} noValidate>
            {view === "signin" ? <Heading title="Welcome back" line="Sign in to sync your collections" /> : <Heading title="Create your account" />}
            <button type="button" className="hv-sign-in-secondary" disabled={loading || googlePending} onClick={() => void continueWithGoogle()}>
              <GoogleMark />
              {googlePending ? "Opening browser..." : "Continue with Google"}
            </button>
            <div className="flex items-center gap-3 text-xs text-hv-muted" aria-hidden>
              <span className="h-px flex-1 bg-hv-border" />
              or
              <span className="h-px flex-1 bg-hv-border" />
            </div>
            {view === "signup" ? (
              <Field label="Name">
                <input type="text" required maxLength={100} placeholder="Your name" autoComplete="name" value={name} onChange={(e) => setName(e.target.value)} />
              </Field>
            ) : null}
            <Field label="Email">
              <input type="email" required maxLength={254} placeholder="you@example.com" autoComplete="email" value={email} onChange={(e) => setEmail(e.target.value)} />
            </Field>
            <Field label="Password">
              <input
                type="password"
                required
                minLength={8}
                maxLength={128}
                placeholder="••••••••"
                autoComplete={view === "signin" ? "current-password" : "new-password"}
                value={password}
                onChange={(e) => setPassword(e.target.value)}
              />
            </Field>
            {view === "signin" ? (
              <button type="button" className="hv-sign-in-link self-end" onClick={() => go("forgot-password")}>
                Forgot password?
              </button>
            ) : null}
            <ErrorLine error={error} />
            <button type="submit" className="hv-sign-in-primary" disabled={loading}>
              {loading ? "..." : view === "signin" ? "Sign in" : "Create account"}
            </button>
            <p className="text-center text-sm text-hv-muted">
              {view === "signin" ? "Don't have an account? " : "Already have an account? "}
              <button type="button" className="hv-sign-in-link" onClick={() => go(view === "signin" ? "signup" : "signin")}>
                {view === "signin" ? "Create one" : "Sign in"}
              </button>
            </p>
          </form>
        )}
      </div>
    </div>
  );
}

function Heading({ title, line }: { title: string; line?: string }) {
  return (
    <div className="mb-1 text-center">
      <h2 id="sign-in-dialog-title" className="text-xl font-semibold text-hv-fg">
        {title}
      </h2>
      {line ? <p className="mt-1 text-sm text-hv-muted">{line}</p> : null}
    </div>
  );
}

function Field({ label, children }: { label: string; children: ReactNode }) {
  return (
    <label className="hv-sign-in-field flex flex-col gap-1 text-xs font-medium text-hv-muted">
      {label}
      {children}
    </label>
  );
}

function ErrorLine({ error }: { error: string | null }) {
  return error ? (
    <p role="alert" className="text-sm text-hv-error">
      {error}
    </p>
  ) : null;
}

function GoogleMark() {
  return (
    <svg aria-hidden width="16" height="16" viewBox="0 0 48 48">
      <path fill="#EA4335" d="M24 9.5c3.5 0 6.6 1.2 9.1 3.6l6.8-6.8C35.8 2.4 30.3 0 24 0 14.6 0 6.6 5.4 2.7 13.2l7.9 6.1C12.5 13.6 17.8 9.5 24 9.5z" />
      <path fill="#4285F4" d="M46.1 24.5c0-1.6-.1-3.1-.4-4.5H24v9h12.4c-.5 2.9-2.2 5.3-4.6 6.9l7.4 5.8c4.3-4 6.9-9.9 6.9-17.2z" />
      <path fill="#FBBC05" d="M10.6 28.7c-.5-1.4-.8-3-.8-4.7s.3-3.2.8-4.7l-7.9-6.1C1 16.6 0 20.2 0 24s1 7.4 2.7 10.8l7.9-6.1z" />
      <path fill="#34A853" d="M24 48c6.5 0 11.9-2.1 15.9-5.8l-7.4-5.8c-2.1 1.4-4.8 2.3-8.5 2.3-6.2 0-11.5-4.1-13.4-9.8l-7.9 6.1C6.6 42.6 14.6 48 24 48z" />
    </svg>
  );
}
