// Crash reports, performance traces and console lines to the crash-report service, when a build
// configures a DSN. Started first thing by the entry module.
import * as Sentry from "@sentry/browser";
import { version as reactVersion } from "react";
import { crashReportDsn, normaliseDsn } from "./build-settings";

type Reporter = Pick<typeof Sentry, "captureException">;

let reporter: Reporter | null = null;

// ResizeObserver loop notices are browser noise, not faults of ours.
export function dropResizeObserverNoise<E extends Sentry.ErrorEvent>(event: E): E | null {
  const first = event.exception?.values?.[0];
  return first?.value?.includes("ResizeObserver") ? null : event;
}

export function startCrashReporting(configured: string = crashReportDsn): boolean {
  const dsn = normaliseDsn(configured);
  if (!dsn) return false;
  Sentry.init({
    dsn,
    environment: "production",
    // The React set-up names itself in the SDK metadata; we use the browser SDK under React.
    _metadata: {
      sdk: {
        name: "sentry.javascript.react",
        version: Sentry.SDK_VERSION,
        packages: [{ name: "npm:@sentry/react", version: Sentry.SDK_VERSION }],
      },
    },
    integrations: [
      Sentry.browserTracingIntegration(),
      Sentry.browserProfilingIntegration(),
      Sentry.consoleLoggingIntegration({ levels: ["log", "warn", "error"] }),
    ],
    tracesSampleRate: 0.2,
    profileSessionSampleRate: 0.2,
    profileLifecycle: "manual",
    enableLogs: true,
    beforeSend: dropResizeObserverNoise,
  });
  Sentry.setContext("react", { version: reactVersion });
  reporter = Sentry;
  return true;
}

// Tests swap the reporter for a recorder; null turns reporting off.
export function setCrashReporter(next: Reporter | null): void {
  reporter = next;
  sentErrors = new WeakSet();
  sentTexts = new Set();
}

let sentErrors = new WeakSet<Error>();
let sentTexts = new Set<string>();

function asText(value: unknown): string {
  if (typeof value === "string") return value;
  try {
    const json = JSON.stringify(value);
    if (typeof json === "string") return json;
  } catch {
    // Cyclic or otherwise unserialisable: fall back to the plain conversion.
  }
  return String(value);
}

// Route error screens call this on every render; each fault reaches the service once per page.
export function reportErrorOnce(value: unknown): void {
  if (!reporter || !value) return;
  if (value instanceof Error) {
    if (sentErrors.has(value)) return;
    sentErrors.add(value);
    reporter.captureException(value);
    return;
  }
  const text = asText(value);
  if (!text || sentTexts.has(text)) return;
  sentTexts.add(text);
  reporter.captureException(new Error(text));
}
