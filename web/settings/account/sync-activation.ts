// Sync after sign-in: the page hands the cloud session to the local data server, which runs the
// sync itself; the page starts it, follows its first run and keeps the account and sync slices.
import { apiActivateSync, apiDeactivateSync, apiGetSyncActivation, apiGetSyncSession } from "../../foundation/api-client";
import { useAppStore } from "../../foundation/app-store";
import { ACTIVE_WORKSPACE_KEY } from "../../foundation/data-provider";
import { signOutOfCloud } from "./auth-client";
import type { SignInSession } from "./sign-in-session";

export type { SignInSession } from "./sign-in-session";

/** Kept by no screen any more; dropped with the workspace key so a synced library opens afresh. */
export const ACTIVE_PROJECT_KEY = "halvi.active-project";

export const SYNC_POLL_TRIES = 15;
export const SYNC_POLL_INTERVAL_MS = 2_000;

export interface SyncPollOptions {
  tries?: number;
  intervalMs?: number;
}

const pause = (ms: number) => new Promise<void>((resolve) => setTimeout(resolve, ms));

const messageOf = (error: unknown, fallback: string): string =>
  error instanceof Error && error.message.trim() !== "" ? error.message : fallback;

/** Follows the first sync until the data server reports anything but "syncing", or the tries run out. */
export async function pollSyncActivation({ tries = SYNC_POLL_TRIES, intervalMs = SYNC_POLL_INTERVAL_MS }: SyncPollOptions = {}): Promise<void> {
  const store = useAppStore.getState();
  for (let attempt = 0; attempt < tries; attempt += 1) {
    await pause(intervalMs);
    let answer;
    try {
      answer = await apiGetSyncActivation();
    } catch {
      continue;
    }
    store.setSyncState(answer.state);
    if (answer.error) store.setSyncError(answer.error);
    if (answer.state !== "syncing") {
      store.setIsInitialSync(false);
      if (answer.state === "idle") store.setLastSyncAt(new Date().toISOString());
      return;
    }
  }
  store.setIsInitialSync(false);
}

function forgetActiveWorkspace(): void {
  window.localStorage.removeItem(ACTIVE_WORKSPACE_KEY);
  window.localStorage.removeItem(ACTIVE_PROJECT_KEY);
}

/** Signs the user in on this page and starts sync with the session. Never rejects. */
export async function activateSync(session: SignInSession, poll?: SyncPollOptions): Promise<void> {
  const store = useAppStore.getState();
  store.setAuth({ name: session.userName, email: session.email ?? "", id: session.userId });
  store.setSyncState("syncing");
  store.setIsInitialSync(true);
  try {
    // The address goes along so a session restored at the next start still shows it.
    await apiActivateSync({ token: session.token, userId: session.userId, userName: session.userName, email: session.email ?? "" });
    await pollSyncActivation(poll);
    forgetActiveWorkspace();
  } catch (error) {
    store.setSyncState("error");
    store.setSyncError(messageOf(error, "Sync activation failed"));
    store.setIsInitialSync(false);
  }
}

/** The session the data server keeps from an earlier sign-in, recorded in the store; null without one. */
export async function fetchSyncSession(): Promise<SignInSession | null> {
  try {
    const answer = await apiGetSyncSession();
    if (answer.authenticated !== true || typeof answer.token !== "string" || answer.token === "") return null;
    const session: SignInSession = {
      token: answer.token,
      userId: answer.userId || "",
      // Also what the activation that follows records, so a nameless account reads "User" throughout.
      userName: answer.userName || "User",
      email: answer.email || "",
    };
    useAppStore.getState().setAuth({ name: session.userName, email: session.email, id: session.userId });
    return session;
  } catch {
    return null;
  }
}

async function storedToken(): Promise<string> {
  try {
    return (await apiGetSyncSession()).token ?? "";
  } catch {
    return "";
  }
}

/**
 * Signs out on this page at once, then ends the session at the cloud and on the data server side by
 * side: an unreachable or slow cloud never keeps the stored session alive. Never rejects.
 */
export async function signOut(): Promise<void> {
  const store = useAppStore.getState();
  store.clearAuth();
  store.setSyncState("idle");
  store.setIsInitialSync(false);
  const token = await storedToken();
  await Promise.allSettled([signOutOfCloud(token), apiDeactivateSync()]);
}
