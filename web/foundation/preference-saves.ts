// Preference saves: each change sends its keys whole in one PATCH. Saves that share a key go out
// one after another, as mutations of one scope of the query library, so an older value can never
// reach the data server after a newer one; saves of other keys go at once. Answers and failures
// are ignored: the store already holds what was sent.
import { MutationObserver, QueryClient } from "@tanstack/react-query";
import { apiSavePreferences } from "./api-client";
import type { Preferences } from "./records";

export type PreferenceKey = keyof Preferences;

// Keys saved together share a scope, so a save of both waits for the earlier saves of each.
const SAVE_SCOPES: Record<PreferenceKey, string> = {
  projectOrder: "projects",
  projectsByCategory: "projects",
  categoryOrder: "categoryOrder",
  collapsedCategories: "collapsedCategories",
  boardBgByWorkspace: "boardBgByWorkspace",
  fileDropAction: "fileDropAction",
};

export const preferenceKeys = Object.keys(SAVE_SCOPES) as readonly PreferenceKey[];

// Saves outlive any one screen, so they have a client of their own; offline they fail at once
// instead of waiting, as a plain request would.
const saves = new QueryClient({ defaultOptions: { mutations: { networkMode: "always", retry: false, gcTime: 0 } } });

/** Sends the partial document as it is now; not awaited by callers. */
export function savePreferences(partial: Preferences): void {
  const keys = (Object.keys(partial) as PreferenceKey[]).filter((key) => key in SAVE_SCOPES);
  if (keys.length === 0) return;
  const observer = new MutationObserver(saves, {
    mutationFn: (body: Preferences) => apiSavePreferences(body),
    scope: { id: SAVE_SCOPES[keys[0]!] },
  });
  observer.mutate(partial).catch(() => undefined);
}

/** A save of the key is on its way or waiting for an earlier one. */
export function isPreferenceSavePending(key: PreferenceKey): boolean {
  return saves
    .getMutationCache()
    .findAll({ status: "pending" })
    .some((mutation) => typeof mutation.state.variables === "object" && key in (mutation.state.variables as object));
}

/** Resolves once every preference save started so far has been answered or has failed. */
export async function whenPreferencesSaved(): Promise<void> {
  while (saves.isMutating() > 0) {
    await new Promise<void>((resolve) => {
      const stop = saves.getMutationCache().subscribe(() => {
        if (saves.isMutating() > 0) return;
        stop();
        resolve();
      });
    });
  }
}
