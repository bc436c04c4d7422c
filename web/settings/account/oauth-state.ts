// Pending desktop sign-ins: the random state the sign-in dialog registers before it opens the
// browser, kept in browser storage and with the data server, and consumed by the callback link.
// Both stores are asked because either may have lost it: the page keeps only the three newest, and
// its storage may have been cleared meanwhile.
import { apiErrorText, apiRequest } from "../../foundation/api-client";
import { isDesktopShell } from "../../foundation/shell-bridge";

export const OAUTH_STATE_KEY = "halvi_oauth_state";
const STATES_KEPT = 3;
const STATE_LENGTH = 36; // a UUID
const JSON_HEADERS = { "Content-Type": "application/json" };

/** A state as it may be stored: hex digits and dashes only, at most 36 of them; null when none is left. */
export function cleanOAuthState(value: unknown): string | null {
  if (typeof value !== "string") return null;
  const cleaned = value.replace(/[^0-9a-fA-F-]/g, "").slice(0, STATE_LENGTH);
  return cleaned === "" ? null : cleaned;
}

function cleanList(values: unknown[]): string[] {
  const kept: string[] = [];
  for (const value of values) {
    const state = cleanOAuthState(value);
    if (state !== null && !kept.includes(state)) kept.push(state);
  }
  return kept.slice(-STATES_KEPT);
}

function storedText(): string | null {
  try {
    return window.localStorage.getItem(OAUTH_STATE_KEY);
  } catch {
    return null;
  }
}

/** The page's pending states, oldest first. One state is stored bare, more as a JSON array. */
export function readPendingStates(): string[] {
  const text = storedText();
  if (text === null || text.trim() === "") return [];
  if (text.trim().startsWith("[")) {
    try {
      const parsed: unknown = JSON.parse(text);
      if (Array.isArray(parsed)) return cleanList(parsed);
    } catch {
      // Not an array after all: read as one value below.
    }
  }
  return cleanList([text]);
}

export function writePendingStates(states: unknown[]): void {
  const cleaned = cleanList(states);
  try {
    if (cleaned.length === 0) window.localStorage.removeItem(OAUTH_STATE_KEY);
    else window.localStorage.setItem(OAUTH_STATE_KEY, cleaned.length === 1 ? cleaned[0]! : JSON.stringify(cleaned));
  } catch {
    // Without storage the data server's copy still answers the callback.
  }
}

function answerFlag(payload: unknown, name: string): boolean {
  return typeof payload === "object" && payload !== null && (payload as Record<string, unknown>)[name] === true;
}

export async function registerOAuthState(state: string): Promise<void> {
  const cleaned = cleanOAuthState(state);
  writePendingStates(cleaned === null ? [] : [...readPendingStates().filter((kept) => kept !== cleaned), cleaned]);
  if (!isDesktopShell()) return;
  const fallback = "Could not start Google sign-in";
  let answer;
  try {
    answer = await apiRequest("/api/sync/oauth-state", { method: "POST", headers: JSON_HEADERS, body: JSON.stringify({ state }) });
  } catch {
    throw new Error(fallback);
  }
  if (!answer.response.ok) throw new Error(apiErrorText(answer.payload, fallback));
}

/** Whether the state answers a pending sign-in of this installation; either way it is pending no more. */
export async function consumeOAuthState(state: string | null): Promise<boolean> {
  // Only the registered state itself matches: cleaning makes a stored value safe to keep, it must not
  // turn a link's other text into a registered state.
  const exact = state !== null && cleanOAuthState(state) === state ? state : null;
  const pending = readPendingStates();
  const matchedHere = exact !== null && pending.includes(exact);
  writePendingStates(pending.filter((kept) => kept !== exact));
  if (!isDesktopShell()) return matchedHere;
  try {
    const { response, payload } = await apiRequest("/api/sync/oauth-state/consume", {
      method: "POST",
      headers: JSON_HEADERS,
      body: JSON.stringify({ state }),
    });
    return (response.ok && answerFlag(payload, "matched")) || matchedHere;
  } catch {
    return matchedHere;
  }
}

export async function hasPendingOAuthState(): Promise<boolean> {
  if (readPendingStates().length > 0) return true;
  if (!isDesktopShell()) return false;
  try {
    const { response, payload } = await apiRequest("/api/sync/oauth-state");
    return response.ok && answerFlag(payload, "pending");
  } catch {
    return false;
  }
}
